// One layer of a texture: an image projected onto the object, a procedural
// pattern, or a gradient over one of the texture context's inputs.
//
// A layer's sample is a colour, a scalar and a coverage (0..1, already
// multiplied by the layer's opacity); the texture blends its layers in
// order with that coverage. Parameters are addressed by the codes of
// texture_layer_tags.h. A gradient layer's per-frame data (from the
// context's preparation function) is owned by the texture and is not
// copied with the layer.
#pragma once

#include <string>
#include <vector>

#include "host/image_list.h"
#include "host/io_state.h"
#include "host/item_info.h"
#include "host/micropol.h"
#include "refhost/texture/texture_layer_tags.h"

namespace refhost {

class TextureContext;

struct TextureLayer {
  int type = HOST_TLT_PROC;
  double opacity = 1.0;
  int enabled = 1;
  // Image and procedural placement.
  double center[3] = {0.0, 0.0, 0.0};
  double size[3] = {1.0, 1.0, 1.0};
  // Image.
  HostImageID image = nullptr;
  int axis = 2;
  int wrap = REFHOST_TXWRAP_REPEAT;
  // Procedural.
  int pattern = REFHOST_TXPROC_CHECKER;
  double color[3] = {1.0, 1.0, 1.0};
  double value = 1.0;
  // Gradient.
  int input = 0;
  std::vector<RefhostGradKey> keys;  // ascending position
  // The input's item and item name as chosen for this gradient; the
  // context's preparation receives them in the input's descriptor.
  HostItemID item = nullptr;
  std::string item_name;
  void *frame_data = nullptr;        // this frame's input data
  bool prepared = false;             // frame_data came from the context's init

  // Copies everything but the per-frame data.
  void copy_settings(const TextureLayer &from);
};

// The inputs to sampling a layer: the point, the image list (null: images
// are black) and the gradient's context and user data.
struct LayerSampleInputs {
  const LWMicropol *mp = nullptr;
  const HostImageList *images = nullptr;
  const TextureContext *context = nullptr;
  void *grad_user_data = nullptr;
};

struct LayerSample {
  double color[3] = {0.0, 0.0, 0.0};
  double value = 0.0;
  double coverage = 0.0;
};

LayerSample texture_layer_sample(const TextureLayer &layer, const LayerSampleInputs &in);
// The descriptor a gradient layer's input has for this layer: the
// context's entry with the layer's item and item name (which `out` points
// into). False when the context has no such input.
bool texture_layer_input_descriptor(const TextureLayer &layer, const TextureContext &context,
                                    HostGradParamDesc *out);
// Gradient keys interpolated linearly; before the first / after the last
// key the end key's value holds; no keys give 0.
void texture_layer_gradient_value(const TextureLayer &layer, double x, double out[3]);

// Parameters by code; false when the layer has no such parameter or the
// value is out of range (the layer is then unchanged).
bool texture_layer_get_param(const TextureLayer &layer, unsigned int tag, void *data);
bool texture_layer_set_param(TextureLayer &layer, unsigned int tag, const void *data);

// What a layer record refers to outside itself: images through the image
// list, the item a gradient's input measures from by the item's name
// through the item information (either may be null).
struct LayerReferences {
  const HostImageList *images = nullptr;
  const HostItemInfo *items = nullptr;
};

// The layer's record (inside the layer block that the texture opens). An
// image is written through the image list's scene record, after a flag
// (0: none, or no image list to write it with). A gradient ends with its
// item's name (empty for none, or without item information) and its item
// name (the weight map's).
void texture_layer_save(const TextureLayer &layer, const HostSaveState *state,
                        const LayerReferences &refs);
// Reads into `layer` (whose type the texture already read); null or an
// error text. `with_items` says whether the record carries a gradient's
// item names (records before they were kept do not); an item name that
// names no item of the scene leaves the gradient without an item.
const char *texture_layer_load(TextureLayer &layer, const HostLoadState *state,
                               const LayerReferences &refs, bool with_items);

}  // namespace refhost
