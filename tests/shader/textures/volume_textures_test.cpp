/*
 * Exercises the volume texture buttons of the shader panel and the events their textures and
 * editors raise. Tests create an instance, open its panel and press a button, which creates the
 * texture on first use and opens an editor for it. They then inspect the results through the
 * reference host: the texture's type, input set and bounding box, the gradient ranges its editor
 * asks for, and the instance updates that were recorded. The update list is shared, so tests clear
 * it before they count.
 */
#include "shader/settings/param_texture_events.h"
#include "shader/textures/volume_textures.h"
#include "shader/ui/volume_texture_buttons.h"

#include <gtest/gtest.h>

#include "refhost/anim/vparm_service.h"
#include "refhost/panel/panel.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/texture/texture_editor.h"
#include "refhost/texture/texture_service.h"
#include "shader/ui/shader_panel.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

class VolumeTextures : public VireonHost {};

TEST_F(VolumeTextures, EditColorTextureCreatesTheTextureOnceAndOpensItsEditor) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.press("Edit color texture");
  HostTextureID texture = inst->volume_color_texture;
  HostTxtrEditorID editor = inst->volume_color_editor;
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(editor, nullptr);
  const HostTextureFuncs *tf = refhost::texture_funcs();
  // A colour texture returns a colour and uses the first volume input set; the opacity texture
  // further down returns a percentage and uses the second.
  EXPECT_EQ(tf->returnType(texture), HOST_TRT_COLOR);
  EXPECT_EQ(tf->texContext(texture), inst->volume_input_sets[0]);
  EXPECT_EQ(tf->envGroup(texture), inst->channel_group);
  EXPECT_TRUE(refhost::texture_editor_texture(editor) == texture);
  EXPECT_EQ(refhost::texture_editor_texture_title(editor), "ZEL_Vireon - Volumetric Color");
  EXPECT_EQ(refhost::texture_editor_title(editor), "HyperVoxel");  // no owning surface

  // A second press must find the stored handles and reuse them; creating new ones would lose the
  // user's texture.
  panel.press("Edit color texture");
  EXPECT_EQ(inst->volume_color_texture, texture);
  EXPECT_EQ(inst->volume_color_editor, editor);

  panel.press("Edit opacity texture");
  ASSERT_NE(inst->volume_opacity_texture, nullptr);
  EXPECT_EQ(tf->returnType(inst->volume_opacity_texture), HOST_TRT_PERCENT);
  EXPECT_EQ(tf->texContext(inst->volume_opacity_texture), inst->volume_input_sets[1]);
}

TEST_F(VolumeTextures, ABoxWithoutObjectIsTheUnitCubeAndDistanceGradientsEndAtTen) {
  ShaderInstance *inst = create();
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.press("Edit diffuse texture");
  const HostTextureFuncs *tf = refhost::texture_funcs();
  // The texture's user data is its bounding box, and the same box is published as the current one
  // when the texture is edited.
  auto *box = static_cast<VolumeBoundingBox *>(tf->userData(inst->volume_diffuse_texture));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(volume_textures_current_box, box);
  // Stored as low and high pairs per axis: X, then Y, then Z.
  const double unit[6] = {-0.5, 0.5, -0.5, 0.5, -0.5, 0.5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box->box[i], unit[i]) << i;

  struct Range {
    int input;  // 0-based index into volume set 1
    double start, end;
  } ranges[] = {{0, 0, 10}, {4, 0, 10}, {6, 0, 1}, {25, 0, 1}, {17, 1, 3}, {24, 0, 1}};
  for (const Range &r : ranges) {
    SCOPED_TRACE(r.input);
    // The record starts zeroed and each expected end is non-zero, so a request that leaves it
    // unfilled cannot pass.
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
  // Creating the instance and pressing the button may already have filed updates; clearing them
  // lets the count of exactly one belong to the notification.
  refhost::instance_updates_clear();
  ASSERT_TRUE(refhost::texture_editor_notify(inst->volume_luminous_editor,
                                             REFHOST_TXEDEVENT_CHANGED));
  // The size is asserted first because the next line reads element 0.
  ASSERT_EQ(refhost::instance_updates().size(), 1u);
  EXPECT_EQ(refhost::instance_updates()[0].instance, inst);
}

TEST_F(VolumeTextures, AButtonPressedWithoutInstanceDoesNothing) {
  ShaderInstance *inst = create();
  HostXPanelID id = open_panel(inst);
  // The handler finds its instance through the panel's user data, so clearing it simulates a panel
  // with no instance. The handler is then called directly with the button's control id.
  refhost::Panel::from(id).set_user_data(nullptr);
  volume_textures_button(id, 0x8059);
  EXPECT_EQ(inst->volume_color_texture, nullptr);
}

TEST_F(VolumeTextures, TextureEventsFileTheTextureOfTheInstanceWithASurface) {
  ShaderInstance *inst = create();
  // An arbitrary non-null handle: the test depends on whether a surface is set.
  inst->surface = reinterpret_cast<HostSurfaceID>(3);
  shader_panel_state.instance = inst;
  refhost::instance_updates_clear();
  // Attaching a texture raises event 7: its envelopes go to the instance.
  refhost::vparm_funcs()->setState(inst->edge_width.handle, HOST_VPSF_TEXTURE);
  HostTextureID texture = refhost::vparm_funcs()->getTex(inst->edge_width.handle);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(refhost::texture_funcs()->envGroup(texture), inst->channel_group);
  param_texture_event(inst, texture, 4);
  // The list was cleared before the texture was attached, so this total covers both steps:
  // attaching and event 4 together file one update.
  EXPECT_EQ(refhost::instance_updates().size(), 1u);
  inst->surface = nullptr;
  param_texture_event(inst, texture, 4);
  // With the surface gone the same event files nothing more, so the count stays at 1.
  EXPECT_EQ(refhost::instance_updates().size(), 1u);
  // The panel state is global; left set, it would point later tests at this instance.
  shader_panel_state.instance = nullptr;
}

}  // namespace
