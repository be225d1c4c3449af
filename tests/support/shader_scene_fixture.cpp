/*
 * Gives shader tests an activated module, three known images, an instance with its settings filled
 * in, and saving and loading through a tree or either of two encodings. SetUp has to succeed
 * first, since rich_instance puts its images into textures. What save returns can go straight into
 * load for another instance, and the free functions at the end read back texture layers and the
 * blocks of a saved tree for comparison.
 */
#include "tests/support/shader_scene_fixture.h"

#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/image/image_list_service.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/uv_map_name.h"
#include "shader/textures/volume_textures.h"

namespace zeltest {

namespace {

// Two by two pixels of three components make the 12 floats; the grey level tells the images apart.
refhost::ImageRGB tiny_image(float grey) {
  refhost::ImageRGB image;
  image.width = image.height = 2;
  image.rgb.assign(12, grey);
  return image;
}

}  // namespace

const char *scene_encoding_name(SceneEncoding encoding) {
  switch (encoding) {
    case SceneEncoding::Tree: return "tree";
    case SceneEncoding::Binary: return "binary";
    case SceneEncoding::Text: return "text";
  }
  return "?";
}

void ShaderSceneTest::SetUp() {
  VireonHost::SetUp();
  // The library is one instance for the whole process, so images left by an earlier test are
  // dropped before this one adds its own.
  refhost::ImageLibrary::instance().clear();
  refhost::image_services_install();
  ASSERT_EQ(activate_handler(), HOST_AFUNC_OK);
  image_a_ = refhost::ImageLibrary::instance().add("stone", tiny_image(0.25f));
  image_b_ = refhost::ImageLibrary::instance().add("brick", tiny_image(0.5f));
  image_c_ = refhost::ImageLibrary::instance().add("moss", tiny_image(0.75f));
}

void ShaderSceneTest::TearDown() {
  // The base goes first, so whatever it tears down still finds the images and their services in
  // place.
  VireonHost::TearDown();
  refhost::ImageLibrary::instance().clear();
  refhost::ServiceRegistry::instance().remove(HOST_IMAGELIST);
  refhost::ServiceRegistry::instance().remove(HOST_IMAGEUTIL);
}

refhost::SaveTree ShaderSceneTest::save(ShaderInstance *inst) {
  refhost::SaveWriter writer;
  // These are EXPECTs because a fatal ASSERT cannot be used in a function that returns a value; a
  // failed save therefore still returns the tree as far as it got. Depth 0 means that every block
  // begun was also ended.
  EXPECT_EQ(inst_funcs_.save(inst, writer.state()), nullptr);
  EXPECT_EQ(writer.error(), "");
  EXPECT_EQ(writer.depth(), 0);
  return writer.take_tree();
}

// Returns the module's own error untouched, so a test can also check loads that should fail. The
// reader lives in each case until the load call has returned, as the state comes from it.
HostError ShaderSceneTest::load(ShaderInstance *inst, const refhost::SaveTree &tree,
                                SceneEncoding encoding) {
  switch (encoding) {
    case SceneEncoding::Tree: {
      refhost::LoadReader reader(tree);
      return inst_funcs_.load(inst, reader.state());
    }
    case SceneEncoding::Binary: {
      refhost::DecodedTree decoded = refhost::decode_binary(refhost::encode_binary(tree));
      // Has to be checked here, since the next line moves the decoded tree away.
      EXPECT_TRUE(decoded.ok()) << decoded.error;
      refhost::LoadReader reader(std::move(decoded), HOST_IO_BINARY);
      return inst_funcs_.load(inst, reader.state());
    }
    case SceneEncoding::Text: {
      refhost::DecodedTree decoded = refhost::decode_text(refhost::encode_text(tree));
      EXPECT_TRUE(decoded.ok()) << decoded.error;
      refhost::LoadReader reader(std::move(decoded), HOST_IO_TEXT);
      return inst_funcs_.load(inst, reader.state());
    }
  }
  return nullptr;
}

// Returns null if the instance could not be created, so callers must check. The images it uses
// belong to the library, not to the instance.
ShaderInstance *ShaderSceneTest::rich_instance() {
  ShaderInstance *inst = create();
  if (!inst) return nullptr;
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  const HostTextureFuncs *tf = refhost::texture_funcs();

  inst->reserved[0] = 0x51;
  inst->reserved[1] = 0x52;
  inst->color_mode = 1;
  inst->surface_side = 2;
  inst->color_bands = 6;
  inst->caustics_type = 3;
  inst->caustics_quality = 11;
  inst->caustics_sss = 1;
  inst->dispersion_shading = 1;
  inst->radiosity_type = 0;
  inst->radiosity_quality = 12;
  inst->radiosity_sss = 1;
  inst->interaction_mode = 4;
  inst->specular_calculate = 1;
  inst->current_layer = 4;
  for (int l = 0; l < kSpecularLayers; ++l) {
    // The first six layers get counts 10 to 15, modes 1, 2, 1, 2, 1, 2 and angle controls 1, 2, 3,
    // 4, 1, 2, so mixed-up layers show. The sixth name ends in a byte outside ASCII.
    inst->layer_beam_count[l] = 10 + l;
    inst->layer_specular_mode[l] = 1 + l % 2;
    inst->layer_angle_control[l] = 1 + l % 4;
    const std::string name = "Layer UV " + std::to_string(l + 1) + (l == 5 ? " \xDF" : "");
    uv_map_name_assign(&inst->layer_direction_uv_name[l], &inst->layer_direction_uv_length[l],
                       name.c_str());
  }
  inst->spare_setting = 1;
  inst->diffuse_mode = 3;
  uv_map_name_assign(&inst->norm_uv_name, &inst->norm_uv_length, "Normal control UV");
  inst->inside_type = 2;
  inst->inside_quality = 13;
  inst->collection_mode = 5;
  inst->soft_reflection_type = 3;
  inst->soft_reflection_quality = 14;
  inst->soft_refraction_type = 0;
  inst->soft_refraction_quality = 15;
  // Values a 32-bit float holds exactly: the record narrows them.
  inst->radiosity_position_error = 10.0;
  inst->radiosity_bearing_error = 0.5;
  inst->sss_position_error = 20.0;
  inst->sss_bearing_error = 0.25;
  inst->caustics_position_error = 30.0;
  inst->caustics_bearing_error = 0.75;
  inst->extra_light_position_error = 40.0;
  inst->extra_light_bearing_error = 0.125;
  inst->preview_background = 1;
  inst->volume_quality = 7;
  inst->self_shadow = 1;
  inst->volumetric_shadow = 1;
  inst->disable_auto_indirect = 0;
  inst->reflection_link_gloss = 0;
  inst->refraction_link_gloss = 0;
  inst->prohibit_open_surfaces = 0;
  inst->shading_noise_reduction = 0;
  inst->receive_object_light = 0;
  inst->receive_vertex_light = 0;
  inst->receive_particle_light = 0;

  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  int n = 0;
  for (const EnvParamRef &ref : order) {
    HostVParmID handle = *env_param_handle(inst, ref.desc, ref.layer);
    // n counts in record order and the steps are powers of two, so the values are exact in a
    // float: the first parameter gets 0.03125, 0.5, 0.25 and the second 0.0625, 0.5078125,
    // 0.25390625. A skipped or swapped parameter therefore shows.
    const double value[3] = {0.03125 * (n + 1), 0.5 + 0.0078125 * n, 0.25 + 0.00390625 * n};
    vp->setVal(handle, value);
    // The instance keeps its own copy beside the host parameter; both get the same three numbers
    // so that they agree.
    double *stored = env_param_value(inst, ref.desc, ref.layer);
    for (int i = 0; i < 3; ++i) stored[i] = value[i];
    // Picks n = 3, 20, 37 and so on; as 17 is odd, the last argument alternates 1, 0, 1.
    if (n % 17 == 3) vp->setKey(handle, 0, 2.5, 7.0 + n, n % 2);
    ++n;
  }

  // Textures on "Edge reflection" (image, imageless image layer), on
  // layer 3's "Light filter" (procedural, image) and on "Ambient light gain".
  const auto attach = [&](HostVParmID handle, std::initializer_list<std::pair<int, HostImageID>> ls) {
    vp->setState(handle, HOST_VPSF_TEXTURE);
    HostTextureID texture = vp->getTex(handle);
    for (const auto &[type, image] : ls) {
      HostTLayerID layer = tf->layerAdd(texture, type);
      // An image layer given null keeps no image, which covers a layer whose image was never
      // chosen.
      if (type == HOST_TLT_IMAGE && image) tf->setParam(layer, HOST_TXTAG_IMAGE, &image);
    }
  };
  attach(inst->edge_reflection.handle, {{HOST_TLT_IMAGE, image_a_}, {HOST_TLT_IMAGE, nullptr}});
  attach(inst->layer_light_filter.handle[2], {{HOST_TLT_PROC, nullptr}, {HOST_TLT_IMAGE, image_c_}});
  attach(inst->ambient_gain.handle, {{HOST_TLT_GRAD, nullptr}});

  // Slot 1 gets only the procedural layer; the others also get an image layer, each with a
  // different image.
  const HostImageID volume_images[4] = {image_b_, nullptr, image_a_, image_c_};
  for (int slot = 0; slot < kVolumeTextureSlots; ++slot) {
    // The dot binds tighter than ->*, so the slot's member pointer is picked first and then
    // applied to the instance.
    inst->*kVolumeSlotFields[slot].use = 1;
    HostTextureID texture = volume_textures_create(tf, inst, slot, kVolumeSlotInfo[slot].button_name);
    inst->*kVolumeSlotFields[slot].texture = texture;
    tf->layerAdd(texture, HOST_TLT_PROC);
    if (volume_images[slot]) {
      HostTLayerID layer = tf->layerAdd(texture, HOST_TLT_IMAGE);
      tf->setParam(layer, HOST_TXTAG_IMAGE, &volume_images[slot]);
    }
  }
  return inst;
}

std::vector<std::pair<int, HostImageID>> layers(HostTextureID texture) {
  const HostTextureFuncs *tf = refhost::texture_funcs();
  std::vector<std::pair<int, HostImageID>> out;
  // A null texture gives an empty list, so the result of param_texture can be passed in unchecked.
  if (!texture) return out;
  for (HostTLayerID l = tf->firstLayer(texture); l; l = tf->nextLayer(texture, l)) {
    HostImageID image = nullptr;
    // Only image layers are asked for an image; other types, and image layers without one, are
    // listed with null.
    if (tf->layerType(l) == HOST_TLT_IMAGE) tf->getParam(l, HOST_TXTAG_IMAGE, &image);
    out.emplace_back(tf->layerType(l), image);
  }
  return out;
}

HostTextureID param_texture(HostVParmID handle) {
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  // The state decides, not the texture pointer: a parameter whose texture flag is off counts as
  // having none.
  if (!handle || !(vp->getState(handle) & HOST_VPSF_TEXTURE)) return nullptr;
  return vp->getTex(handle);
}

// Looks at the top level only and returns the first match. The pointer leads into the tree, so it
// is valid only while the tree lives unchanged.
const refhost::SaveItem *find_block(const refhost::SaveTree &tree, uint32_t id) {
  for (const refhost::SaveItem &item : tree.items)
    if (item.kind == refhost::SaveItem::Block && item.id == id) return &item;
  return nullptr;
}

// Collects the integers up to the first item of another kind: a block of 2, 7, 0 and a nested
// block gives 2, 7, 0. A missing block and one without leading integers both give an empty list.
std::vector<int32_t> block_ints(const refhost::SaveTree &tree, uint32_t id) {
  std::vector<int32_t> out;
  const refhost::SaveItem *block = find_block(tree, id);
  if (!block) return out;
  for (const refhost::SaveItem &item : block->items) {
    if (item.kind != refhost::SaveItem::I4) break;
    out.push_back(item.i4);
  }
  return out;
}

}  // namespace zeltest
