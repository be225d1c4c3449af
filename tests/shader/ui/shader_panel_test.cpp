/*
 * Drives the shader panel as a user would, through the reference host's panel object, and checks
 * that each action reaches the right field of the ShaderInstance. Controls are addressed by label,
 * or as "tab/label" where a label occurs on more than one tab. Per-layer controls act on
 * inst->current_layer, so many tests choose a layer first and then check that its neighbours kept
 * their values. Other tests call the get, set and colour picking functions directly by control id.
 * The last two follow panel data onward, into rebuilt textures and into the per-frame values used
 * for rendering.
 */
#include "shader/ui/shader_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/panel/panel.h"
#include "refhost/services/color_picker_service.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/plain_setting_table.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

class ShaderPanel : public VireonHost {
 protected:
  refhost::Panel &open(ShaderInstance *inst) {
    HostXPanelID id = open_panel(inst);
    // An EXPECT is used because a gtest ASSERT cannot appear in a function that returns a value.
    EXPECT_NE(id, nullptr);
    return refhost::Panel::from(id);
  }
};

TEST_F(ShaderPanel, ChoosingALayerOnOneTabSwitchesAllThreeAndThePerLayerControls) {
  ShaderInstance *inst = create();
  // Gives each layer distinct values, so a control showing the wrong layer is noticed: index 2
  // holds gain 0.3 and beam count 12.
  for (int layer = 0; layer < kSpecularLayers; ++layer) {
    const double gain[3] = {0.1 * (layer + 1), 0, 0};
    refhost::vparm_funcs()->setVal(inst->layer_gain.handle[layer], gain);
    inst->layer_beam_count[layer] = 10 + layer;
  }
  refhost::Panel &panel = open(inst);
  panel.refresh();
  EXPECT_EQ(panel.displayed_value("Number of beam").integer, 10);
  // Taken after the explicit refresh, so the increase checked below comes from the layer choice
  // itself.
  const unsigned refreshes = panel.refresh_count();

  panel.set_choice("Specular-2/Specular layer", "Layer-3");
  EXPECT_EQ(inst->current_layer, 2);
  EXPECT_GT(panel.refresh_count(), refreshes);
  for (const char *tab : {"Specular-1", "Specular-2", "Specular-3"}) {
    SCOPED_TRACE(tab);
    EXPECT_EQ(panel.displayed_value(std::string(tab) + "/Specular layer").entry, "Layer-3");
  }
  EXPECT_EQ(panel.displayed_value("Number of beam").integer, 12);
  EXPECT_NEAR(panel.displayed_value("Specular gain").vec[0], 0.3, 1e-12);
  // The envelope control must be bound to the new layer's handle; otherwise edits would go on
  // changing layer 1.
  EXPECT_EQ(panel.get_vparm("Beam rotation"), inst->layer_beam_rotation.handle[2]);

  // A per-layer value typed now goes to layer 3 only.
  panel.set_int("Number of beam", 3);
  EXPECT_EQ(inst->layer_beam_count[2], 3);
  EXPECT_EQ(inst->layer_beam_count[1], 11);
  EXPECT_FALSE(refhost::instance_updates().empty());
  EXPECT_EQ(refhost::instance_updates().back().className, "ShaderHandler");
  EXPECT_EQ(refhost::instance_updates().back().instance, inst);
}

TEST_F(ShaderPanel, WithoutUvMapsThePopUpsOfferOnlyNone) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  for (const char *name : {"Norm. control UV-map", "Direction UV-map"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(panel.entries(name), std::vector<std::string>{"(none)"});
    EXPECT_EQ(panel.get_int(name), 0);
  }
}

TEST_F(ShaderPanel, With70UvMapsOnlyTheFirst62AreOffered) {
  std::vector<std::string> maps;
  for (int i = 0; i < 70; ++i) maps.push_back("uv" + std::to_string(i));
  zeltest::vireon_set_uv_maps(maps);
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  const auto entries = panel.entries("Direction UV-map");
  // 62 maps plus "(none)" make 63 entries, so the last one offered is uv61.
  ASSERT_EQ(entries.size(), 63u);
  EXPECT_EQ(entries.front(), "(none)");
  EXPECT_EQ(entries.back(), "uv61");

  panel.set_choice("Direction UV-map", "uv4");
  EXPECT_STREQ(inst->layer_direction_uv_name[0], "uv4");
  // The stored length is 3 for "uv4", without the terminating zero. The pop-up value is 5 because
  // "(none)" occupies position 0.
  EXPECT_EQ(inst->layer_direction_uv_length[0], 3);
  EXPECT_EQ(panel.get_int("Direction UV-map"), 5);
  // Another layer has its own name.
  inst->current_layer = 1;
  EXPECT_EQ(panel.get_int("Direction UV-map"), 0);
  inst->current_layer = 0;

  // A name that no longer exists shows "(none)" but stays stored.
  zeltest::vireon_set_uv_maps({"other"});
  EXPECT_EQ(panel.get_int("Direction UV-map"), 0);
  EXPECT_STREQ(inst->layer_direction_uv_name[0], "uv4");

  // Choosing "(none)" clears it.
  panel.set_choice("Direction UV-map", "(none)");
  // Clearing resets both the pointer and the length, so an unset name is null and not an empty
  // string.
  EXPECT_EQ(inst->layer_direction_uv_name[0], nullptr);
  EXPECT_EQ(inst->layer_direction_uv_length[0], 0);
}

TEST_F(ShaderPanel, GetAndSetServePlainSettingsAndRefuseTheRest) {
  ShaderInstance *inst = create();
  int32_t seven = 7;
  double half = 0.5;
  // The value is passed by address and its type follows the setting: int32_t for this one, double
  // for the next. The result is 1 when the value was stored and 0 when it was refused.
  EXPECT_EQ(shader_panel_set(inst, 0x803B, &seven), 1);  // the spare switch, not a control
  EXPECT_EQ(inst->spare_setting, 7);
  EXPECT_EQ(shader_panel_get(inst, 0x803B), &inst->spare_setting);
  EXPECT_EQ(shader_panel_set(inst, 0x8050, &half), 1);
  EXPECT_EQ(inst->radiosity_position_error, 0.5);
  // For an envelope parameter, get returns the host's handle itself and not the address of a
  // field, and set refuses the same id below.
  EXPECT_EQ(shader_panel_get(inst, 0x8009), inst->edge_width.handle);

  const unsigned refused[] = {0x8009 /* envelope */, 0x8059 /* button */, 0x8006, 0x806C,
                              0x8000, 0x9000};
  for (unsigned id : refused) EXPECT_EQ(shader_panel_set(inst, id, &seven), 0) << std::hex << id;
  EXPECT_EQ(shader_panel_get(inst, 0x8059), nullptr);
  EXPECT_EQ(shader_panel_get(inst, 0x9000), nullptr);
  EXPECT_EQ(shader_panel_get(nullptr, 0x800B), nullptr);
  EXPECT_EQ(shader_panel_set(nullptr, 0x800B, &seven), 0);

  int32_t layer = 99;  // out of range: held to the last layer
  EXPECT_EQ(shader_panel_set(inst, 0x8028, &layer), 1);
  EXPECT_EQ(inst->current_layer, 5);
  // Per-layer ids resolve through current_layer at the time of the call, so after the clamp to 5
  // this is the last layer's field.
  EXPECT_EQ(shader_panel_get(inst, 0x801E), &inst->layer_specular_mode[5]);
}

TEST_F(ShaderPanel, ControlsAreNamedAndLaidOutAsTheUserSeesThem) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  // gtest evaluates the streamed message only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(panel.problems().empty()) << panel.problems().front();
  EXPECT_EQ(panel.tab_of("Caustics/SSS uses this"), "Caustics");
  EXPECT_EQ(panel.tab_of("Radiosity/SSS uses this"), "Radiosity");
  EXPECT_EQ(panel.tab_of("Recive Particle light"), "Extra_light");
  EXPECT_EQ(panel.tab_of("Disable auto indirect"), "Trouble_shoot");
  EXPECT_EQ(panel.tab_of("Ambient light gain"), "Diffuse");
  EXPECT_EQ(panel.find("Ray_trace-2/Link to glossiness#1").id, 0x8066u);
  // The hex escape ends at the space, which is not a hex digit.
  EXPECT_EQ(panel.entries("Diffuse mode").at(3), "Roll90\xDF & Invert");
  EXPECT_EQ(panel.entries("Surface(Camera) side").at(3), "No define");
  // The label exists on two tabs; writing one must leave the other tab's field alone.
  panel.set_int("Caustics/SSS uses this", 1);
  EXPECT_EQ(inst->caustics_sss, 1);
  EXPECT_EQ(inst->radiosity_sss, 0);

  // Every envelope control has the class of its parameter's kind.
  for (const EnvParamDesc &d : kEnvParamTable)
    EXPECT_EQ(panel.control(d.control_id)->cls, env_param_panel_class(&d)) << d.label;
  const refhost::Control *rotation = panel.control(0x8027);
  ASSERT_TRUE(rotation->has_range);
  EXPECT_EQ(rotation->min, -360);
  EXPECT_EQ(rotation->max, 360);
  // The 23 leading spaces belong to the data name and are compared exactly.
  EXPECT_EQ(panel.control(0x8026)->data_name, std::string(23, ' ') + "P");
  EXPECT_EQ(panel.control(0x8050)->step, 10);  // position errors step by 10
  EXPECT_EQ(panel.control(0x8050)->max, 100);
}

TEST_F(ShaderPanel, EveryLabelledPlainSettingIsAControlWithItsClassAndValueType) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  for (const PlainSettingDesc &d : kPlainSettingTable) {
    // A setting without a label has no control on the panel, though it can still be reached by id
    // through the get and set functions.
    if (!d.label) continue;
    SCOPED_TRACE(d.label);
    const refhost::Control *c = panel.control(d.control_id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->label, d.label);
    EXPECT_EQ(c->cls, d.panel_class);
    // Apart from PLAIN_FP, setting types are exchanged with the panel as integers.
    EXPECT_EQ(c->data_type, d.type == PLAIN_FP ? "float" : "integer");
  }
}

TEST_F(ShaderPanel, EnvelopeValuesTypedInThePanelReachTheParameter) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  panel.set_env("Edge width", 1.5);
  double v[3] = {0, 0, 0};
  refhost::vparm_funcs()->getVal(inst->edge_width.handle, 0.0, nullptr, v);
  EXPECT_DOUBLE_EQ(v[0], 1.5);
  // 90 degrees must arrive as pi / 2, which shows that the conversion happens between panel and
  // parameter.
  panel.set_env("Caustics angle", 90.0);  // degrees at the panel, radians stored
  refhost::vparm_funcs()->getVal(inst->caustics_angle.handle, 0.0, nullptr, v);
  EXPECT_NEAR(v[0], 3.14159265358979323846 / 2, 1e-12);
}

struct PickCase {
  unsigned id;
  const char *title;
};

// Combines the panel fixture with a test parameter, so one test body covers each colour control.
class ShaderPanelPicker : public ShaderPanel, public ::testing::WithParamInterface<PickCase> {};

TEST_P(ShaderPanelPicker, AcceptedColourIsWrittenAndAnnounced) {
  ShaderInstance *inst = create();
  // A layer other than the first, so that the per-layer filter colour must land in value[4]; the
  // other two colours are not per layer.
  inst->current_layer = 4;
  HostXPanelID id = open_panel(inst);
  refhost::ColorPickAnswer accept;
  accept.kind = refhost::ColorPickAnswer::Accept;
  accept.rgb[0] = 0.25f;
  accept.rgb[1] = 0.5f;
  accept.rgb[2] = 0.75f;
  // The answer is queued before the call because the picker returns it at once, without user
  // input.
  refhost::color_picker_script(accept);
  refhost::instance_updates_clear();
  shader_panel_pick_color(id, GetParam().id);
  ASSERT_EQ(refhost::color_picker_calls().size(), 1u);
  EXPECT_EQ(refhost::color_picker_calls()[0].title, GetParam().title);
  // Ids other than the two named here mean the per-layer specular filter, so a new case needs its
  // own branch.
  const double *value = GetParam().id == 0x8030   ? inst->trace_limit_color.value
                        : GetParam().id == 0x8035 ? inst->translucency_filter.value
                                                  : inst->layer_light_filter.value[4];
  // 0.25 and 0.75 are exact in single precision, so the step from float to double adds no error.
  EXPECT_DOUBLE_EQ(value[0], 0.25);
  EXPECT_DOUBLE_EQ(value[2], 0.75);
  EXPECT_EQ(refhost::instance_updates().size(), 1u);

  // A default-constructed answer stands for a cancelled picker: the colour keeps its value and no
  // second update is filed.
  refhost::ColorPickAnswer cancel;
  refhost::color_picker_script(cancel);
  shader_panel_pick_color(id, GetParam().id);
  EXPECT_DOUBLE_EQ(value[0], 0.25);
  EXPECT_EQ(refhost::instance_updates().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ColourControls, ShaderPanelPicker,
    ::testing::Values(PickCase{0x8030, "Color in a trace limit (Vireon)"},
                      PickCase{0x8035, "Translucency filtering color (Vireon)"},
                      PickCase{0x802B, "Specular filtering color (Vireon)"}));

TEST_F(ShaderPanel, ClosingThePanelForgetsIt) {
  ShaderInstance *inst = create();
  HostXPanelID id = open_panel(inst);
  ASSERT_EQ(shader_panel_state.panel, id);
  // Destroying the panel must clear the global pointer, or later code would use a panel that is
  // gone.
  refhost::Panel::destroy(id);
  EXPECT_EQ(shader_panel_state.panel, nullptr);
}

}  // namespace

namespace {

TEST_F(ShaderPanel, ClosingOnAnOldHostRebuildsAttachedTexturesInTheirInputSets) {
  ShaderInstance *inst = create();
  refhost::vparm_funcs()->setState(inst->layer_model.handle[1], HOST_VPSF_TEXTURE);
  HostTextureID texture = refhost::vparm_funcs()->getTex(inst->layer_model.handle[1]);
  ASSERT_NE(texture, nullptr);
  const HostTextureFuncs *tf = refhost::texture_funcs();
  // A layer gives the rebuild some content to carry over; it is counted again at the end.
  tf->layerAdd(texture, HOST_TLT_PROC);
  HostXPanelID id = open_panel(inst);
  // The version is changed while the panel is open and the handler is activated again before the
  // close, so that closing runs under host version 6.
  refhost::ServiceRegistry::instance().set_host_major(6);
  activate_handler();
  refhost::Panel::destroy(id);
  // The handle is fetched again because rebuilding may replace the texture; the old one must not
  // be used after the close.
  HostTextureID after = refhost::vparm_funcs()->getTex(inst->layer_model.handle[1]);
  ASSERT_NE(after, nullptr);
  // The rebuilt texture has to keep the second surface input set, since its gradient inputs are
  // chosen by index within that set.
  EXPECT_EQ(tf->texContext(after), inst->surface_input_sets[1]);
  int layers = 0;
  for (HostTLayerID l = tf->firstLayer(after); l; l = tf->nextLayer(after, l)) ++layers;
  EXPECT_EQ(layers, 1);
  EXPECT_TRUE(refhost::vparm_funcs()->getState(inst->layer_model.handle[1]) & HOST_VPSF_TEXTURE);
}

}  // namespace

namespace {

TEST_F(ShaderPanel, KeysTypedInThePanelAreEvaluatedAndClampedPerFrame) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = open(inst);
  // Without this policy the panel's own limits could hide whether the shader clamps the values
  // itself.
  panel.set_range_policy(refhost::RangePolicy::Ignore);  // beyond what the sliders offer
  panel.set_env_keys("Edge width", {{0.0, {0, 0, 0}, false}, {1.0, {3.0, 0, 0}, false}});
  panel.set_choice("Specular-1/Specular layer", "Layer-4");
  panel.set_env_keys("Beam rotation", {{0.0, {2000.0, 0, 0}, false}});  // degrees
  // Follows the host's render order: init, newTime for each frame, then cleanup. The value arrays
  // read below are filled by newTime.
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 15, 0.5);
  // Halfway between the keys 0 and 3 the width is 1.5, still within its limit. At time 1 the key
  // says 3 and the value is held at 2.
  EXPECT_NEAR(inst->edge_width.value[0], 1.5, 1e-9);
  rend_funcs_.newTime(inst, 30, 1.0);
  EXPECT_NEAR(inst->edge_width.value[0], 2.0, 1e-12);
  // 2000 degrees is held at 10 pi, which is 1800 degrees. Only index 3, the layer chosen above, is
  // affected; layer 0 stays at zero.
  EXPECT_NEAR(inst->layer_beam_rotation.value[3][0], 10 * 3.14159265358979323846, 1e-12);
  EXPECT_DOUBLE_EQ(inst->layer_beam_rotation.value[0][0], 0.0);
  rend_funcs_.cleanup(inst);
}

}  // namespace
