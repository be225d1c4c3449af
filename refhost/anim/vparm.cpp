/*
 * Evaluates, edits, copies, saves and loads a parameter held as one envelope per component plus an
 * optional texture. The state's texture bit decides whether the texture or the envelopes answer at
 * a sample, and the texture can stay attached while the bit is clear. Setup belongs before the
 * first texture is made, because the texture takes its channel name, context and user data at
 * construction. Loading gathers envelopes in locals and commits them only after the last item has
 * been read.
 */
#include "refhost/anim/vparm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "host/texture_funcs.h"
#include "refhost/anim/stored_values.h"
#include "refhost/texture/texture.h"

namespace refhost {
namespace {

constexpr int32_t kRecordVersion = 1;
constexpr int32_t kMaxKeys = 100000;

const char *const kEnded = "Parameter data is short or damaged.";
const char *const kVersion = "Parameter data version is not supported.";
const char *const kComponents = "Parameter data has the wrong number of components.";
const char *const kBadKeyCount = "Parameter data is damaged: bad key count.";
const char *const kDamaged = "Parameter data is damaged.";

// Atomic, so that parameters made and destroyed on different threads still count correctly.
std::atomic<int> g_live{0};

}  // namespace

VParm::VParm(int env_type, int tex_type) : env_type_(env_type), tex_type_(tex_type) { ++g_live; }

// Defined here because the header only forward-declares Texture, and the unique_ptr needs the
// complete type to delete it.
VParm::~VParm() { --g_live; }

// Null names become empty strings. A texture that already exists is only moved to the new group.
void VParm::setup(const char *channel_name, HostChanGroupID group, HostTxtrContextID context,
                  HostTextureEventFunc event, const char *plugin_name, void *user_data) {
  channel_name_ = channel_name ? channel_name : "";
  plugin_name_ = plugin_name ? plugin_name : "";
  group_ = group;
  context_ = context;
  event_ = event;
  user_data_ = user_data;
  if (texture_) texture_->set_group(group);
}

// Gives -1 for a parameter that takes no texture; set_state, copy_from and load test for that
// before they make one.
int VParm::texture_return_type() const {
  switch (tex_type_) {
    case HOST_VPF_COLOR: return HOST_TRT_COLOR;
    case HOST_VPF_PERCENT: return HOST_TRT_PERCENT;
    case HOST_VPF_SCALAR: return HOST_TRT_SCALAR;
    default: return -1;
  }
}

// Returns the number of components written and leaves the rest of out untouched. Without a sample
// the envelopes answer, even when a texture is enabled.
int VParm::value(HostTime time, const LWMicropol *mp, double out[3]) const {
  const int n = components();
  if (mp && (state_ & HOST_VPSF_TEXTURE) && texture_) {
    double rgb[3] = {0.0, 0.0, 0.0};
    const double v = texture_->evaluate(mp, rgb);
    const bool colour = texture_->return_type() == HOST_TRT_COLOR;
    // A texture that is not colour yields one number, which is repeated: 0.5 on a colour parameter
    // gives 0.5, 0.5, 0.5.
    for (int i = 0; i < n; ++i) out[i] = colour ? rgb[i] : v;
    return n;
  }
  for (int i = 0; i < n; ++i) out[i] = envelopes_[static_cast<size_t>(i)].value(time);
  return n;
}

void VParm::set_value(const double in[3]) {
  for (int i = 0; i < components(); ++i) envelopes_[static_cast<size_t>(i)].set_constant(in[i]);
}

bool VParm::set_key(int component, HostTime time, double value, bool stepped) {
  // Keys are kept in ascending time, and a NaN time has no place in that order.
  if (component < 0 || component >= components() || !std::isfinite(time)) return false;
  envelopes_[static_cast<size_t>(component)].set_key(time, value, stepped);
  return true;
}

unsigned int VParm::state() const {
  unsigned int s = state_;
  for (int i = 0; i < components(); ++i)
    if (envelopes_[static_cast<size_t>(i)].animated()) s |= HOST_VPSF_ENVEL;
  return s;
}

Texture *VParm::ensure_texture() {
  if (texture_) return texture_.get();
  texture_ = std::make_unique<Texture>(texture_return_type(), channel_name_,
                                       texture_context_get(context_), user_data_);
  texture_->set_group(group_);
  // Raised once the texture is stored and filed in its group, since the callback receives the
  // handle of texture_.
  raise_texture_event(REFHOST_VP_EVENT_TEXTURE_CREATED);
  return texture_.get();
}

void VParm::set_state(unsigned int state) {
  if ((state & HOST_VPSF_TEXTURE) && texture_return_type() >= 0) {
    // Set before ensure_texture, so a callback that asks for the state during the creation event
    // already sees the texture enabled.
    state_ |= HOST_VPSF_TEXTURE;
    ensure_texture();
  } else {
    // Also reached when a texture is requested on a parameter that takes none, so the bit stays
    // clear there.
    state_ &= ~HOST_VPSF_TEXTURE;
  }
}

const char *VParm::copy_from(const VParm &from) {
  if (&from == this) return nullptr;
  // Only the components both sides have are copied: a one-component source changes the first
  // component of a colour and leaves the other two.
  const int n = std::min(components(), from.components());
  for (int i = 0; i < n; ++i) envelopes_[static_cast<size_t>(i)] = from.envelopes_[static_cast<size_t>(i)];
  if (from.texture_ && texture_return_type() >= 0) {
    // Made here without the creation event: a copy is not a new texture
    // for the owner to file (its owner files the copy's groups itself).
    if (!texture_) {
      texture_ = std::make_unique<Texture>(texture_return_type(), channel_name_,
                                           texture_context_get(context_), user_data_);
      texture_->set_group(group_);
    }
    texture_->copy_from(*from.texture_);
    // Takes over just the texture bit, so a disabled texture is copied along with its layers and
    // stays disabled.
    state_ = (state_ & ~HOST_VPSF_TEXTURE) | (from.state_ & HOST_VPSF_TEXTURE);
  } else {
    // A source without a texture removes this one altogether, whereas clearing the state bit would
    // keep it.
    texture_.reset();
    state_ &= ~HOST_VPSF_TEXTURE;
  }
  return nullptr;
}

// The order of items must match load exactly. One component with constant 0.5, no keys and no
// texture gives 1, 1, "0.5", 0, 0.
void VParm::save(const HostSaveState *state) const {
  stored_write_i4(state, kRecordVersion);
  stored_write_i4(state, components());
  for (int i = 0; i < components(); ++i) {
    const Envelope &env = envelopes_[static_cast<size_t>(i)];
    stored_write_double(state, env.constant());
    stored_write_i4(state, static_cast<int32_t>(env.keys().size()));
    for (const EnvelopeKey &k : env.keys()) {
      stored_write_double(state, k.time);
      stored_write_double(state, k.value);
      stored_write_i4(state, k.stepped ? 1 : 0);
    }
  }
  // A disabled texture is not written, so its layers are absent from the record.
  const bool with_texture = (state_ & HOST_VPSF_TEXTURE) && texture_;
  stored_write_i4(state, with_texture ? 1 : 0);
  if (with_texture) texture_->save(state);
}

const char *VParm::load(const HostLoadState *state) {
  int32_t version = 0, count = 0;
  if (!stored_read_i4(state, &version)) return kEnded;
  if (version != kRecordVersion) return kVersion;
  if (!stored_read_i4(state, &count)) return kEnded;
  if (count != components()) return kComponents;

  // Everything is read aside first, so a damaged record changes nothing.
  std::array<Envelope, 3> envelopes{};
  for (int i = 0; i < count; ++i) {
    double constant = 0.0;
    int32_t keys = 0;
    if (!stored_read_double(state, &constant) || !stored_read_i4(state, &keys)) return kEnded;
    // Checked before the reserve below, so a damaged count cannot request a huge allocation.
    if (keys < 0 || keys > kMaxKeys) return kBadKeyCount;
    std::vector<EnvelopeKey> list;
    list.reserve(static_cast<size_t>(keys));
    for (int32_t k = 0; k < keys; ++k) {
      EnvelopeKey key;
      int32_t stepped = 0;
      if (!stored_read_double(state, &key.time) || !stored_read_double(state, &key.value) ||
          !stored_read_i4(state, &stepped))
        return kEnded;
      if (!std::isfinite(key.time) || (stepped != 0 && stepped != 1)) return kDamaged;
      key.stepped = stepped != 0;
      list.push_back(key);
    }
    envelopes[static_cast<size_t>(i)] = Envelope(constant);
    envelopes[static_cast<size_t>(i)].set_keys(std::move(list));
  }

  int32_t flag = 0;
  if (!stored_read_i4(state, &flag)) return kEnded;
  if (flag != 0 && flag != 1) return kDamaged;
  std::unique_ptr<Texture> fresh;
  if (flag == 1) {
    if (texture_return_type() < 0) return kDamaged;  // this parameter takes no texture
    // An existing texture is loaded in place; a new one stays in fresh until its load succeeds and
    // is freed on an error. The texture's data comes last in the record, so no later read can fail
    // after it has changed.
    Texture *target = texture_.get();
    if (!target) {
      fresh = std::make_unique<Texture>(texture_return_type(), channel_name_,
                                        texture_context_get(context_), user_data_);
      fresh->set_group(group_);
      target = fresh.get();
    }
    if (const char *error = target->load(state)) return error;
  }

  envelopes_ = std::move(envelopes);
  if (flag == 1) {
    state_ |= HOST_VPSF_TEXTURE;
    if (fresh) {
      texture_ = std::move(fresh);
      // Raised after the envelopes, state bit and texture are in place, so the callback sees the
      // loaded parameter. A texture that was already attached raises no event.
      raise_texture_event(REFHOST_VP_EVENT_TEXTURE_CREATED);
    }
  } else {
    state_ &= ~HOST_VPSF_TEXTURE;
  }
  return nullptr;
}

bool VParm::raise_texture_event(int event, void *event_data) const {
  if (!event_) return false;
  event_(user_data_, texture_id(texture_.get()), event, event_data);
  return true;
}

// The handle is the object's address, so it is valid only while the parameter lives.
HostVParmID vparm_id(VParm *parm) { return reinterpret_cast<HostVParmID>(parm); }
VParm *vparm_from_id(HostVParmID id) { return reinterpret_cast<VParm *>(id); }
int vparm_live_count() { return g_live.load(); }

}  // namespace refhost
