// Every default of a new instance, read from the record by field name (not
// through the parameter table, so that a wrong table row shows up here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "host/channel_funcs.h"
#include "host/service_names.h"
#include "refhost/anim/vparm.h"
#include "refhost/services/service_registry.h"
#include "shader/settings/env_param_table.h"
#include "shader/core/shader_instance.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;
constexpr double kPi = 3.14159265358979323846;
// Angle settings are stored in radians, so the table writes them as degrees times this factor: 30
// * kDeg is about 0.5236.
constexpr double kDeg = kPi / 180.0;

class ShaderDefaults : public VireonHost {};

// One expected value. Because the reader returns a double, integer and floating-point settings can
// share a single table and a single comparison.
struct PlainDefault {
  // Printed when a check fails and compared with nothing, so its spelling has no effect on the
  // result.
  const char *label;
  std::function<double(const ShaderInstance &)> read;
  double expected;
};

// Each row names its field directly in the lambda. Adding a setting to the instance does not add
// it here; a new one needs a row of its own.
const PlainDefault kPlainDefaults[] = {
    {"version", [](auto &i) { return i.version; }, 130},
    {"Color mode", [](auto &i) { return i.color_mode; }, 0},
    {"Surface(Camera) side", [](auto &i) { return i.surface_side; }, 3},
    {"Color bands", [](auto &i) { return i.color_bands; }, 3},
    {"Caustics type", [](auto &i) { return i.caustics_type; }, 1},
    {"Caustics quality", [](auto &i) { return i.caustics_quality; }, 0},
    {"Caustics/SSS uses this", [](auto &i) { return i.caustics_sss; }, 0},
    {"Dispersion shading", [](auto &i) { return i.dispersion_shading; }, 0},
    {"Radiosity type", [](auto &i) { return i.radiosity_type; }, 3},
    {"Radiosity quality", [](auto &i) { return i.radiosity_quality; }, 0},
    {"Radiosity/SSS uses this", [](auto &i) { return i.radiosity_sss; }, 0},
    {"Interaction mode", [](auto &i) { return i.interaction_mode; }, 2},
    {"Specular calculate", [](auto &i) { return i.specular_calculate; }, 0},
    {"current layer", [](auto &i) { return i.current_layer; }, 0},
    {"spare setting", [](auto &i) { return i.spare_setting; }, 0},
    {"Diffuse mode", [](auto &i) { return i.diffuse_mode; }, 0},
    {"norm UV length", [](auto &i) { return i.norm_uv_length; }, 0},
    {"Inside diffuse type", [](auto &i) { return i.inside_type; }, 1},
    {"Inside diffuse quality", [](auto &i) { return i.inside_quality; }, 0},
    {"Collection mode", [](auto &i) { return i.collection_mode; }, 0},
    {"Soft reflection type", [](auto &i) { return i.soft_reflection_type; }, 1},
    {"Soft reflection quality", [](auto &i) { return i.soft_reflection_quality; }, 0},
    {"Soft refraction type", [](auto &i) { return i.soft_refraction_type; }, 1},
    {"Soft refraction quality", [](auto &i) { return i.soft_refraction_quality; }, 0},
    {"Radiosity position error", [](auto &i) { return i.radiosity_position_error; }, 0},
    {"Radiosity bearing error", [](auto &i) { return i.radiosity_bearing_error; }, 0.2},
    {"SSS position error", [](auto &i) { return i.sss_position_error; }, 0},
    {"SSS bearing error", [](auto &i) { return i.sss_bearing_error; }, 0.2},
    {"Caustics position error", [](auto &i) { return i.caustics_position_error; }, 0},
    {"Caustics bearing error", [](auto &i) { return i.caustics_bearing_error; }, 0.2},
    {"Extra_light position error", [](auto &i) { return i.extra_light_position_error; }, 0},
    {"Extra_light bearing error", [](auto &i) { return i.extra_light_bearing_error; }, 0.2},
    {"Preview background", [](auto &i) { return i.preview_background; }, 2},
    {"Use color texture", [](auto &i) { return i.use_color_texture; }, 0},
    {"Use opacity texture", [](auto &i) { return i.use_opacity_texture; }, 0},
    {"Use luminous texture", [](auto &i) { return i.use_luminous_texture; }, 0},
    {"Use diffuse texture", [](auto &i) { return i.use_diffuse_texture; }, 0},
    {"Volumetric Quality", [](auto &i) { return i.volume_quality; }, 4},
    {"Self shadow", [](auto &i) { return i.self_shadow; }, 0},
    {"Volumetric shadow", [](auto &i) { return i.volumetric_shadow; }, 0},
    {"Disable auto indirect", [](auto &i) { return i.disable_auto_indirect; }, 1},
    {"reflection Link to glossiness", [](auto &i) { return i.reflection_link_gloss; }, 1},
    {"refraction Link to glossiness", [](auto &i) { return i.refraction_link_gloss; }, 1},
    {"Prohibit open surfaces", [](auto &i) { return i.prohibit_open_surfaces; }, 1},
    {"Shading noise reduction", [](auto &i) { return i.shading_noise_reduction; }, 1},
    {"Recive Object light", [](auto &i) { return i.receive_object_light; }, 1},
    {"Recive Vertex light", [](auto &i) { return i.receive_vertex_light; }, 1},
    {"Recive Particle light", [](auto &i) { return i.receive_particle_light; }, 1},
};

TEST_F(ShaderDefaults, PlainSettings) {
  ShaderInstance *inst = create();
  ASSERT_NE(inst, nullptr);
  for (const PlainDefault &d : kPlainDefaults) EXPECT_DOUBLE_EQ(d.read(*inst), d.expected) << d.label;
  // Settings that exist once per layer are not in the table above. Beam count is the one among
  // them whose default is not zero or null.
  for (int layer = 0; layer < kSpecularLayers; ++layer) {
    EXPECT_EQ(inst->layer_beam_count[layer], 6) << layer;
    EXPECT_EQ(inst->layer_specular_mode[layer], 0) << layer;
    EXPECT_EQ(inst->layer_angle_control[layer], 0) << layer;
    EXPECT_EQ(inst->layer_direction_uv_length[layer], 0) << layer;
    EXPECT_EQ(inst->layer_direction_uv_name[layer], nullptr) << layer;
  }
  // The owned pointers start out null, which means no name, no texture and no editor.
  EXPECT_EQ(inst->norm_uv_name, nullptr);
  EXPECT_EQ(inst->volume_color_texture, nullptr);
  EXPECT_EQ(inst->volume_color_editor, nullptr);
}

// One enveloped setting, which has both a value in the instance and a host parameter behind it.
// The test checks the two against the same numbers.
struct EnvDefault {
  const char *channel;  // "%1d" for per-layer ones
  // Returns the value and handle by copy for the given layer, counted from 0. Settings that are
  // not layered ignore the layer.
  std::function<EnvParam(ShaderInstance &, int)> read;
  // A scalar setting fills only the first component, and the other two are expected to be 0 in the
  // record.
  double expected[3];
  bool layered;
};

// Presents one layer of a layered setting as a single EnvParam, so both kinds can be read through
// the same function type. The field is a template argument, which gives each setting a plain
// function that fits the table without a capture.
template <LayerEnvParam ShaderInstance::*F>
EnvParam layer_param(ShaderInstance &i, int layer) {
  EnvParam p;
  // Arrays cannot be assigned, hence the byte copy. The size is that of the destination, so a
  // layer's value must hold at least as many components as a single one.
  std::memcpy(p.value, (i.*F).value[layer], sizeof(p.value));
  p.handle = (i.*F).handle[layer];
  return p;
}

// Two ways to fill the reader column: a lambda that ignores the layer, and an instance of the
// template above. Both macros are undefined again after the table.
#define SINGLE(field) [](ShaderInstance &i, int) { return i.field; }
#define LAYER(field) layer_param<&ShaderInstance::field>

// Unlike the labels of the plain settings, these names are compared with the channel names of the
// created parameters. Their spelling is therefore part of what is tested and must match the
// shader's exactly, odd spellings included.
const EnvDefault kEnvDefaults[] = {
    {"Standard distance", SINGLE(standard_distance), {1, 0, 0}, false},
    {"Maximum distance", SINGLE(maximum_distance), {100, 0, 0}, false},
    {"Edge refrection", SINGLE(edge_reflection), {1, 0, 0}, false},
    {"Edge opaque", SINGLE(edge_opaque), {0, 0, 0}, false},
    {"Edge width", SINGLE(edge_width), {0, 0, 0}, false},
    {"Chromatic aberration", SINGLE(chromatic_aberration), {0, 0, 0}, false},
    {"Color in a trace limit", SINGLE(trace_limit_color), {0.5, 0.5, 0.5}, false},
    {"Caustics angle", SINGLE(caustics_angle), {30 * kDeg, 0, 0}, false},
    {"Direct sharpness", SINGLE(direct_sharpness), {0.5, 0, 0}, false},
    {"Indirect sharpness", SINGLE(indirect_sharpness), {0.5, 0, 0}, false},
    {"Radiosity angle", SINGLE(radiosity_angle), {kPi, 0, 0}, false},
    {"Radiosity softness", SINGLE(radiosity_softness), {0.75, 0, 0}, false},
    {"Radiosity addition", SINGLE(radiosity_addition), {0, 0, 0}, false},
    {"Speculer Model(%1d)", LAYER(layer_model), {0, 0, 0}, true},
    {"Speculer Curve(%1d)", LAYER(layer_curve), {0.5, 0, 0}, true},
    {"Ring speculer(%1d)", LAYER(layer_ring), {0, 0, 0}, true},
    {"Diffuse amount(%1d)", LAYER(layer_diffuse_amount), {0, 0, 0}, true},
    {"Amount curve(%1d)", LAYER(layer_amount_curve), {0, 0, 0}, true},
    {"Beam length(%1d)", LAYER(layer_beam_length), {0, 0, 0}, true},
    {"Angle assistance axis H(%1d)", LAYER(layer_axis_h), {0, 0, 0}, true},
    {"Angle assistance axis P(%1d)", LAYER(layer_axis_p), {0, 0, 0}, true},
    {"Beam rotation(%1d)", LAYER(layer_beam_rotation), {0, 0, 0}, true},
    {"Direction U-delta(%1d)", LAYER(layer_direction_u), {1, 0, 0}, true},
    {"Direction V-delta(%1d)", LAYER(layer_direction_v), {1, 0, 0}, true},
    {"Light filter(%1d)", LAYER(layer_light_filter), {1, 1, 1}, true},
    {"Refrect filter amount(%1d)", LAYER(layer_highlight_amount), {1, 0, 0}, true},
    {"Specular gain(%1d)", LAYER(layer_gain), {1, 0, 0}, true},  // layer 1 only
    {"Sharpness ofset(%1d)", LAYER(layer_gloss_offset), {0, 0, 0}, true},
    {"Diffuse range", SINGLE(diffuse_range), {0, 0, 0}, false},
    {"Translucency range", SINGLE(translucency_range), {0, 0, 0}, false},
    {"Diffuse curve", SINGLE(diffuse_curve), {0, 0, 0}, false},
    {"Translucency curve", SINGLE(translucency_curve), {0, 0, 0}, false},
    {"Translucency filter", SINGLE(translucency_filter), {1, 1, 1}, false},
    {"Ambient light gain", SINGLE(ambient_gain), {1, 0, 0}, false},
    {"Norm. control U-delta", SINGLE(norm_u_delta), {1, 0, 0}, false},
    {"Norm. control V-delta", SINGLE(norm_v_delta), {1, 0, 0}, false},
    {"Undercoat MAX angle", SINGLE(undercoat_max), {0, 0, 0}, false},
    {"Undercoat MIN angle", SINGLE(undercoat_min), {0, 0, 0}, false},
    {"Undercoat Mixing", SINGLE(undercoat_mixing), {0, 0, 0}, false},
    {"Inside diffuse angle", SINGLE(inside_angle), {90 * kDeg, 0, 0}, false},
    {"Inside diffuse depth", SINGLE(inside_depth), {0, 0, 0}, false},
    {"Inside diffuse mixing", SINGLE(inside_mixing), {0, 0, 0}, false},
    {"Translucency amount", SINGLE(translucency_amount), {0, 0, 0}, false},
    {"Inside diffuse softness", SINGLE(inside_softness), {1, 0, 0}, false},
    {"Soft refrection angle", SINGLE(soft_reflection_angle), {20 * kDeg, 0, 0}, false},
    {"Soft refraction angle", SINGLE(soft_refraction_angle), {20 * kDeg, 0, 0}, false},
    {"Volumetric Shadow quality", SINGLE(shadow_quality), {1, 0, 0}, false},
};

#undef SINGLE
#undef LAYER

TEST_F(ShaderDefaults, EnvelopedSettingsHoldTheirDefaultsInRecordAndParameter) {
  ShaderInstance *inst = create();
  ASSERT_NE(inst, nullptr);
  int parameters = 0;
  for (const EnvDefault &d : kEnvDefaults) {
    // A setting that is not layered runs once, with layer 0.
    for (int layer = 0; layer < (d.layered ? kSpecularLayers : 1); ++layer) {
      char channel[64];
      // Layers count from 0 in the arrays but from 1 in the names, so index 3 gives "Light
      // filter(4)". A name without a placeholder leaves the extra argument unused.
      std::snprintf(channel, sizeof(channel), d.channel, layer + 1);
      SCOPED_TRACE(channel);
      // The table can hold one default per setting, but the gain differs by layer: 1 in the first
      // and 0 in the others. This flag overrides the table for those.
      const bool gain_off = std::strcmp(d.channel, "Specular gain(%1d)") == 0 && layer > 0;
      EnvParam p = d.read(*inst, layer);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p.value[c], gain_off ? 0.0 : d.expected[c], 1e-12) << c;
      // Stops the test at a missing parameter, since the handle is dereferenced just below.
      ASSERT_NE(p.handle, nullptr);
      // With the reference host, the opaque handle points to its own VParm object, so names and
      // values can be read without going through the shader.
      auto *parm = reinterpret_cast<refhost::VParm *>(p.handle);
      EXPECT_EQ(parm->channel_name(), channel);
      EXPECT_EQ(parm->plugin_name(), "ZEL_Vireon");
      double v[3] = {0, 0, 0};
      // Evaluated at time 0 from the parameter itself. A default that reached the record but not
      // the parameter, or the other way round, fails one of the two checks.
      parm->value(0.0, nullptr, v);
      EXPECT_NEAR(v[0], gain_off ? 0.0 : d.expected[0], 1e-12);
      ++parameters;
    }
  }
  // The total guards against a row dropped from the table: 32 single settings plus 15 layered ones
  // in 6 layers make 32 + 90 = 122.
  EXPECT_EQ(parameters, 122);
}

TEST_F(ShaderDefaults, ColourEnvelopesLiveInTheirSubGroups) {
  ShaderInstance *inst = create();
  // The registry returns an untyped service pointer, which has to be cast to the structure that
  // belongs to the requested name.
  auto *info = static_cast<HostChannelInfo *>(
      refhost::ServiceRegistry::instance().find(HOST_CHANNELINFO));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->groupName(inst->channel_group), "ZEL_Vireon");
  EXPECT_STREQ(info->groupName(inst->trace_limit_group), "Color in a trace limit");
  EXPECT_STREQ(info->groupName(inst->translucency_filter_group), "Translucency filter");
  // Index 3 is the fourth layer, so its group carries the number 4.
  EXPECT_STREQ(info->groupName(inst->light_filter_groups[3]), "Light filter(4)");
  // The colour groups hang below the instance's main group and are not at its level.
  EXPECT_EQ(info->groupParent(inst->light_filter_groups[3]), inst->channel_group);
  auto group_of = [](HostVParmID h) { return reinterpret_cast<refhost::VParm *>(h)->group(); };
  EXPECT_EQ(group_of(inst->trace_limit_color.handle), inst->trace_limit_group);
  EXPECT_EQ(group_of(inst->translucency_filter.handle), inst->translucency_filter_group);
  EXPECT_EQ(group_of(inst->layer_light_filter.handle[3]), inst->light_filter_groups[3]);
  // The counterpart to the colours: a scalar parameter sits directly in the main group.
  EXPECT_EQ(group_of(inst->edge_width.handle), inst->channel_group);
}

TEST_F(ShaderDefaults, TexturedParametersGetTheirSurfaceInputSet) {
  ShaderInstance *inst = create();
  auto context_of = [](HostVParmID h) { return reinterpret_cast<refhost::VParm *>(h)->context(); };
  // One parameter is sampled from each of the four surface input sets, at different layers, to
  // show that the set depends on the setting and not on the layer number.
  EXPECT_EQ(context_of(inst->edge_width.handle), inst->surface_input_sets[0]);
  EXPECT_EQ(context_of(inst->layer_model.handle[2]), inst->surface_input_sets[1]);
  EXPECT_EQ(context_of(inst->layer_beam_rotation.handle[0]), inst->surface_input_sets[2]);
  EXPECT_EQ(context_of(inst->layer_light_filter.handle[5]), inst->surface_input_sets[3]);
  // Parameters that cannot be textured have no input set at all.
  EXPECT_EQ(context_of(inst->standard_distance.handle), nullptr);
  EXPECT_EQ(context_of(inst->layer_direction_u.handle[0]), nullptr);
  // Every set must exist after creation, the volume sets too, although no parameter above refers
  // to those.
  for (HostTxtrContextID c : inst->surface_input_sets) EXPECT_NE(c, nullptr);
  for (HostTxtrContextID c : inst->volume_input_sets) EXPECT_NE(c, nullptr);
}

TEST_F(ShaderDefaults, NewInstanceDescribesItself) {
  ShaderInstance *inst = create();
  // The text is built from the current fields: side 3 and colour mode 0, the defaults, give the
  // first form. Changing the two fields is enough to change the next description.
  EXPECT_STREQ(inst_funcs_.descln(inst), "ZEL_Vireon V1.30B s:Non(LW native) m:Surface");
  inst->surface_side = 2;
  inst->color_mode = 1;
  EXPECT_STREQ(inst_funcs_.descln(inst), "ZEL_Vireon V1.30B s:Inside(Fliped) m:Solid");
  inst->surface_side = 99;  // damaged data names no side, and reads nothing outside the table
  EXPECT_STREQ(inst_funcs_.descln(inst), "ZEL_Vireon V1.30B s:? m:Solid");
}

TEST_F(ShaderDefaults, WithoutSurfaceOrInsideTheModelerTheGroupHasNoParent) {
  auto *info = static_cast<HostChannelInfo *>(
      refhost::ServiceRegistry::instance().find(HOST_CHANNELINFO));
  // Both system words are tried with a surface ID present, and in each case the instance must
  // still get a group and its parameters, only without a parent group.
  for (uint32_t system : {0x00000000u, 0x10000000u}) {
    SCOPED_TRACE(system);
    // Set before create, because the parent is decided while the instance is being made.
    refhost::ServiceRegistry::instance().set_system_word(system);
    ShaderInstance *inst = create(reinterpret_cast<HostSurfaceID>(7));
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst->channel_group, nullptr);
    EXPECT_EQ(info->groupParent(inst->channel_group), nullptr);
    EXPECT_NE(inst->edge_width.handle, nullptr);
  }
}

TEST(EnvParamTable, DescribesAll122ParametersWithDistinctSlotsAndIndices) {
  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  std::set<int> slots, indices;
  std::set<std::string> channels;
  for (const EnvParamRef &ref : order) {
    // A negative slot means that the parameter takes no texture, and this must agree with the
    // row's texture field. Only real slots enter the set, so untextured parameters do not collide
    // with each other.
    const int slot = env_param_texture_slot(ref.desc, ref.layer);
    EXPECT_EQ(slot >= 0, ref.desc->texture != 0) << ref.desc->label;
    if (slot >= 0) {
      EXPECT_TRUE(slots.insert(slot).second) << ref.desc->label;
    }
    // Unlike slots, every parameter has one of these indices, textured or not, and no two may be
    // equal.
    EXPECT_TRUE(indices.insert(env_param_persist_index(ref.desc, ref.layer)).second);
    char name[64];
    env_param_channel_name(ref.desc, ref.layer, name, sizeof(name));
    EXPECT_TRUE(channels.insert(name).second) << name;
  }
  EXPECT_EQ(slots.size(), 94u);
  // With 94 distinct slots, none negative, a highest slot of 93 means that the numbers run from 0
  // to 93 without a gap.
  EXPECT_EQ(*slots.rbegin(), 93);
  EXPECT_EQ(channels.size(), 122u);
}

// Pins the order at the points where one group of settings gives way to the next, so an inserted
// or moved row shifts at least one of the names checked.
TEST(EnvParamTable, CreationOrderFollowsTheLayersAndEndsWithShadowQuality) {
  EnvParamRef order[kEnvParamCount];
  env_param_create_order(order);
  // Turns a position in the order into its channel name, which makes a failure readable.
  auto channel = [&](int i) {
    char name[64];
    env_param_channel_name(order[i].desc, order[i].layer, name, sizeof(name));
    return std::string(name);
  };
  EXPECT_EQ(channel(0), "Standard distance");
  // Thirteen single settings come first, at positions 0 to 12.
  EXPECT_EQ(channel(12), "Radiosity addition");
  EXPECT_EQ(channel(13), "Speculer Model(1)");
  EXPECT_EQ(channel(27), "Sharpness ofset(1)");
  // Each layer takes 15 positions, so layer n starts at 13 + 15 * (n - 1): layer 2 at 28, while
  // layer 6 starts at 88 and ends at 102.
  EXPECT_EQ(channel(28), "Speculer Model(2)");
  EXPECT_EQ(channel(102), "Sharpness ofset(6)");
  EXPECT_EQ(channel(103), "Diffuse range");
  EXPECT_EQ(channel(117), "Inside diffuse softness");
  // The gain comes after the inside diffuse settings here, although the table of defaults above
  // lists it before them. That table's order is not the creation order.
  EXPECT_EQ(channel(118), "Ambient light gain");
  // The last position is the parameter count less one, 122 - 1.
  EXPECT_EQ(channel(121), "Volumetric Shadow quality");
}

}  // namespace
