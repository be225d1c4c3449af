// Save and load of shader instances: a fully edited instance comes back
// equal through both encodings, the record's blocks have their fixed
// layout, both parameter layouts (hosts up to 6, and 7 on) read back, and
// loading marks the instance as the panel instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/image_list.h"
#include "host/module_descriptor.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/shader_persistence.h"
#include "shader/settings/uv_map_name.h"
#include "shader/ui/shader_panel.h"
#include "shader/textures/volume_textures.h"
#include "tests/support/shader_scene_fixture.h"

namespace {

using refhost::SaveItem;
using refhost::SaveTree;
using zeltest::layers;
using zeltest::param_texture;
using zeltest::SceneEncoding;

// Every plain setting, so that a missing or misplaced item shows by name.
struct IntField {
  // Printed when a comparison fails, since the pointer beside it gives no readable name.
  const char *name;
  // A pointer to member rather than an address, so that a single loop can read the same setting
  // from two instances.
  int32_t ShaderInstance::*field;
};

// Add a new int32_t setting here, or expect_same_settings will not compare it. The per-layer
// arrays and the UV name lengths are compared in that function itself.
const IntField kIntFields[] = {
    {"color_mode", &ShaderInstance::color_mode},
    {"surface_side", &ShaderInstance::surface_side},
    {"color_bands", &ShaderInstance::color_bands},
    {"caustics_type", &ShaderInstance::caustics_type},
    {"caustics_quality", &ShaderInstance::caustics_quality},
    {"caustics_sss", &ShaderInstance::caustics_sss},
    {"dispersion_shading", &ShaderInstance::dispersion_shading},
    {"radiosity_type", &ShaderInstance::radiosity_type},
    {"radiosity_quality", &ShaderInstance::radiosity_quality},
    {"radiosity_sss", &ShaderInstance::radiosity_sss},
    {"interaction_mode", &ShaderInstance::interaction_mode},
    {"specular_calculate", &ShaderInstance::specular_calculate},
    {"current_layer", &ShaderInstance::current_layer},
    {"spare_setting", &ShaderInstance::spare_setting},
    {"diffuse_mode", &ShaderInstance::diffuse_mode},
    {"inside_type", &ShaderInstance::inside_type},
    {"inside_quality", &ShaderInstance::inside_quality},
    {"collection_mode", &ShaderInstance::collection_mode},
    {"soft_reflection_type", &ShaderInstance::soft_reflection_type},
    {"soft_reflection_quality", &ShaderInstance::soft_reflection_quality},
    {"soft_refraction_type", &ShaderInstance::soft_refraction_type},
    {"soft_refraction_quality", &ShaderInstance::soft_refraction_quality},
    {"preview_background", &ShaderInstance::preview_background},
    {"use_color_texture", &ShaderInstance::use_color_texture},
    {"use_opacity_texture", &ShaderInstance::use_opacity_texture},
    {"use_luminous_texture", &ShaderInstance::use_luminous_texture},
    {"use_diffuse_texture", &ShaderInstance::use_diffuse_texture},
    {"volume_quality", &ShaderInstance::volume_quality},
    {"self_shadow", &ShaderInstance::self_shadow},
    {"volumetric_shadow", &ShaderInstance::volumetric_shadow},
    {"disable_auto_indirect", &ShaderInstance::disable_auto_indirect},
    {"reflection_link_gloss", &ShaderInstance::reflection_link_gloss},
    {"refraction_link_gloss", &ShaderInstance::refraction_link_gloss},
    {"prohibit_open_surfaces", &ShaderInstance::prohibit_open_surfaces},
    {"shading_noise_reduction", &ShaderInstance::shading_noise_reduction},
    {"receive_object_light", &ShaderInstance::receive_object_light},
    {"receive_vertex_light", &ShaderInstance::receive_vertex_light},
    {"receive_particle_light", &ShaderInstance::receive_particle_light},
};

// These are compared with exact equality, so an encoding that rounds a double fails here. The
// entries carry no names, and a failure shows just the two values.
const double ShaderInstance::*const kErrorFields[] = {
    &ShaderInstance::radiosity_position_error,  &ShaderInstance::radiosity_bearing_error,
    &ShaderInstance::sss_position_error,        &ShaderInstance::sss_bearing_error,
    &ShaderInstance::caustics_position_error,   &ShaderInstance::caustics_bearing_error,
    &ShaderInstance::extra_light_position_error, &ShaderInstance::extra_light_bearing_error,
};

// Compares b, the loaded instance, with a, the expected one. The ASSERT lines return from this
// helper alone, so the calling test goes on to its later checks after such a failure.
void expect_same_settings(ShaderInstance *a, ShaderInstance *b) {
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  for (const IntField &f : kIntFields) EXPECT_EQ(b->*f.field, a->*f.field) << f.name;
  for (auto f : kErrorFields) EXPECT_EQ(b->*f, a->*f);
  for (int l = 0; l < kSpecularLayers; ++l) {
    EXPECT_EQ(b->layer_beam_count[l], a->layer_beam_count[l]) << l;
    EXPECT_EQ(b->layer_specular_mode[l], a->layer_specular_mode[l]) << l;
    EXPECT_EQ(b->layer_angle_control[l], a->layer_angle_control[l]) << l;
    // EXPECT_STREQ takes two null pointers as equal, so this check is what demands a real string
    // in b, even where the name is empty.
    ASSERT_NE(b->layer_direction_uv_name[l], nullptr) << l;
    EXPECT_STREQ(b->layer_direction_uv_name[l], a->layer_direction_uv_name[l]);
    EXPECT_EQ(b->layer_direction_uv_length[l], a->layer_direction_uv_length[l]);
  }
  ASSERT_NE(b->norm_uv_name, nullptr);
  EXPECT_STREQ(b->norm_uv_name, a->norm_uv_name);
  EXPECT_EQ(b->norm_uv_length, a->norm_uv_length);

  // Walks the parameters in the order the record uses. A parameter is reached through its
  // descriptor and layer, and the persist index serves only to label failures.
  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  for (const EnvParamRef &ref : order) {
    const int index = env_param_persist_index(ref.desc, ref.layer);
    HostVParmID ha = *env_param_handle(a, ref.desc, ref.layer);
    HostVParmID hb = *env_param_handle(b, ref.desc, ref.layer);
    // Later times are sampled because an animated parameter that came back as a constant would
    // still agree at 0.0.
    for (double t : {0.0, 1.25, 2.5, 4.0}) {
      // Both triples start at zero, so components that getVal leaves unwritten for a scalar
      // parameter compare as 0 with 0.
      double va[3] = {0, 0, 0}, vb[3] = {0, 0, 0};
      vp->getVal(ha, t, nullptr, va);
      vp->getVal(hb, t, nullptr, vb);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(vb[i], va[i]) << "index " << index << " t " << t;
    }
    // Besides the host's parameter, the instance has a value field of its own for it. Loading must
    // fill that field with the value at time 0, so b's field is checked against a's parameter
    // there.
    double at0[3] = {0, 0, 0};
    vp->getVal(ha, 0.0, nullptr, at0);
    const double *loaded = env_param_value(b, ref.desc, ref.layer);
    // A colour has three components, any other kind one. Reading three from a scalar field would
    // run into whatever lies behind it.
    const int components = ref.desc->kind == ENV_COLOR ? 3 : 1;
    for (int i = 0; i < components; ++i) EXPECT_EQ(loaded[i], at0[i]) << "index " << index;
    EXPECT_EQ(vp->getState(hb), vp->getState(ha)) << "index " << index;
    EXPECT_EQ(zeltest::layers(vp->getTex(hb)),
              zeltest::layers(vp->getTex(ha)))
        << "index " << index;
  }
  for (int slot = 0; slot < kVolumeTextureSlots; ++slot) {
    HostTextureID ta = a->*kVolumeSlotFields[slot].texture;
    HostTextureID tb = b->*kVolumeSlotFields[slot].texture;
    // Only presence is compared, because the two instances own different texture objects. The
    // contents are compared next, as layer lists.
    ASSERT_EQ(tb != nullptr, ta != nullptr) << slot;
    EXPECT_EQ(zeltest::layers(tb), zeltest::layers(ta)) << slot;
  }
}

class ShaderPersistence : public zeltest::ShaderSceneTest,
                          public ::testing::WithParamInterface<SceneEncoding> {};

TEST_P(ShaderPersistence, AFullyEditedInstanceComesBackEqual) {
  ShaderInstance *original = rich_instance();
  ASSERT_NE(original, nullptr);
  // The record is kept as the reference for two checks: the loaded instance must match the
  // original, and saving it again must give this same tree.
  const SaveTree tree = save(original);
  ShaderInstance *loaded = create();
  ASSERT_EQ(load(loaded, tree, GetParam()), nullptr);
  EXPECT_EQ(loaded->version, 130);
  EXPECT_EQ(loaded->reserved[0], original->reserved[0]);
  EXPECT_EQ(loaded->reserved[1], original->reserved[1]);
  expect_same_settings(original, loaded);
  // Saving the loaded instance writes the very same record.
  EXPECT_EQ(save(loaded), tree);
}

TEST_P(ShaderPersistence, AHostUpToVersion6KeepsTexturesOutOfTheParametersData) {
  // The version changes before the handler is activated and before any instance is made here, so
  // creating, saving and loading all run as on a version 6 host.
  refhost::ServiceRegistry::instance().set_host_major(6);
  ASSERT_EQ(activate_handler(), HOST_AFUNC_OK);
  ShaderInstance *original = rich_instance();
  const SaveTree tree = save(original);
  ASSERT_GE(tree.items.size(), 2u);
  EXPECT_EQ(tree.items[1].i4, 6);
  // "Edge reflection" (index 2): the block carries the flag, the image
  // list and then the texture's own data.
  const SaveItem *block = zeltest::find_block(tree, HOST_ID4('Z', 'V', 0, 2));
  ASSERT_NE(block, nullptr);
  // Five is the least that fits this block: the flag, the count 2, two image entries and at least
  // one item of the texture's own data.
  ASSERT_GE(block->items.size(), 5u);
  EXPECT_EQ(block->items[0].i4, 1);
  EXPECT_EQ(block->items[1].i4, 2);
  // The saved instance still has its texture attached afterwards.
  EXPECT_NE(param_texture(original->edge_reflection.handle), nullptr);

  ShaderInstance *loaded = create();
  ASSERT_EQ(load(loaded, tree, GetParam()), nullptr);
  expect_same_settings(original, loaded);
  EXPECT_EQ(save(loaded), tree);
}

// Runs the two TEST_P cases above once per encoding, six runs in all, with the encoding's name as
// the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Encodings, ShaderPersistence,
                         ::testing::Values(SceneEncoding::Tree, SceneEncoding::Binary,
                                           SceneEncoding::Text),
                         [](const auto &info) { return zeltest::scene_encoding_name(info.param); });

using ShaderRecord = zeltest::ShaderSceneTest;

// Positions here are absolute, so inserting or dropping an item near the start of the record
// breaks this test even when save and load still agree with each other.
TEST_F(ShaderRecord, TheRecordBeginsWithVersionHostAndTheSettingsInOrder) {
  ShaderInstance *inst = create();
  inst->color_mode = 1;
  inst->layer_beam_count[5] = 12;
  const SaveTree tree = save(inst);
  ASSERT_GT(tree.items.size(), 30u);
  EXPECT_EQ(tree.items[0].i4, 130);
  EXPECT_EQ(tree.items[1].i4, 11);  // the writing host's major version
  EXPECT_EQ(tree.items[3].i4, 1);   // "Color mode"
  EXPECT_EQ(tree.items[5].i4, 3);   // "Color bands"
  // The layers' integers start at item 8 with three per layer, so the layer at index 5 begins at 8
  // + 5 * 3 = 23.
  EXPECT_EQ(tree.items[8 + 15].i4, 12);  // layer 6's "Number of beam"
  // Six layers without UV names and the normal control's: seven lengths 0.
  for (int k = 28; k < 35; ++k) EXPECT_EQ(tree.items[static_cast<size_t>(k)].i4, 0) << k;
}

TEST_F(ShaderRecord, AnInstanceWithoutTexturesWritesAnImageListOfCountZero) {
  ShaderInstance *inst = create();
  const SaveTree tree = save(inst);
  const SaveItem *list = zeltest::find_block(tree, HOST_ID4('Z', 'V', 'I', 'L'));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text, "ZV_ImageList");
  EXPECT_FALSE(list->leaf);
  // The list block is written even when there is nothing to list, and then holds the count alone.
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0].i4, 0);
  // No volumetric blocks, and every parameter's block says "no texture".
  EXPECT_EQ(zeltest::find_block(tree, HOST_ID4('Z', 'V', 'V', 'C')), nullptr);
  // The identifier bytes 0x07 and 0xE5 give index 7 * 256 + 229 = 2021. Without a texture the
  // block is the flag 0 and nothing more: no image count follows.
  EXPECT_EQ(zeltest::block_ints(tree, HOST_ID4('Z', 'V', 0x07, 0xE5)), std::vector<int32_t>{0});
}

TEST_F(ShaderRecord, ParameterBlocksCarryTheIndexBigEndianInTheirIdentifier) {
  ShaderInstance *inst = create();
  const SaveTree tree = save(inst);
  int blocks = 0;
  for (const SaveItem &item : tree.items) {
    // The upper 16 bits must be the letters Z and V. Volumetric blocks would pass this filter too,
    // but a plain instance writes none, which leaves the image list as the one block to skip.
    if (item.kind != SaveItem::Block || (item.id >> 16) != (('Z' << 8) | 'V')) continue;
    const int index = static_cast<int>(item.id & 0xFFFF);
    if (item.id == HOST_ID4('Z', 'V', 'I', 'L')) continue;
    // The index appears twice, as two bytes in the identifier and as decimal digits in the name,
    // and both must agree.
    EXPECT_EQ(item.text, "ZV_TEX" + std::to_string(index));
    EXPECT_FALSE(item.leaf);
    ++blocks;
  }
  // A parameter without a texture still writes its block, so the number of blocks equals the
  // number of parameters.
  EXPECT_EQ(blocks, kEnvParamCount);
  const SaveItem *last = zeltest::find_block(tree, HOST_ID4('Z', 'V', 0x07, 0xE5));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->text, "ZV_TEX2021");
}

TEST_F(ShaderRecord, ATextureWithAnImagelessSecondLayerListsIdAndZero) {
  ShaderInstance *inst = rich_instance();
  const SaveTree tree = save(inst);
  // Images are stored by their positions in the host's image list.
  const int32_t a = 1, b = 2, c = 3;
  EXPECT_EQ(zeltest::block_ints(tree, HOST_ID4('Z', 'V', 0, 2)),
            (std::vector<int32_t>{1, 2, a, 0}));
  // The image list names each used image once, in the host's order.
  EXPECT_EQ(zeltest::block_ints(tree, HOST_ID4('Z', 'V', 'I', 'L')),
            (std::vector<int32_t>{3, a, b, c}));
  // Volumetric blocks in the order colour, opacity, luminous, diffuse.
  std::vector<uint32_t> volume_order;
  for (const SaveItem &item : tree.items)
    if (item.kind == SaveItem::Block && (item.id >> 8) == ((('Z' << 8) | 'V') << 8 | 'V'))
      volume_order.push_back(item.id);
  EXPECT_EQ(volume_order, (std::vector<uint32_t>{HOST_ID4('Z', 'V', 'V', 'C'), HOST_ID4('Z', 'V', 'V', 'T'),
                                                 HOST_ID4('Z', 'V', 'V', 'L'), HOST_ID4('Z', 'V', 'V', 'D')}));
}

// A 64-bit host whose image identifiers differ only above bit 31: each
// image's record is its number, and loading hands out fresh identifiers.
constexpr uintptr_t kWideImages[2] = {(uintptr_t{1} << 40) | 7u, (uintptr_t{2} << 40) | 7u};
constexpr uintptr_t kLoadedBase = uintptr_t{3} << 40;

HostImageID wide_image(int k) { return reinterpret_cast<HostImageID>(kWideImages[k]); }
HostImageID wide_first() { return wide_image(0); }
HostImageID wide_next(HostImageID e) { return e == wide_image(0) ? wide_image(1) : nullptr; }
HostImageID wide_scene_id(HostImageID e, HostTime) { return e; }
void wide_save(HostImageID e, const HostSaveState *state) {
  const int32_t number = e == wide_image(0) ? 10 : 20;
  state->writeI4(state->writeData, &number, 1);
}
HostImageID wide_load(const HostLoadState *state) {
  int32_t number = 0;
  if (state->readI4(state->readData, &number, 1) != 1) return nullptr;
  return reinterpret_cast<HostImageID>(kLoadedBase + static_cast<uintptr_t>(number));
}

TEST_F(ShaderRecord, ImagesWhoseIdentifiersShareTheirLow32BitsStayApart) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "identifiers are 32 bits wide here";
  HostImageList wide{};
  wide.first = wide_first;
  wide.next = wide_next;
  wide.sceneID = wide_scene_id;
  wide.save = wide_save;
  wide.load = wide_load;
  HostImageList *saved_list = shader_handler_services.image_list;
  shader_handler_services.image_list = &wide;
  ShaderInstance *src = create();
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  const HostTextureFuncs *tf = refhost::texture_funcs();
  vp->setState(src->edge_reflection.handle, HOST_VPSF_TEXTURE);
  HostTextureID texture = vp->getTex(src->edge_reflection.handle);
  for (int k : {1, 0}) {  // the second image first
    HostImageID image = wide_image(k);
    tf->setParam(tf->layerAdd(texture, HOST_TLT_IMAGE), HOST_TXTAG_IMAGE, &image);
  }
  const SaveTree tree = save(src);
  ShaderInstance *loaded = create();
  ASSERT_EQ(load(loaded, tree), nullptr);
  shader_handler_services.image_list = saved_list;
  using Layers = std::vector<std::pair<int, HostImageID>>;
  EXPECT_EQ(zeltest::layers(param_texture(loaded->edge_reflection.handle)),
            (Layers{{HOST_TLT_IMAGE, reinterpret_cast<HostImageID>(kLoadedBase + 20)},
                    {HOST_TLT_IMAGE, reinterpret_cast<HostImageID>(kLoadedBase + 10)}}));
}

// UV-map names of any length the panel can hand over come back whole, in
// every layer and in the normal control, however the scene is encoded.
TEST_P(ShaderPersistence, LongUvMapNamesComeBackWhole) {
  for (size_t length : {size_t{4096}, size_t{4097}, size_t{70000}}) {
    SCOPED_TRACE(length);
    ShaderInstance *original = create();
    const std::string name(length, 'u');
    const std::string other = std::string(length - 1, 'n') + "!";
    ASSERT_EQ(uv_map_name_assign(&original->layer_direction_uv_name[3],
                                 &original->layer_direction_uv_length[3], name.c_str()), 1);
    ASSERT_EQ(uv_map_name_assign(&original->norm_uv_name, &original->norm_uv_length,
                                 other.c_str()), 1);
    ShaderInstance *loaded = create();
    ASSERT_EQ(load(loaded, save(original), GetParam()), nullptr);
    ASSERT_NE(loaded->layer_direction_uv_name[3], nullptr);
    EXPECT_EQ(loaded->layer_direction_uv_name[3], name);
    EXPECT_EQ(loaded->layer_direction_uv_length[3], static_cast<int32_t>(length));
    ASSERT_NE(loaded->norm_uv_name, nullptr);
    EXPECT_EQ(loaded->norm_uv_name, other);
    destroy(original);
    destroy(loaded);
  }
}

TEST(UvMapName, ANameLongerThanTheShaderKeepsIsRefusedAndNoneIsStored) {
  char *name = nullptr;
  int32_t length = 0;
  ASSERT_EQ(uv_map_name_assign(&name, &length, "short"), 1);
  const std::string longest(static_cast<size_t>(kUvMapNameMax), 'x');
  EXPECT_EQ(uv_map_name_assign(&name, &length, longest.c_str()), 1);
  EXPECT_EQ(length, kUvMapNameMax);
  const std::string too_long = longest + "x";
  EXPECT_EQ(uv_map_name_assign(&name, &length, too_long.c_str()), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(ShaderRecord, SaveWritesNoLengthForAMissingNameAndNormalisesIt) {
  ShaderInstance *inst = create();
  inst->layer_direction_uv_length[1] = 9;  // a length without a name
  const SaveTree tree = save(inst);
  // Layer 0 has no name and so takes only item 28, which puts layer 1's length at item 29. Writing
  // the 9 would promise a string that does not follow, and load reports such a record as damaged.
  EXPECT_EQ(tree.items[29].i4, 0);
  // Save also corrects the instance it writes, so the stale length does not survive in memory.
  EXPECT_EQ(inst->layer_direction_uv_length[1], 0);
}

TEST_F(ShaderRecord, LoadedTexturesBelongToTheLoadingInstance) {
  ShaderInstance *original = rich_instance();
  const SaveTree tree = save(original);
  ShaderInstance *loaded = create();
  ASSERT_EQ(load(loaded, tree), nullptr);
  const HostTextureFuncs *tf = refhost::texture_funcs();
  HostTextureID edge = param_texture(loaded->edge_reflection.handle);
  ASSERT_NE(edge, nullptr);
  // The context must be the loading instance's own input set. A texture still tied to the
  // original's set would refer to an instance that may be destroyed first.
  EXPECT_EQ(tf->texContext(edge), loaded->surface_input_sets[0]);
  for (int slot = 0; slot < kVolumeTextureSlots; ++slot) {
    HostTextureID t = loaded->*kVolumeSlotFields[slot].texture;
    ASSERT_NE(t, nullptr);
    // A fresh texture is required; sharing the original's would give one texture two owners.
    EXPECT_NE(t, original->*kVolumeSlotFields[slot].texture);
    // The slot's table entry says which of the volume input sets applies, so the slot number
    // itself is not used as the index.
    EXPECT_EQ(tf->texContext(t), loaded->volume_input_sets[kVolumeSlotInfo[slot].input_set]);
    auto *box = static_cast<VolumeBoundingBox *>(tf->userData(t));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->box[0], -0.5);  // no object: the unit cube
  }
}

TEST_F(ShaderRecord, LoadingIntoAnInstanceWithVolumetricTexturesReplacesThem) {
  ShaderInstance *original = rich_instance();
  const SaveTree tree = save(original);
  ShaderInstance *target = rich_instance();
  ASSERT_EQ(load(target, tree), nullptr);
  // Counted after a first load, so that both counts are taken with the target holding the same
  // loaded textures. If a load left the former ones alive, the second count would be higher.
  const int textures = refhost::texture_live_count();
  ASSERT_EQ(load(target, tree), nullptr);
  EXPECT_EQ(refhost::texture_live_count(), textures);  // the former ones are gone
  expect_same_settings(original, target);
}

// Parameter loads and saves that note the panel instance they see.
struct PanelProbe {
  // The host's function table holds plain function pointers, so the probes are static and keep
  // their state in static members.
  static HostError load(HostVParmID parm, const HostLoadState *state) {
    seen.push_back(shader_panel_state.instance);
    return real->load(parm, state);
  }
  static HostError save(HostVParmID parm, const HostSaveState *state) {
    seen.push_back(shader_panel_state.instance);
    return real->save(parm, state);
  }
  // Filled by both load and save, so the test clears it between the two phases.
  static inline std::vector<ShaderInstance *> seen;
  // Must be set before the probes are installed, because both forward their calls through it.
  static inline const HostVParmFuncs *real = nullptr;
};

// The panel instance during load and save: texture callbacks raised by the
// host resolve to the instance at hand, and the former one comes back.
TEST_F(ShaderRecord, LoadAndSaveMarkTheInstanceAsPanelInstanceWhileTheyRun) {
  ShaderInstance *original = rich_instance();
  // Saved before the probes go in, so this call leaves no entries in the log.
  const SaveTree tree = save(original);
  ShaderInstance *shown = create();
  ShaderInstance *loaded = create();
  // A third instance, neither loaded nor saved, so that a forgotten mark and a missing restore
  // both show up.
  shader_panel_state.instance = shown;

  PanelProbe::real = refhost::vparm_funcs();
  // A copy of the real table with two entries replaced; the other functions stay the host's.
  HostVParmFuncs probing = *PanelProbe::real;
  probing.load = PanelProbe::load;
  probing.save = PanelProbe::save;
  shader_handler_services.vparm_funcs = &probing;
  PanelProbe::seen.clear();
  const HostError error = load(loaded, tree);
  // Copied out, because the save phase reuses the same log.
  const std::vector<ShaderInstance *> seen_loading = PanelProbe::seen;
  PanelProbe::seen.clear();
  refhost::SaveWriter writer;
  const HostError save_error = inst_funcs_.save(original, writer.state());
  // Put back before the first ASSERT: a failing one leaves the test at once, and the services
  // would then point at a table on a stack frame that is gone.
  shader_handler_services.vparm_funcs = const_cast<HostVParmFuncs *>(PanelProbe::real);

  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(save_error, nullptr);
  // One call per parameter is expected. Without this count an empty log would pass the loop below.
  ASSERT_EQ(seen_loading.size(), static_cast<size_t>(kEnvParamCount));
  for (ShaderInstance *seen : seen_loading) EXPECT_EQ(seen, loaded);
  ASSERT_EQ(PanelProbe::seen.size(), static_cast<size_t>(kEnvParamCount));
  for (ShaderInstance *seen : PanelProbe::seen) EXPECT_EQ(seen, original);
  EXPECT_EQ(shader_panel_state.instance, shown);
}

TEST_F(ShaderRecord, AParameterLoadErrorStopsTheLoadWithItsText) {
  ShaderInstance *original = create();
  SaveTree tree = save(original);
  // The first parameter record follows the image list: damage its version.
  size_t k = 0;
  while (k < tree.items.size() && tree.items[k].id != HOST_ID4('Z', 'V', 'I', 'L')) ++k;
  // Ensures that the list was found and that an item follows it before that item is changed.
  ASSERT_LT(k + 1, tree.items.size());
  tree.items[k + 1].i4 = 99;
  ShaderInstance *loaded = create();
  const HostError error = load(loaded, tree);
  // EXPECT_STRNE also passes for a null pointer against a string, so a load that wrongly succeeded
  // has to be caught here first.
  ASSERT_NE(error, nullptr);
  EXPECT_STRNE(error, SHADER_ERROR_DAMAGED);  // the host's own text
}

TEST_F(ShaderRecord, WithoutTheParameterServiceTheSettingsAndVolumesStillLoad) {
  ShaderInstance *original = rich_instance();
  const SaveTree tree = save(original);
  ShaderInstance *loaded = create();
  HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  // Null only for the duration of the load. The pointer is restored before the checks, so a failed
  // one cannot leave later code without the service.
  shader_handler_services.vparm_funcs = nullptr;
  const HostError error = load(loaded, tree);
  shader_handler_services.vparm_funcs = vp;
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(loaded->caustics_quality, original->caustics_quality);
  // The volumetric blocks come after the parameter records, so these textures match only if load
  // gets past records it has no service to read.
  for (int slot = 0; slot < kVolumeTextureSlots; ++slot)
    EXPECT_EQ(layers(loaded->*kVolumeSlotFields[slot].texture),
              layers(original->*kVolumeSlotFields[slot].texture));
}

}  // namespace
