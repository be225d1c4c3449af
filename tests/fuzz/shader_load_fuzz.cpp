// Fuzzes the "ZEL_Vireon" shader's scene load through both state
// encodings.
//
// The input is decoded as a binary state and as a text state; whatever
// decodes is loaded into a fresh instance through the reference host's
// load state. Properties: load never crashes or touches memory it was not
// given (AddressSanitizer), and whatever it made of the data saves into a
// record that loads back without an error and saves the same again.
//
// Image records name files. So that fuzzed data cannot make the host open
// arbitrary paths, the image list here finds images by name only.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> in the environment, the target first
// writes a few saved instances (both encodings, both parameter layouts)
// into <dir> as starting points (tests/fuzz/run_fuzz.sh does this).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/service_names.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "refhost/anim/anim_services.h"
#include "refhost/image/image_list_service.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_persistence.h"
#include "shader/settings/uv_map_name.h"
#include "shader/textures/volume_textures.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

HostImageList fuzz_images;

HostImageID fuzz_image_load(const HostLoadState *state) {
  if (!state || !state->readStr) return nullptr;
  std::vector<char> path(4096), name(4096);
  if (state->readStr(state->readData, path.data(), 4096) < 0) return nullptr;
  if (state->readStr(state->readData, name.data(), 4096) < 0) return nullptr;
  return refhost::ImageLibrary::instance().find_name(name.data());
}

HostImageID g_image = nullptr;

void set_host_major(int major) {
  refhost::ServiceRegistry::instance().set_host_major(major);
  shader_handler_services.product_word =
      refhost::ServiceRegistry::instance().product_word();
}

void install_host() {
  refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
  refhost::core_services_install();
  refhost::anim_services_install();
  refhost::texture_services_install();
  fuzz_images = *refhost::image_list_record();
  fuzz_images.load = fuzz_image_load;
  registry.add(HOST_IMAGELIST, &fuzz_images);
  registry.add(HOST_IMAGEUTIL, const_cast<HostImageUtil *>(refhost::image_util_record()));
  refhost::ImageRGB pixels;
  pixels.width = pixels.height = 1;
  pixels.rgb.assign(3, 0.5f);
  g_image = refhost::ImageLibrary::instance().add("stone", pixels);
  host_services_acquire_shader_handler(refhost::global_lookup);
  registry.clear_lookups();
}

ShaderInstance *fresh_instance() {
  HostError error = nullptr;
  return static_cast<ShaderInstance *>(shader_create(nullptr, nullptr, &error));
}

refhost::SaveTree save_tree(ShaderInstance *inst) {
  refhost::SaveWriter writer;
  if (shader_save(inst, writer.state()) != nullptr) std::abort();
  return writer.take_tree();
}

void check_loaded(ShaderInstance *inst) {
  // What load made of the data must survive a save and a load.
  const refhost::SaveTree first = save_tree(inst);
  ShaderInstance *again = fresh_instance();
  refhost::LoadReader reader(first);
  if (shader_load(again, reader.state()) != nullptr) std::abort();
  if (!(save_tree(again) == first)) std::abort();
  shader_destroy(again);
}

void load_decoded(refhost::DecodedTree decoded, int mode) {
  if (!decoded.ok()) return;
  ShaderInstance *inst = fresh_instance();
  if (!inst) return;
  refhost::LoadReader reader(std::move(decoded), mode);
  if (shader_load(inst, reader.state()) == nullptr) check_loaded(inst);
  shader_destroy(inst);
}

// A saved instance with textures, images, names and volumes.
refhost::SaveTree seed_tree(int host_major) {
  set_host_major(host_major);
  ShaderInstance *inst = fresh_instance();
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  uv_map_name_assign(&inst->layer_direction_uv_name[1], &inst->layer_direction_uv_length[1], "uv");
  uv_map_name_assign(&inst->norm_uv_name, &inst->norm_uv_length, "norm");
  vp->setState(inst->edge_reflection.handle, HOST_VPSF_TEXTURE);
  HostTextureID texture = vp->getTex(inst->edge_reflection.handle);
  tf->setParam(tf->layerAdd(texture, HOST_TLT_IMAGE), HOST_TXTAG_IMAGE, &g_image);
  tf->layerAdd(texture, HOST_TLT_IMAGE);
  vp->setKey(inst->layer_gain.handle[2], 0, 1.0, 0.5, 0);
  inst->volume_color_texture = volume_textures_create(tf, inst, VOLUME_COLOR, "seed");
  tf->setParam(tf->layerAdd(inst->volume_color_texture, HOST_TLT_IMAGE), HOST_TXTAG_IMAGE, &g_image);
  inst->volume_diffuse_texture = volume_textures_create(tf, inst, VOLUME_DIFFUSE, "seed");
  tf->layerAdd(inst->volume_diffuse_texture, HOST_TLT_PROC);
  refhost::SaveTree tree = save_tree(inst);
  shader_destroy(inst);
  return tree;
}

void write_seeds(const char *dir) {
  int n = 0;
  for (int major : {11, 6}) {
    const refhost::SaveTree tree = seed_tree(major);
    const std::vector<uint8_t> bytes = refhost::encode_binary(tree);
    const std::string text = refhost::encode_text(tree);
    std::ofstream(std::string(dir) + "/seed" + std::to_string(n++) + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(std::string(dir) + "/seed" + std::to_string(n++) + ".txt", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  install_host();
  if (const char *dir = std::getenv("ZEL_FUZZ_WRITE_SEEDS")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  // Saves of the loaded instance use either parameter layout.
  set_host_major(size % 2 ? 6 : 11);
  load_decoded(refhost::decode_binary(std::span<const uint8_t>(data, size)), HOST_IO_BINARY);
  load_decoded(refhost::decode_text(std::string_view(reinterpret_cast<const char *>(data), size)),
               HOST_IO_TEXT);
  refhost::ServiceRegistry::instance().clear_lookups();
  zelfuzz::end_input();
  return 0;
}
