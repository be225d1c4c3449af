// Records of older format versions, written item by item as their writers
// did (tests/support/shader_old_writer), load with the stored values where
// the version held them and with the fallback values where it did not.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/shader_persistence.h"
#include "tests/support/shader_old_writer.h"
#include "tests/support/shader_scene_fixture.h"

namespace {

using zeltest::OldRecord;
using zeltest::SceneEncoding;

// A plain setting: the version that brought it, its stored value and what
// load gives it before that version.
struct PlainExpectation {
  // Shown when a row fails. For the two rows with a null field it also decides which reserved slot
  // plain_value reads, so their wording matters.
  const char *name;
  // Null for the two reserved values, because a pointer to member cannot name one element of an
  // array member.
  int32_t ShaderInstance::*field;
  // The first version that stores the setting. A record of exactly this version is expected to
  // give the stored value, not the fallback.
  int since;
  std::function<int32_t(const OldRecord &)> stored;
  int32_t before;
};

// The expected values are read from the record through the lambdas, so a change to the sample
// record carries over to them. The exception is the 3 given for collection_mode before 126, which
// holds only while the sample's two switches are both 1.
const std::vector<PlainExpectation> &plain_expectations() {
  static const std::vector<PlainExpectation> table = {
      {"color_mode", &ShaderInstance::color_mode, 100, [](const OldRecord &r) { return r.color_mode; }, 0},
      {"surface_side", &ShaderInstance::surface_side, 100, [](const OldRecord &r) { return r.surface_side; }, 0},
      {"color_bands", &ShaderInstance::color_bands, 100, [](const OldRecord &r) { return r.color_bands; }, 0},
      {"caustics_type", &ShaderInstance::caustics_type, 100, [](const OldRecord &r) { return r.caustics_type; }, 0},
      {"caustics_quality", &ShaderInstance::caustics_quality, 100, [](const OldRecord &r) { return r.caustics_quality; }, 0},
      {"spare_setting", &ShaderInstance::spare_setting, 100, [](const OldRecord &r) { return r.spare_setting; }, 0},
      {"diffuse_mode", &ShaderInstance::diffuse_mode, 100, [](const OldRecord &r) { return r.diffuse_mode; }, 0},
      {"inside_type", &ShaderInstance::inside_type, 100, [](const OldRecord &r) { return r.inside_type; }, 0},
      {"inside_quality", &ShaderInstance::inside_quality, 100, [](const OldRecord &r) { return r.inside_quality; }, 0},
      {"soft_reflection_type", &ShaderInstance::soft_reflection_type, 100, [](const OldRecord &r) { return r.soft_reflection_type; }, 0},
      {"soft_reflection_quality", &ShaderInstance::soft_reflection_quality, 100, [](const OldRecord &r) { return r.soft_reflection_quality; }, 0},
      {"soft_refraction_type", &ShaderInstance::soft_refraction_type, 100, [](const OldRecord &r) { return r.soft_refraction_type; }, 0},
      {"soft_refraction_quality", &ShaderInstance::soft_refraction_quality, 100, [](const OldRecord &r) { return r.soft_refraction_quality; }, 0},
      {"radiosity_type", &ShaderInstance::radiosity_type, 100, [](const OldRecord &r) { return r.radiosity_type; }, 0},
      {"radiosity_quality", &ShaderInstance::radiosity_quality, 100, [](const OldRecord &r) { return r.radiosity_quality; }, 0},
      // Before 126 two switches (1, 1): "Course fitting AGC".
      {"collection_mode", &ShaderInstance::collection_mode, 126, [](const OldRecord &r) { return r.collection_mode; }, 3},
      {"caustics_sss", &ShaderInstance::caustics_sss, 100, [](const OldRecord &r) { return r.caustics_sss; }, 0},
      {"radiosity_sss", &ShaderInstance::radiosity_sss, 100, [](const OldRecord &r) { return r.radiosity_sss; }, 0},
      {"dispersion_shading", &ShaderInstance::dispersion_shading, 105, [](const OldRecord &r) { return r.dispersion_shading; }, 0},
      {"preview_background", &ShaderInstance::preview_background, 107, [](const OldRecord &r) { return r.preview_background; }, 2},
      {"interaction_mode", &ShaderInstance::interaction_mode, 108, [](const OldRecord &r) { return r.interaction_mode; }, 0},
      {"reserved 1", nullptr, 110, [](const OldRecord &r) { return r.reserved[0]; }, 0},
      {"reserved 2", nullptr, 110, [](const OldRecord &r) { return r.reserved[1]; }, 0},
      {"current_layer", &ShaderInstance::current_layer, 113, [](const OldRecord &r) { return r.current_layer; }, 0},
      {"use_color_texture", &ShaderInstance::use_color_texture, 115, [](const OldRecord &r) { return r.use_texture[0]; }, 0},
      {"use_opacity_texture", &ShaderInstance::use_opacity_texture, 115, [](const OldRecord &r) { return r.use_texture[1]; }, 0},
      {"use_luminous_texture", &ShaderInstance::use_luminous_texture, 115, [](const OldRecord &r) { return r.use_texture[2]; }, 0},
      {"use_diffuse_texture", &ShaderInstance::use_diffuse_texture, 115, [](const OldRecord &r) { return r.use_texture[3]; }, 0},
      {"volume_quality", &ShaderInstance::volume_quality, 115, [](const OldRecord &r) { return r.volume_quality; }, 4},
      {"self_shadow", &ShaderInstance::self_shadow, 115, [](const OldRecord &r) { return r.self_shadow; }, 0},
      {"volumetric_shadow", &ShaderInstance::volumetric_shadow, 115, [](const OldRecord &r) { return r.volumetric_shadow; }, 0},
      {"disable_auto_indirect", &ShaderInstance::disable_auto_indirect, 115, [](const OldRecord &r) { return r.disable_auto_indirect; }, 1},
      {"reflection_link_gloss", &ShaderInstance::reflection_link_gloss, 116, [](const OldRecord &r) { return r.link_gloss[0]; }, 1},
      {"refraction_link_gloss", &ShaderInstance::refraction_link_gloss, 116, [](const OldRecord &r) { return r.link_gloss[1]; }, 1},
      {"prohibit_open_surfaces", &ShaderInstance::prohibit_open_surfaces, 117, [](const OldRecord &r) { return r.prohibit_open_surfaces; }, 1},
      {"specular_calculate", &ShaderInstance::specular_calculate, 118, [](const OldRecord &r) { return r.specular_calculate; }, 1},
      {"shading_noise_reduction", &ShaderInstance::shading_noise_reduction, 119, [](const OldRecord &r) { return r.shading_noise_reduction; }, 1},
      {"receive_object_light", &ShaderInstance::receive_object_light, 121, [](const OldRecord &r) { return r.receive[0]; }, 1},
      {"receive_vertex_light", &ShaderInstance::receive_vertex_light, 121, [](const OldRecord &r) { return r.receive[1]; }, 1},
      {"receive_particle_light", &ShaderInstance::receive_particle_light, 121, [](const OldRecord &r) { return r.receive[2]; }, 1},
  };
  return table;
}

// Reads the loaded setting of one row. Rows without a member pointer are told apart by name, and
// any such name other than "reserved 1" ends at the second slot, so a further row with a null
// field needs its own branch here.
int32_t plain_value(const ShaderInstance *inst, const PlainExpectation &e) {
  if (e.field) return inst->*e.field;
  return std::string(e.name) == "reserved 1" ? inst->reserved[0] : inst->reserved[1];
}

// What a parameter holds after loading a record of `version`: the stored
// value, its fallback value, or (the direction deltas of layers a record
// before 113 did not have) the value the instance had.
std::array<double, 3> expected_param(int index, int version, const EnvParamRef &ref) {
  // The sample value depends on the index alone. The version decides only whether that value or a
  // fallback is expected.
  const std::array<double, 3> stored = zeltest::old_record_value(index);
  // Fills the first component. The two zeros are padding that the test does not compare, since it
  // checks one component of anything that is not a colour.
  auto scalar = [](double v) { return std::array<double, 3>{v, 0.0, 0.0}; };
  const std::array<double, 3> white = {1.0, 1.0, 1.0};
  // Indexes 100 to 699 belong to the specular layers: the hundreds give the layer, counted from 1,
  // and the remainder gives the setting. Index 213 is setting 13 of layer 2.
  if (index >= 100 && index < 700) {
    const int layer = index / 100, k = index % 100;
    // Records before 113 held the first layer only, so the later layers get fixed values. With
    // version 112, index 308 gives white and index 309 gives 1.
    if (layer >= 2 && version < 113) {
      switch (k) {
        case 1: return scalar(0.5);
        case 8: return white;
        case 9: return scalar(1.0);
        case 13:
        case 14: {
          // The instance was newly created before the load, so the value it had is the parameter's
          // default. Asking env_param_default for it keeps the expectation right if that default
          // changes.
          std::array<double, 3> d{};
          env_param_default(ref.desc, ref.layer, d.data());
          return d;
        }
        default: return scalar(0.0);
      }
    }
    // Only layer 1 can reach this line with a version below 113. Its fallbacks differ from those
    // of the later layers in setting 10: index 110 is expected to be 1, while index 210 got 0
    // above.
    if (k >= 8 && k <= 11 && version < 113) return k == 8 ? white : scalar(k == 11 ? 0.0 : 1.0);
    // This setting came later than the others of a layer, so versions 113 to 117 hold six layers
    // but still lack it in each of them.
    if (k == 12 && version < 118) return scalar(0.0);
    return stored;  // deltas: in place from 124, after index 2002 before
  }
  // The settings outside the layers. The indexes named here came after version 100, and the rest
  // are expected as stored in whichever version is loaded.
  switch (index) {
    case 2017: return version >= 105 ? stored : white;
    // Before 117 the fallback is no constant but the negative of the stored value at index 2000. A
    // stored 0.4 there would be expected as -0.4 here.
    case 2018: return version >= 117 ? stored : scalar(-zeltest::old_record_value(2000)[0]);
    case 2019: return version >= 120 ? stored : scalar(1.0);
    case 2020: return version >= 126 ? stored : scalar(1.0);
    case 2021: return version >= 128 ? stored : scalar(1.0);
    default: return stored;
  }
}

// The test parameter is the format version the record is written in.
class OldVersions : public zeltest::ShaderSceneTest,
                    public ::testing::WithParamInterface<int> {};

// Writes the sample record in the format of one version, loads it in both scene encodings and
// compares the plain settings, layer arrays, map names, error limits and parameters with what that
// version could hold.
TEST_P(OldVersions, LoadWithTheStoredAndTheFallbackValues) {
  const int version = GetParam();
  const OldRecord record = zeltest::old_record_sample();
  const refhost::SaveTree tree = zeltest::old_record_write(record, version);
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  // The same tree is loaded once per encoding, each time into an instance of its own, so values
  // left by the binary pass cannot hide a setting that the text pass failed to load.
  for (SceneEncoding encoding : {SceneEncoding::Binary, SceneEncoding::Text}) {
    SCOPED_TRACE(zeltest::scene_encoding_name(encoding));
    ShaderInstance *inst = create();
    // Load returns null on success and an error text otherwise. After a failed load the
    // comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(load(inst, tree, encoding), nullptr);
    // After loading, the instance carries the current version whatever the record said: a record
    // of version 100 also ends at 130.
    EXPECT_EQ(inst->version, 130);

    // A record of 107 must give the stored preview_background, one of 105 the fallback 2.
    for (const PlainExpectation &e : plain_expectations())
      EXPECT_EQ(plain_value(inst, e), version >= e.since ? e.stored(record) : e.before) << e.name;

    for (int l = 0; l < kSpecularLayers; ++l) {
      // The first layer's settings are in the record from 100 on, those of the other layers from
      // 113 on.
      const bool held = l == 0 || version >= 113;
      EXPECT_EQ(inst->layer_beam_count[l], held ? record.beam_count[l] : 6) << l;
      EXPECT_EQ(inst->layer_specular_mode[l], held ? record.specular_mode[l] : 0) << l;
      EXPECT_EQ(inst->layer_angle_control[l], held ? record.angle_control[l] : 0) << l;
      // A layer that the record lacks takes the same path as one stored without a name.
      const std::string name = held ? record.direction_uv[l] : "";
      if (name.empty()) {
        // Without a name the pointer must be null, not point to an empty text, and the length must
        // agree with it.
        EXPECT_EQ(inst->layer_direction_uv_name[l], nullptr) << l;
        EXPECT_EQ(inst->layer_direction_uv_length[l], 0) << l;
      } else {
        // The next line compares the text behind the pointer, so a null pointer has to end the
        // test first.
        ASSERT_NE(inst->layer_direction_uv_name[l], nullptr) << l;
        EXPECT_EQ(inst->layer_direction_uv_name[l], name);
        // The stored length counts the characters without the terminating zero.
        EXPECT_EQ(inst->layer_direction_uv_length[l], static_cast<int32_t>(name.size()));
      }
    }
    ASSERT_NE(inst->norm_uv_name, nullptr);
    EXPECT_EQ(std::string(inst->norm_uv_name), record.norm_uv);

    // Position errors sit at even places and fall back to 0, bearing errors at odd places and fall
    // back to 0.2.
    const double errors_before[8] = {0, 0.2, 0, 0.2, 0, 0.2, 0, 0.2};
    // These pointers must stay in the order of OldRecord's errors array, because one k indexes
    // this list, the stored values and the fallbacks.
    const double *errors[8] = {&inst->radiosity_position_error, &inst->radiosity_bearing_error,
                               &inst->sss_position_error, &inst->sss_bearing_error,
                               &inst->caustics_position_error, &inst->caustics_bearing_error,
                               &inst->extra_light_position_error, &inst->extra_light_bearing_error};
    for (int k = 0; k < 8; ++k) {
      // The first six limits came with 109, the extra light pair with 122. Version 110 therefore
      // gives six stored values, then 0 and 0.2.
      const int since = k < 6 ? 109 : 122;
      EXPECT_EQ(*errors[k], version >= since ? record.errors[k] : errors_before[k]) << k;
    }

    EnvParamRef order[kEnvParamCount];
    env_param_record_order(order);
    for (const EnvParamRef &ref : order) {
      // The persist index links a parameter and its layer to the sample value the old writer
      // stored for it.
      const int index = env_param_persist_index(ref.desc, ref.layer);
      const std::array<double, 3> want = expected_param(index, version, ref);
      const double *value = env_param_value(inst, ref.desc, ref.layer);
      double host[3] = {0, 0, 0};
      // The value is checked in two places, the instance's own copy and the host's parameter.
      // Render preparation evaluates the host parameter again, so a load that set only the copy
      // would lose the value at the first frame.
      vp->getVal(*env_param_handle(inst, ref.desc, ref.layer), 0.0, nullptr, host);
      // Scalars are compared in their first component only, colours in three.
      const int components = ref.desc->kind == ENV_COLOR ? 3 : 1;
      for (int i = 0; i < components; ++i) {
        EXPECT_EQ(value[i], want[static_cast<size_t>(i)]) << "index " << index;
        EXPECT_EQ(host[i], want[static_cast<size_t>(i)]) << "host value, index " << index;
      }
    }
  }
}

// Each version that the expectations above compare with is listed, and the entry before it lies
// below that step, so both sides of each change are run. A new format version with a new fallback
// has to be added here, or its step stays untested.
INSTANTIATE_TEST_SUITE_P(Versions, OldVersions,
                         ::testing::Values(100, 105, 107, 108, 109, 110, 112, 113, 115, 116, 117,
                                           118, 119, 120, 121, 122, 124, 125, 126, 128, 130),
                         [](const auto &info) { return "V" + std::to_string(info.param); });

using OldExamples = zeltest::ShaderSceneTest;

// Version 112 is the last one with a single layer. The first layer's gain falls back to 1 and that
// of the others to 0, which tells the stored layer from those filled in.
TEST_F(OldExamples, Version112GivesFiveQuietLayersAfterTheStoredFirst) {
  const OldRecord record = zeltest::old_record_sample();
  ShaderInstance *inst = create();
  ASSERT_EQ(load(inst, zeltest::old_record_write(record, 112)), nullptr);
  EXPECT_EQ(inst->layer_beam_count[0], record.beam_count[0]);
  // Arrays count layers from 0 while persist indexes count them from 1, so element 0 here is index
  // 100.
  EXPECT_EQ(inst->layer_model.value[0][0], zeltest::old_record_value(100)[0]);
  EXPECT_EQ(inst->layer_gain.value[0][0], 1.0);
  for (int l = 1; l < kSpecularLayers; ++l) {
    EXPECT_EQ(inst->layer_beam_count[l], 6);
    EXPECT_EQ(inst->layer_gain.value[l][0], 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inst->layer_light_filter.value[l][i], 1.0);
  }
}

// Version 125 is the last to store the switches. The mode is twice the first plus the second, so 1
// and 0 give 2.
TEST_F(OldExamples, Version125StoresCollectionModeAsTwoSwitches) {
  OldRecord record = zeltest::old_record_sample();
  // Each row holds the first switch, the second switch and the mode expected from them.
  const int32_t cases[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}};
  for (const auto &c : cases) {
    record.collection_switches[0] = c[0];
    record.collection_switches[1] = c[1];
    // Each case loads into its own instance, so the mode of the case before cannot pass for the
    // loaded one.
    ShaderInstance *inst = create();
    ASSERT_EQ(load(inst, zeltest::old_record_write(record, 125)), nullptr);
    EXPECT_EQ(inst->collection_mode, c[2]) << c[0] << "," << c[1];
    destroy(inst);
  }
}

// Version 116 is the last without a stored translucency range. Load has to derive it from the
// diffuse range, which the same record does hold.
TEST_F(OldExamples, Version116TranslucencyRangeMirrorsDiffuseRange) {
  const OldRecord record = zeltest::old_record_sample();
  ShaderInstance *inst = create();
  ASSERT_EQ(load(inst, zeltest::old_record_write(record, 116)), nullptr);
  EXPECT_EQ(inst->diffuse_range.value[0], zeltest::old_record_value(2000)[0]);
  EXPECT_EQ(inst->translucency_range.value[0], -inst->diffuse_range.value[0]);
}

// Images of the old session: a layer whose listed identifier is in the
// image list gets the image loaded for it, one whose identifier is not
// keeps the image its texture data named.
TEST_F(OldExamples, Version125RemapsTextureImagesThroughTheImageList) {
  // 125 is the first version with an image list. 128 shows that a later format is remapped in the
  // same way.
  for (int version : {125, 128}) {
    OldRecord record = zeltest::old_record_sample();
    // Each pair gives an identifier of the old session and the image that was loaded for it. 78 is
    // left out on purpose, so layers listing it find no match.
    record.images = {{77, image_b_}, {79, image_c_}};
    // The first list holds the images named by the texture data, the second the identifiers listed
    // for the same layers. Layer one has 77 and must change to image_b_, layer two has 78 and must
    // keep image_a_.
    record.textures[2] = {{image_a_, image_a_}, {77, 78}};     // "Edge reflection"
    record.volumes[0] = {{image_a_, image_a_}, {79, 78}};      // colour
    record.volumes[3] = {{image_c_}, {77}};                    // diffuse
    ShaderInstance *inst = create();
    ASSERT_EQ(load(inst, zeltest::old_record_write(record, version)), nullptr) << version;
    using Layers = std::vector<std::pair<int, HostImageID>>;
    EXPECT_EQ(zeltest::layers(zeltest::param_texture(inst->edge_reflection.handle)),
              (Layers{{HOST_TLT_IMAGE, image_b_}, {HOST_TLT_IMAGE, image_a_}}));
    EXPECT_EQ(zeltest::layers(inst->volume_color_texture),
              (Layers{{HOST_TLT_IMAGE, image_c_}, {HOST_TLT_IMAGE, image_a_}}));
    EXPECT_EQ(zeltest::layers(inst->volume_diffuse_texture), (Layers{{HOST_TLT_IMAGE, image_b_}}));
    // Blocks that the record left without a texture must not create one.
    EXPECT_EQ(inst->volume_opacity_texture, nullptr);
    EXPECT_EQ(inst->volume_luminous_texture, nullptr);
    destroy(inst);
  }
}

// Before 125 there is no image list: textures keep the images their data
// names, and volumetric blocks hold only the texture data.
TEST_F(OldExamples, Version124TexturesKeepTheirOwnImages) {
  OldRecord record = zeltest::old_record_sample();
  // The list of identifiers is empty because a record of 124 has no place for it.
  record.textures[2] = {{image_a_}, {}};
  record.volumes[1] = {{image_c_}, {}};
  ShaderInstance *inst = create();
  ASSERT_EQ(load(inst, zeltest::old_record_write(record, 124)), nullptr);
  using Layers = std::vector<std::pair<int, HostImageID>>;
  EXPECT_EQ(zeltest::layers(zeltest::param_texture(inst->edge_reflection.handle)),
            (Layers{{HOST_TLT_IMAGE, image_a_}}));
  EXPECT_EQ(zeltest::layers(inst->volume_opacity_texture), (Layers{{HOST_TLT_IMAGE, image_c_}}));
}

// A host up to 6 wrote the texture into the parameter's block.
TEST_F(OldExamples, AnOldHostsParameterTexturesComeFromTheirBlocks) {
  // 124 lies before the image list, 125 and 130 after it. This shows that textures read from the
  // parameter blocks are remapped as well.
  for (int version : {124, 125, 130}) {
    OldRecord record = zeltest::old_record_sample();
    record.host_major = 6;
    record.images = {{5, image_c_}};
    // From 125 on, identifier 5 turns the first layer into image_c_, while 6 is not in the list
    // and the second layer keeps image_b_. In 124 both layers keep what their data names.
    record.textures[2] = {{image_a_, image_b_}, {5, 6}};
    ShaderInstance *inst = create();
    ASSERT_EQ(load(inst, zeltest::old_record_write(record, version)), nullptr) << version;
    using Layers = std::vector<std::pair<int, HostImageID>>;
    const Layers want = version >= 125 ? Layers{{HOST_TLT_IMAGE, image_c_}, {HOST_TLT_IMAGE, image_b_}}
                                       : Layers{{HOST_TLT_IMAGE, image_a_}, {HOST_TLT_IMAGE, image_b_}};
    EXPECT_EQ(zeltest::layers(zeltest::param_texture(inst->edge_reflection.handle)), want)
        << version;
    // The value stored with a textured parameter must still arrive, so reading the texture out of
    // the block may not disturb it.
    EXPECT_EQ(inst->edge_reflection.value[0], zeltest::old_record_value(2)[0]);
    // A parameter without a texture in the record stays without one. The texture of one block must
    // not end up at another parameter.
    EXPECT_EQ(zeltest::param_texture(inst->edge_opaque.handle), nullptr);
    destroy(inst);
  }
}

TEST_F(OldExamples, AVersionAbove130IsRefusedAndNothingElseIsRead) {
  ShaderInstance *inst = create();
  inst->color_bands = 4;
  // The record is a complete and valid one of 130 and only its version item is raised, so the
  // refusal can have no other cause.
  refhost::SaveTree tree = zeltest::old_record_write(zeltest::old_record_sample(), 130);
  tree.items[0].i4 = 131;
  EXPECT_STREQ(load(inst, tree), SHADER_ERROR_VERSION);
  // The second load pins the literal text, so changing the constant does not go unnoticed.
  EXPECT_STREQ(load(inst, tree), "Version number error!!");
  // The refused number stays in the instance, while the settings keep what they had.
  EXPECT_EQ(inst->version, 131);
  EXPECT_EQ(inst->color_bands, 4);
  // The next good load sets the version back.
  ASSERT_EQ(load(inst, zeltest::old_record_write(zeltest::old_record_sample(), 130)), nullptr);
  EXPECT_EQ(inst->version, 130);
}

// A number below 100 is no error, unlike one above 130: load returns null and leaves the settings
// alone.
TEST_F(OldExamples, AVersionBelow100ReadsNothingAndKeepsTheSettings) {
  ShaderInstance *inst = create();
  inst->color_bands = 4;
  refhost::SaveTree tree;
  tree.items.push_back(refhost::SaveItem::make_i4(99));
  // An item after the version gives load something it could wrongly take for a setting.
  tree.items.push_back(refhost::SaveItem::make_i4(1));
  EXPECT_EQ(load(inst, tree), nullptr);
  EXPECT_EQ(inst->color_bands, 4);
}

}  // namespace
