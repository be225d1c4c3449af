/*
 * Computes what one texture layer contributes at a sample point, and gives access to its
 * parameters by tag and in scene records. texture_layer_sample picks the image, procedural or
 * gradient sampler by layer type, and each fills a colour, a scalar and a coverage that the
 * texture blends. texture_layer_set_param and texture_layer_load both refuse bad ranges and keep
 * gradient keys in ascending order, which the gradient lookup depends on. texture_layer_save and
 * texture_layer_load must read and write the same fields in the same order, since the records
 * carry no field names.
 */
#include "refhost/texture/texture_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "refhost/anim/stored_values.h"
#include "refhost/texture/texture_context.h"
#include "refhost/texture/value_noise.h"

namespace refhost {
namespace {

// Shared by texture_layer_set_param and texture_layer_load, so a gradient that could be set can
// also be loaded again.
constexpr int kMaxGradientKeys = 100000;

const char *const kEnded = "Texture layer data is short or damaged.";
const char *const kDamaged = "Texture layer data is damaged.";
const char *const kBadKeyCount = "Texture layer data is damaged: bad gradient key count.";

// Sizes are divisors. Zero, negative and NaN sizes all fail the comparison and count as 1.
double safe_size(double s) { return s > 0.0 ? s : 1.0; }

// Image coordinates of the point, projected along the layer's axis from
// its centre; v = 0 at the image's top (the +t side of the plane).
void planar_uv(const TextureLayer &layer, const double p[3], double *u, double *v) {
  // (s, t) axes of the plane for each projection axis.
  static const int kS[3] = {2, 0, 0};
  // Axis 0 looks along x and uses (z, y), axis 1 along y with (x, z), axis 2 along z with (x, y).
  static const int kT[3] = {1, 2, 1};
  // Keeps the table index in range even if the field was written directly and not through
  // texture_layer_set_param.
  const int a = std::clamp(layer.axis, 0, 2);
  // Example: axis 2, centre 0, size 2 and the point x = 0.5, y = 0.5 give u = 0.5 / 2 + 0.5 = 0.75
  // and v = 0.5 - 0.25 = 0.25.
  const int s = kS[a], t = kT[a];
  *u = (p[s] - layer.center[s]) / safe_size(layer.size[s]) + 0.5;
  *v = 0.5 - (p[t] - layer.center[t]) / safe_size(layer.size[t]);
}

// Applies the wrap mode; false means the point falls outside (black).
bool wrap_uv(int wrap, double *u, double *v) {
  // Infinity and NaN have no place in the image, and the floor below would turn infinity into NaN.
  if (!std::isfinite(*u) || !std::isfinite(*v)) return false;
  switch (wrap) {
    case REFHOST_TXWRAP_EDGE:
      *u = std::clamp(*u, 0.0, 1.0);
      *v = std::clamp(*v, 0.0, 1.0);
      return true;
    // Both borders belong to the image: u = 1.0 is still inside.
    case REFHOST_TXWRAP_BLACK:
      return *u >= 0.0 && *u <= 1.0 && *v >= 0.0 && *v <= 1.0;
    // Repeats by keeping the fraction: -0.25 becomes 0.75, and 1.0 becomes 0. An unknown mode
    // repeats too.
    default:
      *u -= std::floor(*u);
      *v -= std::floor(*v);
      return true;
  }
}

void sample_image(const TextureLayer &layer, const LayerSampleInputs &in, LayerSample &out) {
  // Set before the early returns, so a missing image or a point outside it still covers the layers
  // below, with black.
  out.coverage = layer.opacity;
  if (!layer.image || !in.images || !in.images->sample) return;  // black
  double u, v;
  planar_uv(layer, in.mp->oPos, &u, &v);
  if (!wrap_uv(layer.wrap, &u, &v)) return;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  in.images->sample(layer.image, u, v, rgb);
  for (int i = 0; i < 3; ++i) out.color[i] = rgb[i];
  // Non-colour textures read an image by its luminance.
  out.value = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

// Answers how strongly the pattern is on at the point; the checkerboard gives exactly 1 or 0.
double pattern_value(const TextureLayer &layer, const double p[3]) {
  double q[3];
  // From here on, one unit is one cell of the pattern along each axis, measured from the centre.
  for (int i = 0; i < 3; ++i) q[i] = (p[i] - layer.center[i]) / safe_size(layer.size[i]);
  if (layer.pattern == REFHOST_TXPROC_NOISE) return value_noise(q[0], q[1], q[2]);
  // Checkerboard: cells of one size; the cell holding the centre's
  // positive corner is on.
  double sum = 0.0;
  // Neighbouring cells differ by one in this sum, so its parity alternates. (0.2, 0.7, 0.1) sums
  // to 0 and is on; (-0.1, 0.2, 0.3) sums to -1 and is off.
  for (double c : q) sum += std::floor(c);
  if (!std::isfinite(sum)) return 0.0;
  // fmod keeps the sign of its first argument: without fabs, a sum of -1 would give -1, pass the
  // test and turn an odd cell on.
  return std::fmod(std::fabs(sum), 2.0) < 0.5 ? 1.0 : 0.0;
}

// The pattern scales the coverage and not the colour, so where it is off the layers below show
// through.
void sample_procedural(const TextureLayer &layer, const LayerSampleInputs &in, LayerSample &out) {
  const double p = pattern_value(layer, in.mp->oPos);
  for (int i = 0; i < 3; ++i) out.color[i] = layer.color[i];
  out.value = layer.value;
  out.coverage = layer.opacity * p;
}

void sample_gradient(const TextureLayer &layer, const LayerSampleInputs &in, LayerSample &out) {
  // An input the context does not have (or no context) reads as 0.
  double x = 0.0;
  const TextureContext *ctx = in.context;
  // The owner's function is called only for an input the context really has, so it never receives
  // an index outside its list.
  if (ctx && ctx->eval() && ctx->input(layer.input))
    x = ctx->eval()(in.grad_user_data, layer.frame_data, layer.input, in.mp);
  texture_layer_gradient_value(layer, x, out.color);
  // A scalar texture reads the first component of the gradient's value, not its luminance as for
  // images.
  out.value = out.color[0];
  out.coverage = layer.opacity;
}

// False for NaN as well, since both comparisons fail.
bool is_unit(double v) { return v >= 0.0 && v <= 1.0; }

// Longer names than any scene gives an item or a map are damage.
constexpr int32_t kMaxNameBytes = 1 << 20;

// An empty string stands for no item, a missing service or an unnamed item alike; item_named turns
// it back into null.
std::string item_name_of(const HostItemInfo *items, HostItemID item) {
  const char *name = item && items && items->name ? items->name(item) : nullptr;
  return name ? name : "";
}

// The first object, light or camera of that name (none for "").
HostItemID item_named(const HostItemInfo *items, const std::string &name) {
  // Walking the scene needs all three functions; without one of them the item counts as not found.
  if (name.empty() || !items || !items->first || !items->next || !items->name) return nullptr;
  // The order decides between equal names: an object wins over a light, and a light over a camera.
  for (int type : {HOST_ITEM_OBJECT, HOST_ITEM_LIGHT, HOST_ITEM_CAMERA})
    for (HostItemID item = items->first(type, nullptr); item; item = items->next(item)) {
      const char *n = items->name(item);
      if (n && name == n) return item;
    }
  return nullptr;
}

// Stops at the first failed read; values before it have already been overwritten.
bool read_doubles(const HostLoadState *state, double *values, int count) {
  for (int i = 0; i < count; ++i)
    if (!stored_read_double(state, &values[i])) return false;
  return true;
}

void write_doubles(const HostSaveState *state, const double *values, int count) {
  for (int i = 0; i < count; ++i) stored_write_double(state, values[i]);
}

}  // namespace

// Assigns the whole struct and then puts the frame fields back. Frame data belongs to the layer it
// was prepared for: copying the pointer would lose this layer's own and have the source's released
// twice.
void TextureLayer::copy_settings(const TextureLayer &from) {
  void *keep_frame = frame_data;
  const bool keep_prepared = prepared;
  *this = from;
  frame_data = keep_frame;
  prepared = keep_prepared;
}

LayerSample texture_layer_sample(const TextureLayer &layer, const LayerSampleInputs &in) {
  LayerSample out;
  // A disabled layer, like one of unknown type, answers with LayerSample's defaults.
  if (!layer.enabled) return out;
  switch (layer.type) {
    case HOST_TLT_IMAGE: sample_image(layer, in, out); break;
    case HOST_TLT_PROC: sample_procedural(layer, in, out); break;
    case HOST_TLT_GRAD: sample_gradient(layer, in, out); break;
    default: break;
  }
  // Texture::evaluate uses the coverage as a blend weight; above 1 it would overshoot the layer's
  // colour.
  out.coverage = std::clamp(out.coverage, 0.0, 1.0);
  return out;
}

bool texture_layer_input_descriptor(const TextureLayer &layer, const TextureContext &context,
                                    HostGradParamDesc *out) {
  // Null when the layer's input is not in the context; `out` is then left as it was.
  const HostGradParamDesc *input = context.input(layer.input);
  if (!input || !out) return false;
  *out = *input;
  // The layer's item replaces the context's even when the layer has none, so both fields may
  // become null. The name points into the layer and lasts until its item_name changes.
  out->item = layer.item;
  out->itemName = layer.item_name.empty() ? nullptr : layer.item_name.c_str();
  return true;
}

// Needs keys in ascending order of position. An empty gradient gives 0, and x beyond either end
// holds the end key's value.
void texture_layer_gradient_value(const TextureLayer &layer, double x, double out[3]) {
  const auto &keys = layer.keys;
  out[0] = out[1] = out[2] = 0.0;
  if (keys.empty()) return;
  const RefhostGradKey *k = nullptr;
  if (!(x > keys.front().position)) k = &keys.front();  // NaN holds the first key too
  else if (x >= keys.back().position) k = &keys.back();
  if (k) {
    for (int i = 0; i < 3; ++i) out[i] = k->value[i];
    return;
  }
  // Finds the first key past x. x is now strictly between the first and last positions, so there
  // is a key on both sides.
  auto next = std::upper_bound(keys.begin(), keys.end(), x, [](double v, const RefhostGradKey &key) {
    return v < key.position;
  });
  // a.position <= x < b.position, so the division below is never by zero. When keys share a
  // position, the last of them is `a`, which makes a clean step.
  const RefhostGradKey &a = *(next - 1), &b = *next;
  // Example: keys 1 at position 0 and 3 at position 2, with x = 0.5, give f = 0.25 and 1 + 2 *
  // 0.25 = 1.5.
  const double f = (x - a.position) / (b.position - a.position);
  for (int i = 0; i < 3; ++i) out[i] = a.value[i] + (b.value[i] - a.value[i]) * f;
}

// The tag fixes the type `data` must point to, which cannot be checked here. A tag that does not
// fit the layer's type returns false and writes nothing.
bool texture_layer_get_param(const TextureLayer &layer, unsigned int tag, void *data) {
  if (!data) return false;
  const bool image = layer.type == HOST_TLT_IMAGE, proc = layer.type == HOST_TLT_PROC,
             grad = layer.type == HOST_TLT_GRAD;
  switch (tag) {
    case HOST_TXTAG_IMAGE:
      if (!image) return false;
      *static_cast<HostImageID *>(data) = layer.image;
      return true;
    case REFHOST_TXTAG_OPACITY: *static_cast<double *>(data) = layer.opacity; return true;
    case REFHOST_TXTAG_ENABLED: *static_cast<int *>(data) = layer.enabled; return true;
    case REFHOST_TXTAG_AXIS:
      if (!image) return false;
      *static_cast<int *>(data) = layer.axis;
      return true;
    case REFHOST_TXTAG_CENTER:
    case REFHOST_TXTAG_SIZE:
      if (!image && !proc) return false;
      std::memcpy(data, tag == REFHOST_TXTAG_CENTER ? layer.center : layer.size, sizeof(double[3]));
      return true;
    case REFHOST_TXTAG_WRAP:
      if (!image) return false;
      *static_cast<int *>(data) = layer.wrap;
      return true;
    case REFHOST_TXTAG_PROC_PATTERN:
      if (!proc) return false;
      *static_cast<int *>(data) = layer.pattern;
      return true;
    case REFHOST_TXTAG_COLOR:
      if (!proc) return false;
      std::memcpy(data, layer.color, sizeof(double[3]));
      return true;
    case REFHOST_TXTAG_VALUE:
      if (!proc) return false;
      *static_cast<double *>(data) = layer.value;
      return true;
    case REFHOST_TXTAG_GRAD_INPUT:
      if (!grad) return false;
      *static_cast<int *>(data) = layer.input;
      return true;
    case REFHOST_TXTAG_GRAD_ITEM:
      if (!grad) return false;
      *static_cast<HostItemID *>(data) = layer.item;
      return true;
    // Lends the layer's own text, which is good until the name changes or the layer goes. Without
    // a name it is an empty string, not null.
    case REFHOST_TXTAG_GRAD_ITEM_NAME:
      if (!grad) return false;
      *static_cast<const char **>(data) = layer.item_name.c_str();
      return true;
    // The keys are lent too, not copied; setting new keys on the layer ends the life of the
    // returned array.
    case REFHOST_TXTAG_GRAD_KEYS: {
      if (!grad) return false;
      auto *out = static_cast<RefhostGradKeys *>(data);
      out->count = static_cast<int>(layer.keys.size());
      out->keys = layer.keys.empty() ? nullptr : layer.keys.data();
      return true;
    }
    default: return false;
  }
}

// Each case checks before it stores, so false means the layer is unchanged.
bool texture_layer_set_param(TextureLayer &layer, unsigned int tag, const void *data) {
  if (!data) return false;
  const bool image = layer.type == HOST_TLT_IMAGE, proc = layer.type == HOST_TLT_PROC,
             grad = layer.type == HOST_TLT_GRAD;
  switch (tag) {
    case HOST_TXTAG_IMAGE:
      if (!image) return false;
      layer.image = *static_cast<const HostImageID *>(data);
      return true;
    case REFHOST_TXTAG_OPACITY: {
      const double v = *static_cast<const double *>(data);
      // Out-of-range opacity is refused, not clamped; texture_layer_load rejects a record that
      // holds one.
      if (!is_unit(v)) return false;
      layer.opacity = v;
      return true;
    }
    // Any non-zero value becomes 1, because texture_layer_load accepts only 0 and 1 for this word.
    case REFHOST_TXTAG_ENABLED: layer.enabled = *static_cast<const int *>(data) ? 1 : 0; return true;
    case REFHOST_TXTAG_AXIS: {
      const int v = *static_cast<const int *>(data);
      if (!image || v < 0 || v > 2) return false;
      layer.axis = v;
      return true;
    }
    case REFHOST_TXTAG_CENTER:
    case REFHOST_TXTAG_SIZE:
      if (!image && !proc) return false;
      // Sizes are stored as given, even zero or negative; sampling then treats them as 1.
      std::memcpy(tag == REFHOST_TXTAG_CENTER ? layer.center : layer.size, data, sizeof(double[3]));
      return true;
    case REFHOST_TXTAG_WRAP: {
      const int v = *static_cast<const int *>(data);
      if (!image || v < REFHOST_TXWRAP_REPEAT || v > REFHOST_TXWRAP_BLACK) return false;
      layer.wrap = v;
      return true;
    }
    case REFHOST_TXTAG_PROC_PATTERN: {
      const int v = *static_cast<const int *>(data);
      if (!proc || (v != REFHOST_TXPROC_CHECKER && v != REFHOST_TXPROC_NOISE)) return false;
      layer.pattern = v;
      return true;
    }
    case REFHOST_TXTAG_COLOR:
      if (!proc) return false;
      std::memcpy(layer.color, data, sizeof(double[3]));
      return true;
    case REFHOST_TXTAG_VALUE:
      if (!proc) return false;
      layer.value = *static_cast<const double *>(data);
      return true;
    case REFHOST_TXTAG_GRAD_INPUT:
      if (!grad) return false;
      // Any index is taken, since the layer does not know its context here. One the context lacks
      // is read as 0 when sampled.
      layer.input = *static_cast<const int *>(data);
      return true;
    case REFHOST_TXTAG_GRAD_ITEM:
      if (!grad) return false;
      // Item and item name are separate settings: changing one leaves the other as it is.
      layer.item = *static_cast<const HostItemID *>(data);
      return true;
    case REFHOST_TXTAG_GRAD_ITEM_NAME: {
      if (!grad) return false;
      // `data` points to a char pointer, not to the text. The text is copied, and a null pointer
      // clears the name.
      const char *name = *static_cast<const char *const *>(data);
      layer.item_name = name ? name : "";
      return true;
    }
    case REFHOST_TXTAG_GRAD_KEYS: {
      const auto *in = static_cast<const RefhostGradKeys *>(data);
      // A count of 0 is allowed with null keys and empties the gradient.
      if (!grad || in->count < 0 || in->count > kMaxGradientKeys || (in->count && !in->keys))
        return false;
      // Works on a copy, so a refusal keeps the old keys, and the caller may pass back the array
      // lent by texture_layer_get_param.
      std::vector<RefhostGradKey> keys(in->keys, in->keys + in->count);
      // NaN would break the ordering the sort relies on, and an infinite position would spoil the
      // interpolation.
      for (const RefhostGradKey &k : keys)
        if (!std::isfinite(k.position)) return false;
      // Stable, so keys at the same position keep the order given; that order decides which way a
      // step in the gradient goes.
      std::stable_sort(keys.begin(), keys.end(), [](const RefhostGradKey &a, const RefhostGradKey &b) {
        return a.position < b.position;
      });
      layer.keys = std::move(keys);
      return true;
    }
    default: return false;
  }
}

// Does not write the layer's type: Texture::save puts it in front, because the reader must know it
// before calling texture_layer_load.
void texture_layer_save(const TextureLayer &layer, const HostSaveState *state,
                        const LayerReferences &refs) {
  const HostImageList *images = refs.images;
  stored_write_double(state, layer.opacity);
  stored_write_i4(state, layer.enabled);
  switch (layer.type) {
    case HOST_TLT_IMAGE: {
      stored_write_i4(state, layer.axis);
      write_doubles(state, layer.center, 3);
      write_doubles(state, layer.size, 3);
      stored_write_i4(state, layer.wrap);
      // The image's scene record goes last, so that a reader without an
      // image list can leave the block without understanding it.
      const bool with_image = layer.image && images && images->save;
      // Tells the reader whether an image record follows. It is also 0 when the layer has an image
      // but no image list can save it; such a layer loads without an image.
      stored_write_i4(state, with_image ? 1 : 0);
      if (with_image) images->save(layer.image, state);
      break;
    }
    case HOST_TLT_PROC:
      stored_write_i4(state, layer.pattern);
      write_doubles(state, layer.center, 3);
      write_doubles(state, layer.size, 3);
      write_doubles(state, layer.color, 3);
      stored_write_double(state, layer.value);
      break;
    case HOST_TLT_GRAD:
      stored_write_i4(state, layer.input);
      stored_write_i4(state, static_cast<int32_t>(layer.keys.size()));
      for (const RefhostGradKey &k : layer.keys) {
        stored_write_double(state, k.position);
        write_doubles(state, k.value, 3);
      }
      // An item handle means nothing in another run, so the item is stored by name. Both strings
      // come after the keys, so a version 1 reader's fields keep their places.
      stored_write_string(state, item_name_of(refs.items, layer.item));
      stored_write_string(state, layer.item_name);
      break;
    default: break;
  }
}

// Set layer.type before the call. Values are read straight into the layer, so after an error it is
// partly filled; Texture::load throws such a layer away.
const char *texture_layer_load(TextureLayer &layer, const HostLoadState *state,
                               const LayerReferences &refs, bool with_items) {
  const HostImageList *images = refs.images;
  int32_t word = 0;
  if (!stored_read_double(state, &layer.opacity) || !stored_read_i4(state, &word)) return kEnded;
  // Opacity outside 0 to 1, NaN included, counts as damage here, while a failed read is reported
  // as short data.
  if (!is_unit(layer.opacity) || (word != 0 && word != 1)) return kDamaged;
  layer.enabled = word;
  switch (layer.type) {
    case HOST_TLT_IMAGE: {
      int32_t axis = 0, wrap = 0, flag = 0;
      if (!stored_read_i4(state, &axis) || !read_doubles(state, layer.center, 3) ||
          !read_doubles(state, layer.size, 3) || !stored_read_i4(state, &wrap) ||
          !stored_read_i4(state, &flag))
        return kEnded;
      // Checked in locals first, so a bad axis or wrap mode never reaches the layer.
      if (axis < 0 || axis > 2 || wrap < REFHOST_TXWRAP_REPEAT || wrap > REFHOST_TXWRAP_BLACK ||
          (flag != 0 && flag != 1))
        return kDamaged;
      layer.axis = axis;
      layer.wrap = wrap;
      layer.image = nullptr;
      // Without an image list the record cannot be read; the layer stays
      // without an image (black), as it would with a missing file.
      if (flag == 1 && images && images->load) layer.image = images->load(state);
      return nullptr;
    }
    case HOST_TLT_PROC: {
      int32_t pattern = 0;
      if (!stored_read_i4(state, &pattern) || !read_doubles(state, layer.center, 3) ||
          !read_doubles(state, layer.size, 3) || !read_doubles(state, layer.color, 3) ||
          !stored_read_double(state, &layer.value))
        return kEnded;
      if (pattern != REFHOST_TXPROC_CHECKER && pattern != REFHOST_TXPROC_NOISE) return kDamaged;
      layer.pattern = pattern;
      return nullptr;
    }
    case HOST_TLT_GRAD: {
      int32_t input = 0, count = 0;
      if (!stored_read_i4(state, &input) || !stored_read_i4(state, &count)) return kEnded;
      // Has to come before the reserve below, or a damaged count could ask for a huge allocation.
      if (count < 0 || count > kMaxGradientKeys) return kBadKeyCount;
      layer.input = input;
      layer.keys.clear();
      layer.keys.reserve(static_cast<size_t>(count));
      // Lower than any finite position, so the first key passes. Equal neighbours pass too: 0, 1,
      // 1 loads, while 0, 2, 1 is refused.
      double last = -HUGE_VAL;
      for (int32_t i = 0; i < count; ++i) {
        RefhostGradKey k{};
        if (!stored_read_double(state, &k.position) || !read_doubles(state, k.value, 3)) return kEnded;
        // We write keys in ascending order; anything else was not ours.
        if (!std::isfinite(k.position) || k.position < last) return kDamaged;
        last = k.position;
        layer.keys.push_back(k);
      }
      // Cleared before the early return, so a record without items leaves no item from before.
      layer.item = nullptr;
      layer.item_name.clear();
      if (!with_items) return nullptr;
      std::string item;
      if (!stored_read_string(state, &item, kMaxNameBytes) ||
          !stored_read_string(state, &layer.item_name, kMaxNameBytes))
        return kEnded;
      // A name the scene does not have gives a null item and no error; the picked item name is
      // kept either way.
      layer.item = item_named(refs.items, item);
      return nullptr;
    }
    // Without a known type there is no way to tell which fields follow.
    default: return kDamaged;
  }
}

}  // namespace refhost
