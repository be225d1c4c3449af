// Copy and destroy: nothing of the source is shared after a copy, and the
// panel never keeps pointing at a destroyed instance. Run under
// AddressSanitizer these tests also show that no memory is read after it
// was freed or past its end, and that nothing leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/panel/panel.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/shader_render_prep.h"
#include "shader/settings/uv_map_name.h"
#include "shader/ui/shader_panel.h"
#include "shader/textures/volume_textures.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

// The helpers read layers and parameter values through the reference host's own tables instead of
// the shader's code, so a check does not depend on the functions it is testing.
class ShaderCopy : public VireonHost {
 protected:
  int layer_count(HostTextureID texture) {
    const HostTextureFuncs *tf = refhost::texture_funcs();
    int n = 0;
    for (HostTLayerID l = tf->firstLayer(texture); l; l = tf->nextLayer(texture, l)) ++n;
    return n;
  }
  double value_of(HostVParmID parm) {
    // getVal gets room for three components because a parameter may be a vector; scalar settings
    // use the first one.
    double v[3] = {0, 0, 0};
    refhost::vparm_funcs()->getVal(parm, 0.0, nullptr, v);
    return v[0];
  }
  // A source with something in every owned field.
  ShaderInstance *rich_source() {
    ShaderInstance *src = create();
    const HostTextureFuncs *tf = refhost::texture_funcs();
    src->volume_color_texture = volume_textures_create(tf, src, VOLUME_COLOR, "Test");
    tf->layerAdd(src->volume_color_texture, HOST_TLT_PROC);
    tf->layerAdd(src->volume_color_texture, HOST_TLT_PROC);
    uv_map_name_assign(&src->layer_direction_uv_name[2], &src->layer_direction_uv_length[2],
                       "Texture UV");
    uv_map_name_assign(&src->norm_uv_name, &src->norm_uv_length, "normals");
    const double width[3] = {0.7, 0, 0};
    refhost::vparm_funcs()->setVal(src->edge_width.handle, width);
    // These errors and the addition are set before init and newTime, so that render preparation
    // runs with radiosity settings that differ from the defaults.
    src->radiosity_position_error = src->radiosity_bearing_error = 1.0;
    const double addition[3] = {1, 0, 0};
    refhost::vparm_funcs()->setVal(src->radiosity_addition.handle, addition);
    rend_funcs_.init(src, 1);
    rend_funcs_.newTime(src, 0, 0.0);
    // The instance takes over this block. No test frees it, so releasing it is left to the
    // instance's own cleanup and destroy.
    src->lights = static_cast<SceneLightRecord *>(calloc(2, sizeof(SceneLightRecord)));
    src->light_count = 2;
    src->color_bands = 5;
    return src;
  }
};

TEST_F(ShaderCopy, CopiesSettingsAndSharesNothingWithTheSource) {
  ShaderInstance *src = rich_source();
  ShaderInstance *dst = create();
  // Remembered before the copy, because the copy must write values into the destination's existing
  // parameters, group and input sets and must not replace the handles.
  const HostVParmID dst_width = dst->edge_width.handle;
  const HostChanGroupID dst_group = dst->channel_group;
  const HostTxtrContextID dst_context = dst->surface_input_sets[1];
  ASSERT_EQ(inst_funcs_.copy(dst, src), nullptr);

  EXPECT_EQ(dst->color_bands, 5);
  EXPECT_EQ(dst->edge_width.handle, dst_width);
  EXPECT_NE(dst->edge_width.handle, src->edge_width.handle);
  // The default width is 0, so 0.7 can only have come from the source.
  EXPECT_DOUBLE_EQ(value_of(dst->edge_width.handle), 0.7);
  EXPECT_EQ(dst->channel_group, dst_group);
  EXPECT_EQ(dst->surface_input_sets[1], dst_context);

  ASSERT_NE(dst->volume_color_texture, nullptr);
  EXPECT_NE(dst->volume_color_texture, src->volume_color_texture);
  EXPECT_EQ(layer_count(dst->volume_color_texture), 2);
  const HostTextureFuncs *tf = refhost::texture_funcs();
  // Each texture needs user data of its own. A shared record would still belong to the source
  // after the copy.
  EXPECT_NE(tf->userData(dst->volume_color_texture), tf->userData(src->volume_color_texture));
  // The copied texture must use the destination's input set; keeping the source's would tie it to
  // an instance that may be destroyed first.
  EXPECT_EQ(tf->texContext(dst->volume_color_texture), dst->volume_input_sets[0]);

  ASSERT_NE(dst->layer_direction_uv_name[2], nullptr);
  EXPECT_NE(dst->layer_direction_uv_name[2], src->layer_direction_uv_name[2]);
  EXPECT_STREQ(dst->layer_direction_uv_name[2], "Texture UV");
  EXPECT_STREQ(dst->norm_uv_name, "normals");
  // The source holds two light records at this point. Copying the pointer would leave two
  // instances releasing one block, so render data starts out empty in the copy.
  EXPECT_EQ(dst->lights, nullptr);
  EXPECT_EQ(dst->light_count, 0);
  EXPECT_EQ(dst->radiosity_cache[0], nullptr);
  EXPECT_EQ(dst->volume_color_editor, nullptr);

  // The copy outlives its source untouched.
  destroy(src);
  EXPECT_STREQ(dst->layer_direction_uv_name[2], "Texture UV");
  EXPECT_EQ(layer_count(dst->volume_color_texture), 2);
  // The test has called neither init nor newTime on the copy, so cleanup has to cope with an
  // instance that has no lights or caches.
  rend_funcs_.cleanup(dst);
}

TEST_F(ShaderCopy, ASlotEmptyInTheSourceKeepsTheDestinationsTexture) {
  ShaderInstance *src = create();
  ShaderInstance *dst = create();
  const HostTextureFuncs *tf = refhost::texture_funcs();
  dst->volume_opacity_texture = volume_textures_create(tf, dst, VOLUME_OPACITY, "Mine");
  HostTextureID own = dst->volume_opacity_texture;
  ASSERT_EQ(inst_funcs_.copy(dst, src), nullptr);
  // Comparing the pointer, not just testing for null, shows that the texture was kept and not
  // released and created again.
  EXPECT_EQ(dst->volume_opacity_texture, own);
}

TEST_F(ShaderCopy, AStoredNameLengthThatDisagreesWithItsStringIsNormalised) {
  ShaderInstance *src = create();
  uv_map_name_assign(&src->norm_uv_name, &src->norm_uv_length, "uv");
  src->norm_uv_length = 4000;  // damaged: far beyond the string's end
  uv_map_name_assign(&src->layer_direction_uv_name[0], &src->layer_direction_uv_length[0],
                     "longer name");
  src->layer_direction_uv_length[0] = 2;  // shorter than the string
  src->layer_direction_uv_length[1] = 9;  // a length without a name
  ShaderInstance *dst = create();
  ASSERT_EQ(inst_funcs_.copy(dst, src), nullptr);
  // The length in the copy follows from the string itself: 4000 becomes 2 for "uv", 2 becomes 11
  // for "longer name", and 9 without a name becomes 0.
  EXPECT_STREQ(dst->norm_uv_name, "uv");
  EXPECT_EQ(dst->norm_uv_length, 2);
  EXPECT_STREQ(dst->layer_direction_uv_name[0], "longer name");
  EXPECT_EQ(dst->layer_direction_uv_length[0], 11);
  EXPECT_EQ(dst->layer_direction_uv_name[1], nullptr);
  EXPECT_EQ(dst->layer_direction_uv_length[1], 0);

  // The same repair can be done in place: the string stays and only its length changes, from 4000
  // to 2.
  uv_map_name_normalise(&src->norm_uv_name, &src->norm_uv_length);
  EXPECT_EQ(src->norm_uv_length, 2);
}

// One host version, and whether a copy into the instance shown by the panel should bind and
// refresh that panel again.
struct PanelCopyCase {
  int host_major;
  bool rebinds;
};

class ShaderCopyIntoPanelInstance : public ShaderCopy,
                                    public ::testing::WithParamInterface<PanelCopyCase> {};

TEST_P(ShaderCopyIntoPanelInstance, RebindsOnlyOnVersion7AndLater) {
  ShaderInstance *src = create();
  ShaderInstance *dst = create();
  HostXPanelID id = open_panel(dst);
  ASSERT_NE(id, nullptr);
  // The version is changed before the handler is activated again, so that the handler works with
  // the new number during the copy.
  refhost::ServiceRegistry::instance().set_host_major(GetParam().host_major);
  activate_handler();
  refhost::Panel &panel = refhost::Panel::from(id);
  // Emptying the panel's view makes the result unambiguous: if it shows dst afterwards, the copy
  // must have put it there.
  panel.view_instance(nullptr);
  // Taken after the view was emptied, so a refresh caused by that step is not credited to the
  // copy.
  const unsigned refreshes = panel.refresh_count();
  ASSERT_EQ(inst_funcs_.copy(dst, src), nullptr);
  EXPECT_EQ(panel.instance(), GetParam().rebinds ? dst : nullptr);
  EXPECT_EQ(panel.refresh_count() > refreshes, GetParam().rebinds);
}

// Versions 6 and 7 sit on either side of the boundary, and 11 shows that the rule is not limited
// to 7 itself.
INSTANTIATE_TEST_SUITE_P(HostVersions, ShaderCopyIntoPanelInstance,
                         ::testing::Values(PanelCopyCase{6, false}, PanelCopyCase{7, true},
                                           PanelCopyCase{11, true}));

// The panel shows a third instance here, so neither the source nor the destination of the copy may
// take its place.
TEST_F(ShaderCopy, CopyIntoAnotherInstanceLeavesThePanelAlone) {
  ShaderInstance *shown = create();
  ShaderInstance *src = create();
  ShaderInstance *dst = create();
  HostXPanelID id = open_panel(shown);
  ASSERT_EQ(inst_funcs_.copy(dst, src), nullptr);
  EXPECT_EQ(refhost::Panel::from(id).instance(), shown);
}

TEST_F(ShaderCopy, DestroyingThePanelInstanceUnbindsThePanel) {
  ShaderInstance *inst = create();
  HostXPanelID id = open_panel(inst);
  ASSERT_NE(id, nullptr);
  destroy(inst);
  EXPECT_EQ(refhost::Panel::from(id).instance(), nullptr);
  // Only the link to the instance is dropped. The panel stays known to the shader's state, so it
  // can be bound to another instance later.
  EXPECT_EQ(shader_panel_state.instance, nullptr);
  EXPECT_EQ(shader_panel_state.panel, id);
}

TEST_F(ShaderCopy, DestroyReleasesEverythingAnInstanceOwns) {
  ShaderInstance *inst = rich_source();
  // A second texture in a different slot, so that destroy has to go through more than the colour
  // slot.
  inst->volume_diffuse_texture =
      volume_textures_create(refhost::texture_funcs(), inst, VOLUME_DIFFUSE, "D");
  // Texture, bounding-box records, names, lists, caches: the leak checker
  // reports whatever destroy forgets.
  destroy(inst);
  // Both callbacks must accept a null instance and do nothing with it.
  inst_funcs_.destroy(nullptr);
  rend_funcs_.cleanup(nullptr);
}

}  // namespace

namespace {

// The parameter service with a copy that fails from its third call on.
HostVParmFuncs failing_vparm;
// The count carries on between calls, so a test has to reset it before it starts copying.
int copies = 0;
// Calls one and two are passed to the real service and the third is refused. Refused calls are
// counted too, which lets the test see whether the shader went on after the failure.
HostError failing_copy(HostVParmID to, HostVParmID from) {
  if (++copies >= 3) return "copy refused";
  return refhost::vparm_funcs()->copy(to, from);
}

TEST_F(ShaderCopy, AFailedParameterCopyEndsTheCopyWithTheHostsText) {
  // Starting from the real table keeps every other function working, so only copy behaves
  // differently. The table is a global because the registry is given its address.
  failing_vparm = *refhost::vparm_funcs();
  failing_vparm.copy = failing_copy;
  copies = 0;
  // Registered before activation, so that the handler picks up this table in place of the real
  // one.
  refhost::ServiceRegistry::instance().add("LWVParmFuncs 2", &failing_vparm);
  activate_handler();
  ShaderInstance *src = create();
  ShaderInstance *dst = create();
  const double far[3] = {42, 0, 0};
  refhost::vparm_funcs()->setVal(src->maximum_distance.handle, far);
  refhost::vparm_funcs()->setVal(src->edge_reflection.handle, far);
  uv_map_name_assign(&src->norm_uv_name, &src->norm_uv_length, "n");
  src->color_bands = 4;
  EXPECT_STREQ(inst_funcs_.copy(dst, src), "copy refused");
  // Exactly three calls: had the copy carried on past the refusal, the count would be higher.
  EXPECT_EQ(copies, 3);
  EXPECT_EQ(dst->color_bands, 4);  // plain settings are in
  EXPECT_DOUBLE_EQ(value_of(dst->maximum_distance.handle), 42);  // copied before the failure
  // Still the default of 1 and not the source's 42, so this parameter was not among the two that
  // got through.
  EXPECT_DOUBLE_EQ(value_of(dst->edge_reflection.handle), 1.0);  // not copied
  // The name is duplicated even though the copy failed. Both instances can then be destroyed
  // without releasing the same string twice.
  ASSERT_NE(dst->norm_uv_name, nullptr);
  EXPECT_NE(dst->norm_uv_name, src->norm_uv_name);
}

}  // namespace
