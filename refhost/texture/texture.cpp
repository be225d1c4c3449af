/*
 * Blends an ordered list of layers into one colour or scalar per sample, and moves those layers to
 * and from scene records. new_time fills the gradient layers' frame data and caches the image
 * list, and evaluate passes both to texture_layer_sample for each layer in turn. Frame data goes
 * back to the owner through release_frame_data alone, which runs before layers are dropped,
 * replaced or prepared again. save and load handle a short header and one block per layer, and
 * leave the block's content to texture_layer_save and texture_layer_load.
 */
#include "refhost/texture/texture.h"

#include "host/service_names.h"
#include "refhost/anim/stored_values.h"
#include "refhost/services/service_registry.h"

namespace refhost {
namespace {

// Version 2 keeps the item and the item name picked for each gradient;
// version 1 records (without them) still load.
constexpr int32_t kRecordVersion = 2;
constexpr int32_t kOldestVersion = 1;
// Limits the count read from a record, so a damaged one is refused before load starts building
// layers.
constexpr int kMaxLayers = 10000;
constexpr uint32_t kLayerBlockId = HOST_ID4('T', 'X', 'L', 'Y');
const HostBlockIdent kLayerBlock = {kLayerBlockId, "TextureLayer"};

const char *const kEnded = "Texture data is short or damaged.";
const char *const kVersion = "Texture data version is not supported.";
const char *const kBadLayerCount = "Texture data is damaged: bad layer count.";
const char *const kBadType = "Texture data is damaged: unknown layer type.";
const char *const kMissingLayer = "Texture data is missing a layer.";
const char *const kBadReturnType = "Texture data is damaged: unknown return type.";

// Atomic, so that textures made and destroyed on different threads are still counted right.
std::atomic<int> g_live{0};

const HostImageList *lookup_images() {
  return static_cast<const HostImageList *>(ServiceRegistry::instance().find(HOST_IMAGELIST));
}

// Either service may be null; the layer code checks each one before using it.
LayerReferences lookup_references() {
  LayerReferences refs;
  refs.images = lookup_images();
  refs.items = static_cast<const HostItemInfo *>(ServiceRegistry::instance().find(HOST_ITEMINFO));
  return refs;
}

}  // namespace

Texture::Texture(int return_type, std::string name, std::shared_ptr<TextureContext> context,
                 void *user_data)
    : return_type_(return_type), name_(std::move(name)), context_(std::move(context)),
      user_data_(user_data) {
  ++g_live;
}

Texture::~Texture() {
  // Has to run in the body, while the layers and the context still exist: the cleanup function is
  // called with their data.
  release_frame_data();
  --g_live;
}

TextureLayer *Texture::add_layer(int type) {
  if (type != HOST_TLT_IMAGE && type != HOST_TLT_PROC && type != HOST_TLT_GRAD) return nullptr;
  auto layer = std::make_unique<TextureLayer>();
  layer->type = type;
  // Layers are boxed, so the returned pointer survives later additions. It dies when clear_layers,
  // copy_from or load replaces the list.
  layers_.push_back(std::move(layer));
  return layers_.back().get();
}

void Texture::clear_layers() {
  release_frame_data();
  layers_.clear();
}

TextureLayer *Texture::layer(int index) const {
  if (index < 0 || index >= layer_count()) return nullptr;
  return layers_[static_cast<size_t>(index)].get();
}

// Compares addresses without reading through the pointer, so null or another texture's layer
// simply gives -1.
int Texture::layer_index(const TextureLayer *layer) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i].get() == layer) return static_cast<int>(i);
  return -1;
}

// Preparation, evaluation and cleanup all take their pointer from here, so frame data is released
// with the same user data it was made with.
void *Texture::grad_user_data() const {
  if (user_data_) return user_data_;
  return context_ ? context_->user_data() : nullptr;
}

void Texture::release_frame_data() {
  HostGradCleanupFunc cleanup = context_ ? context_->cleanup() : nullptr;
  for (auto &layer : layers_) {
    // The prepared flag, not the pointer, decides: init may have answered null and still gets its
    // matching cleanup call. Clearing the flag makes a second release do nothing.
    if (layer->prepared && cleanup) cleanup(grad_user_data(), layer->frame_data, layer->input);
    layer->frame_data = nullptr;
    layer->prepared = false;
  }
  prepared_ = false;
}

void Texture::copy_from(const Texture &from) {
  if (&from == this) return;
  // Must come before the layers are replaced, because cleanup needs each old layer's frame data
  // and input.
  release_frame_data();
  std::vector<std::unique_ptr<TextureLayer>> layers;
  for (const auto &src : from.layers_) {
    auto layer = std::make_unique<TextureLayer>();
    layer->copy_settings(*src);
    layer->frame_data = nullptr;
    layer->prepared = false;
    layers.push_back(std::move(layer));
  }
  layers_ = std::move(layers);
  if (!context_) context_ = from.context_;
}

void Texture::new_time(HostTime time, HostFrame /*frame*/) {
  release_frame_data();
  images_ = lookup_images();
  HostGradInitFunc init = context_ ? context_->init() : nullptr;
  for (auto &layer : layers_) {
    HostGradParamDesc input{};
    // init is non-null only when there is a context, so *context_ is reached only with one. Layers
    // skipped here, such as a gradient whose input is outside the context, stay unprepared.
    if (layer->type != HOST_TLT_GRAD || !init ||
        !texture_layer_input_descriptor(*layer, *context_, &input))
      continue;
    layer->frame_data = init(grad_user_data(), &input, layer->input, time);
    layer->prepared = true;
  }
  prepared_ = true;
}

void Texture::cleanup() { release_frame_data(); }

double Texture::evaluate(const LWMicropol *mp, double rgb[3]) const {
  static const LWMicropol kOrigin{};
  LayerSampleInputs in;
  in.mp = mp ? mp : &kOrigin;
  // Before new_time, and again after cleanup, each evaluation looks the image list up for itself.
  in.images = prepared_ ? images_.load() : lookup_images();
  in.context = context_.get();
  in.grad_user_data = grad_user_data();

  double color[3] = {0.0, 0.0, 0.0}, value = 0.0, coverage = 0.0;
  for (const auto &layer : layers_) {
    const LayerSample s = texture_layer_sample(*layer, in);
    const double w = s.coverage;
    if (w <= 0.0) continue;
    // Example: values 1 and 0.2, both at coverage 0.5, give 0.5 and then 0.5 + (0.2 - 0.5) * 0.5 =
    // 0.35; the coverage goes from 0.5 to 0.75.
    for (int i = 0; i < 3; ++i) color[i] += (s.color[i] - color[i]) * w;
    value += (s.value - value) * w;
    coverage += w * (1.0 - coverage);
  }
  if (return_type_ == HOST_TRT_COLOR) {
    if (rgb)
      for (int i = 0; i < 3; ++i) rgb[i] = color[i];
    return coverage;
  }
  // A scalar texture answers grey, so a caller that asks for a colour still gets all three
  // components.
  if (rgb) rgb[0] = rgb[1] = rgb[2] = value;
  return value;
}

void Texture::save(const HostSaveState *state) const {
  const LayerReferences refs = lookup_references();
  stored_write_i4(state, kRecordVersion);
  stored_write_i4(state, return_type_);
  stored_write_i4(state, layer_count());
  for (const auto &layer : layers_) {
    state->beginBlock(state->writeData, &kLayerBlock, 0);
    stored_write_i4(state, layer->type);
    texture_layer_save(*layer, state, refs);
    state->endBlock(state->writeData);
  }
}

const char *Texture::load(const HostLoadState *state) {
  int32_t version = 0, type = 0, count = 0;
  if (!stored_read_i4(state, &version)) return kEnded;
  if (version < kOldestVersion || version > kRecordVersion) return kVersion;
  if (!stored_read_i4(state, &type) || !stored_read_i4(state, &count)) return kEnded;
  // The stored return type is checked, not taken: the texture keeps the
  // type its owner created it with.
  if (type < HOST_TRT_COLOR || type > HOST_TRT_SCALAR) return kBadReturnType;
  if (count < 0 || count > kMaxLayers) return kBadLayerCount;

  const LayerReferences refs = lookup_references();
  const HostBlockIdent wanted[] = {kLayerBlock, {0, nullptr}};
  // Layers are built aside and swapped in at the end, so an early return leaves the current ones
  // alone.
  std::vector<std::unique_ptr<TextureLayer>> layers;
  for (int32_t i = 0; i < count; ++i) {
    if (state->findBlock(state->readData, wanted) != kLayerBlockId) return kMissingLayer;
    auto layer = std::make_unique<TextureLayer>();
    const char *error = nullptr;
    int32_t layer_type = 0;
    if (!stored_read_i4(state, &layer_type))
      error = kEnded;
    else if (layer_type < HOST_TLT_IMAGE || layer_type > HOST_TLT_GRAD)
      error = kBadType;
    else {
      layer->type = layer_type;
      error = texture_layer_load(*layer, state, refs, version >= 2);
    }
    // Runs on errors too, and leaves behind whatever part of the block was not read.
    state->endBlock(state->readData);
    if (error) return error;
    layers.push_back(std::move(layer));
  }
  // The new layers have no frame data until the next new_time.
  release_frame_data();
  layers_ = std::move(layers);
  return nullptr;
}

HostTextureID texture_id(Texture *texture) { return reinterpret_cast<HostTextureID>(texture); }
// A plain cast with no lookup: the handle must belong to a texture that still exists. Null stays
// null.
Texture *texture_from_id(HostTextureID id) { return reinterpret_cast<Texture *>(id); }
HostTLayerID texture_layer_id(TextureLayer *layer) { return reinterpret_cast<HostTLayerID>(layer); }
TextureLayer *texture_layer_from_id(HostTLayerID id) { return reinterpret_cast<TextureLayer *>(id); }
int texture_live_count() { return g_live.load(); }

}  // namespace refhost
