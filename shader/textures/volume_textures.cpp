// Volumetric textures are created on demand by the panel buttons (and by
// copy and load); the editor opens on them with the shader's hooks, which
// tell the host the instance changed and give the volume inputs' ranges.
#include "shader/textures/volume_textures.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host/item_info.h"
#include "host/object_info.h"
#include "services/host_services.h"

// Indexed by slot in step with kVolumeSlotFields, so a change of order must be made in both. The
// colour slot takes input set 0, which offers 25 inputs; the other three take set 1 with all 26.
const VolumeSlotInfo kVolumeSlotInfo[kVolumeTextureSlots] = {
    {HOST_TRT_COLOR, 0, "VolumetricColorTexture", "VolumeColorTexture",
     "ZEL_Vireon - Volumetric Color", 0x8059},
    {HOST_TRT_PERCENT, 1, "VolumetricOpacityTexture", "VolumeOpacityTexture",
     "ZEL_Vireon - Volumetric Opacity", 0x805B},
    {HOST_TRT_PERCENT, 1, "VolumetricLuminousTexture", "VolumeLuminousTexture",
     "ZEL_Vireon - Volumetric Luminous", 0x805D},
    {HOST_TRT_PERCENT, 1, "VolumetricDiffuseTexture", "VolumeDiffuseTexture",
     "ZEL_Vireon - Volumetric Diffuse", 0x805F},
};

// Borrowed, not owned. volume_textures_edit points it at the record of the slot opened last, and
// volume_textures_release resets it when that record goes; without the reset editor_gradient would
// write into freed memory.
VolumeBoundingBox *volume_textures_current_box;

namespace {

// The fallback result: volume_textures_bounding_box writes it first, so that each of its early
// returns leaves a usable one-unit cube at the origin.
void unit_box(double box[6], double center[3]) {
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = -0.5;
    box[2 * a + 1] = 0.5;
    center[a] = 0.0;
  }
}

// Carries the running box through the host's scan callback. box points at six doubles of the
// caller, and count 0 means that they hold no point yet.
struct PointScan {
  HostMeshInfo *mesh;
  double *box;
  int count;
};

int scan_point(void *data, HostPointID point) {
  auto *scan = static_cast<PointScan *>(data);
  float p[3] = {0, 0, 0};
  scan->mesh->pntBasePos(scan->mesh, point, p);
  for (int a = 0; a < 3; ++a) {
    // The first point sets both bounds of each axis, since the caller's zeros are no real bounds:
    // without the count test, points at x 2 and 3 would give 0 to 3 instead of 2 to 3.
    if (scan->count == 0 || p[a] < scan->box[2 * a]) scan->box[2 * a] = p[a];
    if (scan->count == 0 || p[a] > scan->box[2 * a + 1]) scan->box[2 * a + 1] = p[a];
  }
  ++scan->count;
  return 0;
}

void notify_changed(void *instance) {
  if (shader_panel_services.inst_update)
    shader_panel_services.inst_update("ShaderHandler", instance);
}

// user_data is the ShaderInstance that volume_textures_edit gave the editor at creation; the host
// is told of a change to it whatever the event was.
void editor_event(HostTxtrEditorID /*editor*/, int /*event*/, void *user_data) {
  notify_changed(user_data);
}

// The texture stays with its slot when the editor lets it go.
void editor_remove(HostTxtrEditorID /*editor*/, HostTextureID /*texture*/, void * /*user_data*/) {}

// The box of the texture's own bounding-box record.
int editor_box(HostTxtrEditorID /*editor*/, HostTextureID texture, double box[6],
               void * /*user_data*/) {
  const HostTextureFuncs *tf = shader_panel_services.texture_funcs;
  const auto *record =
      tf && tf->userData ? static_cast<const VolumeBoundingBox *>(tf->userData(texture)) : nullptr;
  if (!record || !box) return 0;
  memcpy(box, record->box, sizeof record->box);
  return 1;
}

double distance3(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Gradient ranges of the volume inputs (input numbers counted from 1);
// 1 when the range was set.
int editor_gradient(HostTxtrEditorID /*editor*/, HostGradParamDesc *input,
                    int input_index, void * /*user_data*/) {
  VolumeBoundingBox *record = volume_textures_current_box;
  if (!input || !record) return 0;
  // Measured anew at each query, so that the ranges follow an object edited since the texture was
  // created. editor_box reports the new box too when asked about the same texture.
  record->object = volume_textures_bounding_box(record->surface, record->box, record->center);
  const int n = input_index + 1;
  double item_pos[3] = {0, 0, 0};
  const bool has_item = input->item && shader_panel_services.item_info &&
                        shader_panel_services.item_info->param;
  if (has_item)
    shader_panel_services.item_info->param(input->item, HOST_IP_W_POSITION, 0.0, item_pos);
  if (n >= 1 && n <= 3) {
    input->start = 0;
    input->end = has_item ? distance3(item_pos, record->center) : 10.0;
  } else if (n >= 4 && n <= 6) {
    // Inputs 4, 5 and 6 take axis 0, 1 and 2: with the centre at x 3 and the item at x 5, input 4
    // ends at 2.
    input->start = 0;
    input->end = has_item ? fabs(record->center[n - 4] - item_pos[n - 4]) : 10.0;
  } else if (n == 7 || n == 8 || n == 26) {
    // The longest edge of the box: edges of 2, 5 and 1 give a range of 0 to 5.
    double extent = 0;
    for (int a = 0; a < 3; ++a)
      extent = fmax(extent, record->box[2 * a + 1] - record->box[2 * a]);
    input->start = 0;
    input->end = extent;
  } else if (n >= 18 && n <= 24) {
    input->start = 1;
    input->end = 3;
  } else if (n == 25) {
    input->start = 0;
    input->end = 1;
  } else {
    // Reached by inputs 9 to 17 and by numbers outside 1 to 26; their descriptor keeps its start
    // and end.
    return 0;
  }
  return 1;
}

constexpr HostTxtrEdHooks kEditorHooks = {editor_remove, editor_box, editor_event,
                                          editor_gradient};
// The host's editor flags word for the shader's volumetric editors.
constexpr int kEditorFlags = 30;

}  // namespace

// A null result does not mean that box and center are unset: they hold the unit cube at the origin
// or, without item_info, the layers' box around that same centre point.
HostItemID volume_textures_bounding_box(HostSurfaceID surface, double box[6],
                                        double center[3]) noexcept {
  const ShaderPanelServices &s = shader_panel_services;
  unit_box(box, center);
  // The modelling application: the box of its current layers.
  if (!s.item_info) {
    double layers[6];
    if (s.state_query && s.state_query->layerBBox &&
        s.state_query->layerBBox(0, layers) > 0)
      memcpy(box, layers, sizeof(layers));
    return nullptr;
  }
  if (!surface || !s.surface_funcs || !s.surface_funcs->sceneObject) return nullptr;
  const char *owner = s.surface_funcs->sceneObject(surface);
  if (!owner || !s.object_info || !s.object_info->filename) return nullptr;
  HostItemID object = nullptr;
  // The surface gives its owner as a string that is compared with each object's file name; when
  // several objects share that file, the first one listed is taken.
  for (HostItemID item = s.item_info->first(HOST_ITEM_OBJECT, nullptr); item;
       item = s.item_info->next(item)) {
    const char *file = s.object_info->filename(item);
    if (file && strcmp(file, owner) == 0) {
      object = item;
      break;
    }
  }
  if (!object || !s.object_info->meshInfo) return nullptr;
  HostMeshInfo *mesh = s.object_info->meshInfo(object, 1);
  if (!mesh) return nullptr;
  // Collected apart from box, so that a mesh without points leaves the unit cube in place.
  double found[6] = {0, 0, 0, 0, 0, 0};
  PointScan scan{mesh, found, 0};
  if (mesh->scanPoints && mesh->pntBasePos) mesh->scanPoints(mesh, scan_point, &scan);
  // Released ahead of the count test, so that the return for an empty mesh does not leak it.
  if (mesh->destroy) mesh->destroy(mesh);
  if (scan.count == 0) return nullptr;
  memcpy(box, found, sizeof(found));
  if (s.item_info->param) s.item_info->param(object, HOST_IP_W_POSITION, 0.0, center);
  return object;
}

HostTextureID volume_textures_create(const HostTextureFuncs *funcs, ShaderInstance *inst,
                                     int slot, const char *name) noexcept {
  if (!funcs || !funcs->create || !inst || slot < 0 || slot >= kVolumeTextureSlots)
    return nullptr;
  // Handed to the texture as user data: after a successful create volume_textures_release frees
  // it, and only a failed create frees it here.
  auto *record = static_cast<VolumeBoundingBox *>(calloc(1, sizeof(VolumeBoundingBox)));
  if (!record) return nullptr;
  record->surface = inst->surface;
  record->object = volume_textures_bounding_box(inst->surface, record->box, record->center);
  const VolumeSlotInfo &info = kVolumeSlotInfo[slot];
  HostTextureID texture = funcs->create(info.return_type, name,
                                        inst->volume_input_sets[info.input_set], record);
  if (!texture) {
    free(record);
    return nullptr;
  }
  if (funcs->setEnvGroup) funcs->setEnvGroup(texture, inst->channel_group);
  return texture;
}

void volume_textures_release(const HostTextureFuncs *funcs, HostTextureID texture) noexcept {
  if (!texture || !funcs) return;
  // Fetched before destroy, as the record can only be reached through the texture.
  void *record = funcs->userData ? funcs->userData(texture) : nullptr;
  if (record == volume_textures_current_box) volume_textures_current_box = nullptr;
  free(record);
  if (funcs->destroy) funcs->destroy(texture);
}

void volume_textures_edit(ShaderInstance *inst, int slot) noexcept {
  const ShaderPanelServices &s = shader_panel_services;
  if (!inst || slot < 0 || slot >= kVolumeTextureSlots) return;
  const VolumeSlotInfo &info = kVolumeSlotInfo[slot];
  const char *title = nullptr;
  if (inst->surface && s.surface_funcs && s.surface_funcs->name)
    title = s.surface_funcs->name(inst->surface);
  if (!title) title = "HyperVoxel";

  // References into the instance: a texture or editor made here is kept there and reused at the
  // next press.
  HostTextureID &texture = inst->*kVolumeSlotFields[slot].texture;
  if (!texture) texture = volume_textures_create(s.texture_funcs, inst, slot, info.button_name);
  if (!texture) return;
  HostTxtrEditorID &editor = inst->*kVolumeSlotFields[slot].editor;
  if (!editor && s.txtr_editor && s.txtr_editor->create)
    editor = s.txtr_editor->create(title, kEditorFlags, &kEditorHooks, inst);
  if (editor && s.txtr_editor) {
    // The range hook is installed again at every press: the editor keeps
    // it only for the texture it showed when it was installed.
    if (s.txtr_editor->setTexture) s.txtr_editor->setTexture(editor, texture, info.editor_title);
    if (s.txtr_editor->setGradientHook) s.txtr_editor->setGradientHook(editor, editor_gradient);
    if (s.txtr_editor->open) s.txtr_editor->open(editor);
  }
  // Done even when no editor could be opened. From here on editor_gradient works on this slot's
  // record.
  if (s.texture_funcs && s.texture_funcs->userData)
    volume_textures_current_box =
        static_cast<VolumeBoundingBox *>(s.texture_funcs->userData(texture));
}
