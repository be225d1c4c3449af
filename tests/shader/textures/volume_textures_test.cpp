/*
 * These tests drive the volume texture buttons of a shader panel against a reference host and
 * check what ends up in the shader instance, the textures and their editors. A test creates an
 * instance, opens its panel and presses an edit button, which fills the instance's texture and
 * editor slots; it then queries the host's tables or raises editor events on those slots. The
 * panel's state and services are globals shared with the code under test, so tests that change
 * them put them back. Services are replaced after the panel opens, because opening acquires them
 * anew.
 */
#include "shader/settings/param_texture_events.h"
#include "shader/textures/volume_textures.h"
#include "shader/ui/volume_texture_buttons.h"

#include <gtest/gtest.h>

#include "host/item_info.h"
#include "host/object_info.h"
#include "refhost/anim/vparm.h"
#include "refhost/anim/vparm_service.h"
#include "services/host_services.h"
#include "shader/settings/panel_instance.h"
#include "refhost/panel/panel.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/texture/texture_editor.h"
#include "refhost/texture/texture_layer_tags.h"
#include "refhost/texture/texture_service.h"
#include "shader/ui/shader_panel.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

class VolumeTextures : public VireonHost {};

// The first press must fill both slots, and the second must find them filled and leave the same
// ids in place. Pressing the opacity button afterwards shows that each kind has its own return
// type and input set: colour uses set 0, opacity set 1.
TEST_F(VolumeTextures, EditColorTextureCreatesTheTextureOnceAndOpensItsEditor) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.press("Edit color texture");
  HostTextureID texture = inst->volume_color_texture;
  HostTxtrEditorID editor = inst->volume_color_editor;
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(editor, nullptr);
  const HostTextureFuncs *tf = refhost::texture_funcs();
  EXPECT_EQ(tf->returnType(texture), HOST_TRT_COLOR);
  EXPECT_EQ(tf->texContext(texture), inst->volume_input_sets[0]);
  EXPECT_EQ(tf->envGroup(texture), inst->channel_group);
  EXPECT_TRUE(refhost::texture_editor_texture(editor) == texture);
  EXPECT_EQ(refhost::texture_editor_texture_title(editor), "ZEL_Vireon - Volumetric Color");
  EXPECT_EQ(refhost::texture_editor_title(editor), "HyperVoxel");  // no owning surface

  panel.press("Edit color texture");
  EXPECT_EQ(inst->volume_color_texture, texture);
  EXPECT_EQ(inst->volume_color_editor, editor);

  panel.press("Edit opacity texture");
  ASSERT_NE(inst->volume_opacity_texture, nullptr);
  EXPECT_EQ(tf->returnType(inst->volume_opacity_texture), HOST_TRT_PERCENT);
  EXPECT_EQ(tf->texContext(inst->volume_opacity_texture), inst->volume_input_sets[1]);
}

// With no surface on the instance there is no object to measure, so the box falls back to an edge
// length of 1 centred on the origin. That fallback also feeds the gradient ranges checked below.
TEST_F(VolumeTextures, ABoxWithoutObjectIsTheUnitCubeAndDistanceGradientsEndAtTen) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.press("Edit diffuse texture");
  const HostTextureFuncs *tf = refhost::texture_funcs();
  // The texture carries its bounding box as user data, and the cast relies on that type. The same
  // pointer must also be the current box, not a copy with equal values.
  auto *box = static_cast<VolumeBoundingBox *>(tf->userData(inst->volume_diffuse_texture));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(volume_textures_current_box, box);
  const double unit[6] = {-0.5, 0.5, -0.5, 0.5, -0.5, 0.5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box->box[i], unit[i]) << i;

  struct Range {
    int input;  // 0-based index into volume set 1
    // Inputs 0 and 4 have no item picked and end at 10. Input 6 runs to the box's largest extent,
    // which is 1 for the unit cube; with the layer box used further down, the same input ends at
    // 11.
    double start, end;
  } ranges[] = {{0, 0, 10}, {4, 0, 10}, {6, 0, 1}, {25, 0, 1}, {17, 1, 3}, {24, 0, 1}};
  for (const Range &r : ranges) {
    SCOPED_TRACE(r.input);
    HostGradParamDesc out{};
    ASSERT_TRUE(refhost::texture_editor_request_gradient_range(inst->volume_diffuse_editor,
                                                               r.input, &out));
    EXPECT_DOUBLE_EQ(out.start, r.start);
    EXPECT_DOUBLE_EQ(out.end, r.end);
  }
}

TEST_F(VolumeTextures, EditorEventsAnnounceTheInstance) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.press("Edit luminous texture");
  // Clears whatever creating the instance and pressing the button recorded, so the single update
  // counted below can only come from the notification.
  refhost::instance_updates_clear();
  ASSERT_TRUE(refhost::texture_editor_notify(inst->volume_luminous_editor,
                                             REFHOST_TXEDEVENT_CHANGED));
  // Must be an assertion that stops the test, since the next line indexes the first record.
  ASSERT_EQ(refhost::instance_updates().size(), 1u);
  EXPECT_EQ(refhost::instance_updates()[0].instance, inst);
}

TEST_F(VolumeTextures, AButtonPressedWithoutInstanceDoesNothing) {
  ShaderInstance *inst = create();
  HostXPanelID id = open_panel(inst);
  // The panel hands its instance to the handler through the user data, so clearing it simulates a
  // press with no instance. The handler is then called directly with the panel id.
  refhost::Panel::from(id).set_user_data(nullptr);
  volume_textures_button(id, 0x8059);
  EXPECT_EQ(inst->volume_color_texture, nullptr);
}

TEST_F(VolumeTextures, TextureEventsFileTheTextureOfTheInstanceWithASurface) {
  ShaderInstance *inst = create();
  // A made-up non-null id: the test needs the instance to count as having a surface, not a real
  // surface behind it.
  inst->surface = reinterpret_cast<HostSurfaceID>(3);
  shader_panel_state.instance = inst;
  refhost::instance_updates_clear();
  // Attaching a texture raises event 7: its envelopes go to the instance.
  refhost::vparm_funcs()->setState(inst->edge_width.handle, HOST_VPSF_TEXTURE);
  HostTextureID texture = refhost::vparm_funcs()->getTex(inst->edge_width.handle);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(refhost::texture_funcs()->envGroup(texture), inst->channel_group);
  param_texture_event(inst, texture, 4, nullptr);
  EXPECT_EQ(refhost::instance_updates().size(), 1u);
  // Without a surface the same event must announce nothing, so the count stays at 1 instead of
  // reaching 2.
  inst->surface = nullptr;
  param_texture_event(inst, texture, 4, nullptr);
  EXPECT_EQ(refhost::instance_updates().size(), 1u);
  shader_panel_state.instance = nullptr;
}

// The host's state query in the modelling application: the box of the
// current layers.
int layer_box(int, double box[6]) {
  const double b[6] = {-1, 2, -3, 4, -5, 6};
  for (int i = 0; i < 6; ++i) box[i] = b[i];
  return 8;
}

// Fixture whose bounding box comes from the state query rather than from an object. A test calls
// panel() before it needs the replaced services; TearDown restores them.
class VolumeTexturesLayerBox : public VireonHost {
 protected:
  void SetUp() override {
    VireonHost::SetUp();
    // Saved here as well, so that TearDown has valid services to restore even if a test ends
    // before calling panel().
    saved_ = shader_panel_services;
  }
  // The panel's activation acquires the services again: the stand-ins go
  // in after it.
  refhost::Panel &panel(ShaderInstance *inst) {
    refhost::Panel &p = refhost::Panel::from(open_panel(inst));
    // Replaces the copy taken in SetUp, because opening the panel has acquired the services again
    // and these are the ones to restore.
    saved_ = shader_panel_services;
    query_.layerBBox = layer_box;
    shader_panel_services.state_query = &query_;
    shader_panel_services.item_info = nullptr;
    return p;
  }
  void TearDown() override {
    // The global services point at query_, a member of this fixture, so they must be restored
    // before the fixture is destroyed.
    shader_panel_services = saved_;
    shader_panel_state.instance = nullptr;
    VireonHost::TearDown();
  }
  HostStateQuery query_{};
  ShaderPanelServices saved_{};
  // Repeats the values layer_box writes; the two must be changed together.
  const double expected_[6] = {-1, 2, -3, 4, -5, 6};
};

TEST_F(VolumeTexturesLayerBox, TheEditorsBoundingBoxHookGivesTheTexturesBox) {
  ShaderInstance *inst = create();
  panel(inst).press("Edit opacity texture");
  EXPECT_EQ(refhost::texture_editor_flags(inst->volume_opacity_editor), 30);
  // Starts at zero, a value absent from the expected box, so a hook that writes nothing fails on
  // every component.
  double box[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(refhost::texture_editor_request_bounding_box(inst->volume_opacity_editor, box));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected_[i]) << i;
  // Removing the texture from the editor keeps it with its slot.
  HostTextureID texture = inst->volume_opacity_texture;
  ASSERT_TRUE(refhost::texture_editor_remove_texture(inst->volume_opacity_editor));
  EXPECT_EQ(inst->volume_opacity_texture, texture);
}

TEST_F(VolumeTexturesLayerBox, TheGradientRangeHookAnswersAfterEveryPress) {
  ShaderInstance *inst = create();
  refhost::Panel &shown = panel(inst);
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    shown.press("Edit color texture");
    HostGradParamDesc out{};
    // Carried from the first query into the second: it is 1 after input 6, so reading 0 after
    // input 10 shows the flag was actively cleared.
    int changed = 0;
    // "Distance from near": 0 to the box's largest extent (z: 11).
    ASSERT_TRUE(refhost::texture_editor_request_gradient_range(inst->volume_color_editor, 6,
                                                               &out, &changed));
    EXPECT_EQ(changed, 1);
    EXPECT_DOUBLE_EQ(out.start, 0.0);
    EXPECT_DOUBLE_EQ(out.end, 11.0);
    // "Ray - X_Axis Angle" has no range of the box: left alone, no change.
    ASSERT_TRUE(refhost::texture_editor_request_gradient_range(inst->volume_color_editor, 10,
                                                               &out, &changed));
    EXPECT_EQ(changed, 0);
    // The editor shows another texture in between (as after a load).
    refhost::texture_editor_funcs()->setTexture(inst->volume_color_editor,
                                                inst->volume_color_texture, "again");
  }
}

TEST_F(VolumeTexturesLayerBox, TextureEventTwoFillsTheBoundingBoxOfTheSurfacesObject) {
  ShaderInstance *inst = create();
  // Called for its effect on the services; the returned panel isn't needed, as the event is raised
  // on the parameter itself.
  panel(inst);
  inst->surface = reinterpret_cast<HostSurfaceID>(3);
  shader_panel_state.instance = inst;
  refhost::vparm_funcs()->setState(inst->edge_width.handle, HOST_VPSF_TEXTURE);
  double box[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(refhost::vparm_from_id(inst->edge_width.handle)
                  ->raise_texture_event(HOST_TXEVENT_BOUNDING_BOX, box));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected_[i]) << i;
  // Without data to fill nothing is written anywhere.
  EXPECT_TRUE(refhost::vparm_from_id(inst->edge_width.handle)
                  ->raise_texture_event(HOST_TXEVENT_BOUNDING_BOX, nullptr));
  inst->surface = nullptr;
}

// A camera picked for "Distance to Camera" 5 m from the box's centre (a
// surface on no object: the unit cube at the origin) ends the gradient at 5.
TEST_F(VolumeTextures, DistanceGradientsEndAtThePickedItem) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  // Taken after the panel has opened, so the copy holds the services acquired by its activation.
  ShaderPanelServices saved = shader_panel_services;
  HostItemInfo items{};
  // Puts any item at (3, 0, 4) and answers zeros for other codes. The distance to the box's centre
  // at the origin is sqrt(9 + 16) = 5, the expected end of the range.
  items.param = [](HostItemID, int code, HostTime, double vec[3]) {
    vec[0] = code == HOST_IP_W_POSITION ? 3.0 : 0.0;
    vec[1] = 0.0;
    vec[2] = code == HOST_IP_W_POSITION ? 4.0 : 0.0;
  };
  shader_panel_services.item_info = &items;
  panel.press("Edit color texture");
  const HostTextureFuncs *tf = refhost::texture_funcs();
  HostTLayerID layer = tf->layerAdd(inst->volume_color_texture, HOST_TLT_GRAD);
  const int input = 0;  // "Distance to Camera"
  HostItemID camera = reinterpret_cast<HostItemID>(7);
  // Parameters are passed by address. Both the input and the item go on the gradient layer, which
  // is where the range request finds the picked camera.
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_INPUT, &input));
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_ITEM, &camera));
  HostGradParamDesc out{};
  ASSERT_TRUE(refhost::texture_editor_request_gradient_range(inst->volume_color_editor, 0, &out));
  EXPECT_EQ(out.item, camera);
  EXPECT_DOUBLE_EQ(out.start, 0.0);
  EXPECT_DOUBLE_EQ(out.end, 5.0);
  // "X Distance to Object" without an item: 0 to 10.
  ASSERT_TRUE(refhost::texture_editor_request_gradient_range(inst->volume_color_editor, 3, &out));
  EXPECT_DOUBLE_EQ(out.end, 10.0);
  // The services point at the local items table, so they must be restored before it goes out of
  // scope.
  shader_panel_services = saved;
}

}  // namespace
