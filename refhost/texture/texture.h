// A texture: a return type, a name, the context whose gradient inputs its
// gradient layers read, the owner's user data, a channel group and an
// ordered list of layers.
//
// Evaluation starts from the base value 0 (black, coverage 0) and blends
// the enabled layers in order, each over the result so far by its
// coverage ("normal" blending). A colour texture returns the combined
// coverage and writes the colour; the others return the blended scalar.
//
// Per frame, newTime asks the context's preparation function for every
// gradient layer's input data (releasing the previous frame's first) and
// looks up the image list; cleanup releases the frame data. Evaluation
// only reads, so all render threads may evaluate one texture at once;
// changing a texture while it is being evaluated is not supported.
//
// The owner's gradient functions receive the texture's user data, or the
// context's when the texture has none (a texture made through an
// enveloped parameter carries the parameter's user data).
//
// Copy rule: the destination takes deep copies of the source's layers (all
// their parameters and keys) and keeps its own return type, name, user
// data, channel group and context; only a destination without a context
// takes the source's. Frame data is not copied: prepare the copy with
// newTime before evaluating gradients through it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/image_list.h"
#include "host/texture_funcs.h"
#include "refhost/texture/texture_context.h"
#include "refhost/texture/texture_layer.h"

namespace refhost {

class Texture {
 public:
  Texture(int return_type, std::string name, std::shared_ptr<TextureContext> context,
          void *user_data);
  ~Texture();
  Texture(const Texture &) = delete;
  Texture &operator=(const Texture &) = delete;

  int return_type() const { return return_type_; }
  const std::string &name() const { return name_; }
  void *user_data() const { return user_data_; }
  const std::shared_ptr<TextureContext> &context() const { return context_; }
  HostChanGroupID group() const { return group_; }
  void set_group(HostChanGroupID group) { group_ = group; }

  TextureLayer *add_layer(int type);  // null for an unknown type
  // Removes every layer (releasing their frame data).
  void clear_layers();
  int layer_count() const { return static_cast<int>(layers_.size()); }
  TextureLayer *layer(int index) const;
  int layer_index(const TextureLayer *layer) const;  // -1 when not ours

  void copy_from(const Texture &from);
  void new_time(HostTime time, HostFrame frame);
  void cleanup();
  // Scalar (coverage for colour textures); rgb may be null; mp may be null
  // (a zeroed sample at the origin).
  double evaluate(const LWMicropol *mp, double rgb[3]) const;

  void save(const HostSaveState *state) const;
  // Replaces the layers with the stored ones; on an error the texture is
  // unchanged and the error text is returned.
  const char *load(const HostLoadState *state);

 private:
  void *grad_user_data() const;
  void release_frame_data();

  int return_type_;
  std::string name_;
  std::shared_ptr<TextureContext> context_;
  void *user_data_;
  HostChanGroupID group_ = nullptr;
  std::vector<std::unique_ptr<TextureLayer>> layers_;
  // The image list found at newTime; before any newTime evaluation looks it
  // up itself.
  std::atomic<const HostImageList *> images_{nullptr};
  std::atomic<bool> prepared_{false};
};

HostTextureID texture_id(Texture *texture);
Texture *texture_from_id(HostTextureID id);
HostTLayerID texture_layer_id(TextureLayer *layer);
TextureLayer *texture_layer_from_id(HostTLayerID id);
int texture_live_count();

}  // namespace refhost
