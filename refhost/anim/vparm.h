// Enveloped parameters ("LWVParmFuncs 2"): a value of one or three
// components, an envelope per component, and optionally an attached
// texture that replaces the value at texture samples.
//
// The parameter's kind fixes its components (colour three, the rest one)
// and its texture kind the attached texture's return type (colour, percent
// or scalar; none means it never takes a texture). State bit
// HOST_VPSF_TEXTURE attaches (creating an empty texture in the
// parameter's context the first time) and enables the texture; clearing it
// disables the texture but keeps it, so switching it on again brings the
// same layers back. HOST_VPSF_ENVEL is reported while any component has
// keys and is not settable.
//
// When a texture is newly created by setState the parameter's texture
// event callback is called with REFHOST_VP_EVENT_TEXTURE_CREATED (7), so
// that the owner can file the texture's envelopes.
//
// The record written by save: I4 version 1, I4 component count, per
// component the constant value and the keys (I4 count, then time, value,
// I4 stepped per key), then I4 texture flag (1 when a texture is attached
// and enabled) followed, when 1, by the texture's own data. Doubles are
// strings of 17 digits (see stored_values.h). Loading a flag of 0 disables
// the texture but keeps it, as clearing the state bit does.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "host/vparm_funcs.h"
#include "refhost/anim/envelope.h"

#define REFHOST_VP_EVENT_TEXTURE_CREATED 7

namespace refhost {

class Texture;

class VParm {
 public:
  VParm(int env_type, int tex_type);
  ~VParm();
  VParm(const VParm &) = delete;
  VParm &operator=(const VParm &) = delete;

  int env_type() const { return env_type_; }
  int tex_type() const { return tex_type_; }
  int components() const { return env_type_ == HOST_VP_COLOR ? 3 : 1; }

  void setup(const char *channel_name, HostChanGroupID group, HostTxtrContextID context,
             HostTextureEventFunc event, const char *plugin_name, void *user_data);
  const std::string &channel_name() const { return channel_name_; }
  const std::string &plugin_name() const { return plugin_name_; }
  HostChanGroupID group() const { return group_; }
  HostTxtrContextID context() const { return context_; }
  void *user_data() const { return user_data_; }

  // Writes components() values; with a sample and an enabled texture, the
  // texture's value there.
  int value(HostTime time, const LWMicropol *mp, double out[3]) const;
  void set_value(const double in[3]);
  bool set_key(int component, HostTime time, double value, bool stepped);
  const Envelope &envelope(int component) const { return envelopes_[static_cast<size_t>(component)]; }

  unsigned int state() const;
  void set_state(unsigned int state);
  // The attached texture (enabled or not), or null.
  Texture *texture() const { return texture_.get(); }

  const char *copy_from(const VParm &from);
  void save(const HostSaveState *state) const;
  // On an error the parameter is unchanged and the text is returned.
  const char *load(const HostLoadState *state);

  // Calls the texture event callback as an editor would, with the event's
  // record (null for most events); false without one.
  bool raise_texture_event(int event, void *event_data = nullptr) const;

 private:
  int texture_return_type() const;
  Texture *ensure_texture();

  int env_type_;
  int tex_type_;
  std::array<Envelope, 3> envelopes_{};
  unsigned int state_ = 0;  // the texture bit; the envelope bit is derived
  std::unique_ptr<Texture> texture_;
  std::string channel_name_, plugin_name_;
  HostChanGroupID group_ = nullptr;
  HostTxtrContextID context_ = nullptr;
  HostTextureEventFunc event_ = nullptr;
  void *user_data_ = nullptr;
};

HostVParmID vparm_id(VParm *parm);
VParm *vparm_from_id(HostVParmID id);
int vparm_live_count();

}  // namespace refhost
