// The settings panel. Values travel between the host's panel and the
// instance through get (the address of the value, or the enveloped
// parameter's handle) and set (integers and doubles; envelope controls are
// changed by the host through the parameter itself). The control and data
// lists are built in display order from the enveloped-parameter and
// plain-setting tables, which also give get, set and the ranges.
#include "shader/ui/shader_panel.h"

#include <stddef.h>
#include <string.h>

#include "host/object_info.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/plain_setting_table.h"
#include "shader/settings/uv_map_name.h"
#include "shader/textures/volume_textures.h"
#include "shader/ui/volume_texture_buttons.h"

// Builds the settings panel from the setting tables and moves values between it and a shader
// instance. shader_panel_build fills the control lists, sends layout and ranges, registers get and
// set, and then attaches the instance. Get hands out addresses inside the instance or an envelope
// handle, while set stores plain values; layered controls go through the instance's current layer.
// Choosing another layer raises a refresh flag that the change notification consumes. The lists
// and the remembered panel and instance are shared module state, so one panel is tracked at a
// time.
const char *shader_panel_direction_uv_list[kUvListEntries];
const char *shader_panel_norm_uv_list[kUvListEntries];

namespace {

// The bounds of the control identifiers that set accepts. Layout identifiers start right above, at
// 0x806C, and are turned away by the range check.
constexpr unsigned int kFirstId = 0x8001;
constexpr unsigned int kLastId = 0x806B;
constexpr unsigned int kNormUvId = 0x803C;
constexpr unsigned int kDirectionUvId = 0x8038;
constexpr unsigned int kLayerIds[3] = {0x8028, 0x8029, 0x802A};

#define ZV_P23 "                       P"

}  // namespace

namespace {

// The controls in the order the panel lists them. Labels and classes come
// from the enveloped-parameter table, the plain-setting table, or (for the
// controls that show no setting of their own) kOwnControls below.
// clang-format off
const unsigned int kPanelOrder[] = {
    0x800C, 0x8001, 0x8002, 0x802F, 0x8005, 0x8007, 0x8008, 0x8009,
    0x800A, 0x800B, 0x8030, 0x800D, 0x800E, 0x800F, 0x8010, 0x8011,
    0x8014, 0x8015, 0x8016, 0x8017, 0x8018, 0x801A, 0x801B, 0x8031,
    0x8032, 0x8036, 0x8033, 0x8034, 0x8035, 0x8037, 0x803C, 0x803D,
    0x803E, 0x8028, 0x8029, 0x802A, 0x802B, 0x802C, 0x802D, 0x802E,
    0x801C, 0x801D, 0x801E, 0x801F, 0x8020, 0x8021, 0x8022, 0x8023,
    0x8027, 0x8024, 0x8025, 0x8026, 0x8038, 0x8039, 0x803A, 0x803F,
    0x8040, 0x8041, 0x8042, 0x8043, 0x8044, 0x8045, 0x8046, 0x8049,
    0x8047, 0x8048, 0x804A, 0x804B, 0x804C, 0x804D, 0x804E, 0x804F,
    0x8012, 0x8019, 0x8013, 0x8050, 0x8051, 0x8052, 0x8053, 0x8054,
    0x8055, 0x8056, 0x8057, 0x8060, 0x8058, 0x8059, 0x805E, 0x805F,
    0x8061, 0x8062, 0x8063, 0x805C, 0x805D, 0x805A, 0x805B, 0x8064,
    0x8066, 0x8065, 0x8067, 0x8068, 0x8069, 0x806A, 0x806B,
};
// clang-format on
constexpr int kPanelControlCount = static_cast<int>(sizeof(kPanelOrder) / sizeof(kPanelOrder[0]));

// A control has two classes: `cls` chooses the widget and `data_cls` the type of the value behind
// it. The texture buttons carry no value, so theirs is empty.
struct OwnControl {
  unsigned int id;
  const char *label;
  const char *cls;
  const char *data_cls;
};

// The shared "Specular layer" pop-ups, the UV-map pop-ups and the texture
// editors' buttons.
const OwnControl kOwnControls[] = {
    {kLayerIds[0], "Specular layer", "iPopChoice", "integer"},
    {kLayerIds[1], "Specular layer", "iPopChoice", "integer"},
    {kLayerIds[2], "Specular layer", "iPopChoice", "integer"},
    {kNormUvId, "Norm. control UV-map", "iPopChoice", "integer"},
    {kDirectionUvId, "Direction UV-map", "iPopChoice", "integer"},
    {0x8059, "Edit color texture", "vButton", ""},
    {0x805B, "Edit opacity texture", "vButton", ""},
    {0x805D, "Edit luminous texture", "vButton", ""},
    {0x805F, "Edit diffuse texture", "vButton", ""},
};

// Where the data description names a control differently from the panel;
// hosts show these names, so they stay as they have always been written.
struct DataLabel {
  unsigned int id;
  const char *label;
};

const DataLabel kDataLabels[] = {
    {0x8024, "Angle contoler"},
    {0x8025, "Effect assistance axis H"},
    {0x8026, ZV_P23},
    {kDirectionUvId, "Direction UV map"},
    {0x8012, "SSS uses this function"},
    {0x8019, "SSS uses this function"},
    {0x8060, "Volume Quality"},
};

// The panel's control and data lists, filled from the tables in display
// order (null-terminated).
HostXPanelControl g_controls[kPanelControlCount + 1];
// Same index as g_controls, with one extra entry for the terminator. Static storage keeps both
// lists alive after shader_panel_build returns.
HostXPanelData g_data[kPanelControlCount + 1];

// Looks up each identifier in the enveloped table, then the plain table, then kOwnControls; the
// first hit wins. An identifier found in none of them would enter the lists with a null label and
// class, so a new entry in kPanelOrder needs a row in one of the three.
void build_lists() {
  int n = 0;
  for (unsigned int id : kPanelOrder) {
    const char *label = nullptr, *cls = nullptr, *data_cls = nullptr;
    if (const EnvParamDesc *e = env_param_find_control(id)) {
      label = e->label;
      cls = data_cls = env_param_panel_class(e);
    } else if (const PlainSettingDesc *d = plain_setting_find_control(id)) {
      label = d->label;
      cls = d->panel_class;
      // Tells the host how wide the value is; it has to agree with the double or 32-bit access
      // that shader_panel_set makes for the same type.
      data_cls = d->type == PLAIN_FP ? "float" : "integer";
    } else {
      for (const OwnControl &c : kOwnControls)
        if (c.id == id) {
          label = c.label;
          cls = c.cls;
          data_cls = c.data_cls;
        }
    }
    // Starts as the panel's label and is replaced where kDataLabels has an entry: control 0x8038
    // reads "Direction UV-map" on the panel but "Direction UV map" in the data description.
    const char *data_label = label;
    for (const DataLabel &l : kDataLabels)
      if (l.id == id) data_label = l.label;
    g_controls[n] = {id, label, cls};
    g_data[n] = {id, data_label, data_cls};
    ++n;
  }
  g_controls[n] = {0, nullptr, nullptr};
  g_data[n] = {0, nullptr, nullptr};
}

}  // namespace

namespace {

// The current layer forced into the array range: a negative value becomes 0 and anything from
// kSpecularLayers up becomes the last layer. Callers index per-layer arrays with the result
// directly.
int layer_of(const ShaderInstance *inst) {
  const int layer = inst->current_layer;
  return layer < 0 ? 0 : layer >= kSpecularLayers ? kSpecularLayers - 1 : layer;
}

// A plain setting's value; per-layer settings show the current layer's.
void *plain_address(ShaderInstance *inst, const PlainSettingDesc *d) {
  return plain_setting_address(inst, d, d->layered ? layer_of(inst) : 0);
}

// The three pop-ups sit on different pages but stand for the same field, current_layer, so
// choosing a layer on one page moves the other two as well.
bool is_layer_id(unsigned int id) {
  return id == kLayerIds[0] || id == kLayerIds[1] || id == kLayerIds[2];
}

// ---- UV-map pop-ups

// Rebuilds `list` from the scene's UV maps and returns the entry matching
// `stored` (0 when none is stored or none matches).
int rebuild_uv_list(const char **list, const char *stored) {
  // Clearing first removes names left from an earlier, longer list and keeps the entries after the
  // last name null.
  for (int i = 0; i < kUvListEntries; ++i) list[i] = nullptr;
  list[0] = "(none)";
  const HostSceneObjects *so = shader_panel_services.scene_objects;
  int count = so && so->numVMaps ? so->numVMaps(HOST_VMAP_TXUV) : 0;
  // Further maps are left out so that the fixed-size list is not overrun.
  if (count > kUvListMaps) count = kUvListMaps;
  int found = 0;
  int n = 1;
  for (int i = 0; i < count; ++i) {
    const char *name = so->vmapName ? so->vmapName(HOST_VMAP_TXUV, i) : nullptr;
    if (!name) continue;
    // The list keeps the host's string pointer, not a copy, which is one reason to rebuild it on
    // each read.
    list[n] = name;
    // With duplicate names the first match is kept. 0 can serve as "not found" because entry 0 is
    // "(none)".
    if (stored && found == 0 && strcmp(name, stored) == 0) found = n;
    ++n;
  }
  return found;
}

// Stores UV map `index` (0 = "(none)") as the name of a pop-up.
void set_uv_choice(char **name, int32_t *length, int32_t *index, int choice) {
  // The old name goes first, so each early return below leaves a consistent "(none)": no name and
  // index 0.
  uv_map_name_clear(name, length);
  *index = 0;
  if (choice <= 0 || choice > kUvListMaps) return;
  const HostSceneObjects *so = shader_panel_services.scene_objects;
  // Entry 0 is "(none)", so the map index is one less than the choice: choice 3 asks for map 2.
  const char *source = so && so->vmapName ? so->vmapName(HOST_VMAP_TXUV, choice - 1) : nullptr;
  if (!source || !source[0]) return;
  // The index moves only when the name was stored, which keeps the two in agreement if the
  // assignment fails.
  if (uv_map_name_assign(name, length, source)) *index = choice;
}

void notify_changed(void *instance) {
  if (shader_panel_services.inst_update)
    shader_panel_services.inst_update("ShaderHandler", instance);
}

// ---- layout

const char *const kSideEntries[] = {"Inside", "Outside", "Inside(Fliped)", "No define", nullptr};
const char *const kColorModeEntries[] = {"Surface", "Solid", nullptr};
const char *const kSamplingEntries[] = {"Spider net", "Adaptive Spider net", "Random",
                                        "Adaptive random", nullptr};
const char *const kInteractionEntries[] = {"Regular interaction", "High interaction",
                                           "Low interaction", "Non interaction",
                                           "Environment only", nullptr};
// Shared by the three layer pop-ups. The position of an entry is the value of current_layer, so
// "Layer-1" is 0, and the number of entries has to follow kSpecularLayers.
const char *const kLayerEntries[] = {"Layer-1", "Layer-2", "Layer-3", "Layer-4",
                                     "Layer-5", "Layer-6", nullptr};
const char *const kSpecularModeEntries[] = {"Halation", "Fan (Beam X 2)", "Band (Beam X 2)",
                                            nullptr};
const char *const kAngleControlEntries[] = {"Light&Camera", "Light&Object Y-axis",
                                            "Object Y-axis", "Y-axis(effect by UV)",
                                            "UV gradient", nullptr};
// 0xDF is the half-width semi-voiced mark of the Japanese code page, shown
// by the host as a degree sign.
const char *const kDiffuseModeEntries[] = {"Nomal", "Invert", "Roll90\xDF",
                                           "Roll90\xDF & Invert", nullptr};
const char *const kPreviewEntries[] = {"Black", "Check board", "Layout", nullptr};
const char *const kCollectionEntries[] = {"Standard", "Standard AGC", "Course fitting",
                                          "Course fitting AGC", "Lights tracking",
                                          "Lights tracking AGC", nullptr};

// Unlabelled groups.
const unsigned int kG8084[] = {0x800C, 0x8001, 0x8002, 0x802F, 0x8068, 0x8005, 0};
// Identifier lists end with 0, and their order is the order within the group. Each array's suffix
// is the identifier its group gets in kShaderPanelLayout, so kG8085 belongs to 0x8085.
const unsigned int kG8085[] = {0x8007, 0x8008, 0x8009, 0};
const unsigned int kG8086[] = {0x800A, 0x800B, 0};
const unsigned int kG8087[] = {0x8030, 0};
const unsigned int kG8088[] = {0x800D, 0x800E, 0x800F, 0x8013, 0x8010, 0x8011, 0x8012, 0};
const unsigned int kG8089[] = {0x8014, 0x8015, 0x8016, 0x8017, 0x801A, 0x8018, 0x801B, 0x8019, 0};
const unsigned int kG808A[] = {0x8031, 0x8032, 0x8033, 0x8036, 0x8034, 0x8035, 0};
const unsigned int kG808B[] = {0x803C, 0x803D, 0x803E, 0};
const unsigned int kG808C[] = {0x803F, 0x8040, 0x8041, 0};
const unsigned int kG808D[] = {0x8028, 0x802D, 0x802E, 0x802C, 0x802B, 0x8020, 0x8021, 0};
const unsigned int kG808E[] = {0x8029, 0x801C, 0x801D, 0x801E, 0x8022, 0x8023, 0x8027, 0x801F, 0};
const unsigned int kG808F[] = {0x802A, 0x8024, 0x8025, 0x8026, 0x8038, 0x8039, 0x803A, 0};
const unsigned int kG8090[] = {0x8042, 0x8043, 0x8044, 0x8049, 0x8048, 0x8045, 0x8047, 0x8046, 0};
const unsigned int kG8091[] = {0x804A, 0x804B, 0x8066, 0x804C, 0};
const unsigned int kG8092[] = {0x804D, 0x804E, 0x8065, 0x804F, 0};
const unsigned int kG8093[] = {0x8050, 0x8051, 0x8052, 0x8053, 0x8054, 0x8055, 0x8056, 0x8057, 0};
const unsigned int kG8096[] = {0x8060, 0};
const unsigned int kG8097[] = {0x8058, 0x8059, 0};
const unsigned int kG8098[] = {0x805E, 0x805F, 0x8061, 0};
const unsigned int kG8099[] = {0x805C, 0x805D, 0};
const unsigned int kG809A[] = {0x805A, 0x805B, 0x8062, 0};
const unsigned int kG809B[] = {0x8063, 0};
const unsigned int kG809C[] = {0x8037, 0};

// Tab pages (labelled groups), the inner tab rows, the outer labelled
// groups and the outer tab row use the free layout identifiers.
enum : unsigned int {
  // The values run on without gaps: the 16 pages take 0x806C to 0x807B, the inner tab rows 0x807C
  // to 0x807F, the outer groups 0x8080 to 0x8083, and the unlabelled groups follow from 0x8084. A
  // seventeenth page would collide with kTabs1. The outer tab row takes 0x8094, which the group
  // numbering skips.
  kPageStandard = 0x806C, kPageSss, kPageCaustics, kPageRadiosity,
  kPageSpecular1, kPageSpecular2, kPageSpecular3, kPageExtraLight,
  kPageRayTrace1, kPageRayTrace2, kPageVolumetric1, kPageVolumetric2,
  kPageDiffuse, kPageUndercoat, kPageCache, kPageTrouble,
  kTabs1 = 0x807C, kTabs2, kTabs3, kTabs4,
  kOuter1 = 0x8080, kOuter2, kOuter3, kOuter4,
  kOuterTabs = 0x8094,
};

const unsigned int kPStandard[] = {0x8084, 0};
const unsigned int kPSss[] = {0x8090, 0};
const unsigned int kPCaustics[] = {0x8088, 0};
const unsigned int kPRadiosity[] = {0x8089, 0};
const unsigned int kPSpecular1[] = {0x808D, 0};
const unsigned int kPSpecular2[] = {0x808E, 0};
const unsigned int kPSpecular3[] = {0x808F, 0};
const unsigned int kPRayTrace1[] = {0x8085, 0x8086, 0x8087, 0};
const unsigned int kPRayTrace2[] = {0x8091, 0x8092, 0};
const unsigned int kPDiffuse[] = {0x808A, 0x809C, 0};
const unsigned int kPUndercoat[] = {0x808C, 0x808B, 0};
const unsigned int kPCache[] = {0x8093, 0};
const unsigned int kPVolumetric1[] = {0x8096, 0x8097, 0x8099, 0};
const unsigned int kPVolumetric2[] = {0x8098, 0x809A, 0x809B, 0};
// This page and the extra-light page list controls directly; the other pages list unlabelled
// groups.
const unsigned int kPTrouble[] = {0x8064, 0x8067, 0};
const unsigned int kPExtraLight[] = {0x8069, 0x806A, 0x806B, 0};
// Nesting runs from the outer tabs to outer groups, inner tabs, pages, groups and controls.
// Control 0x8042, for example, is reached through kOuterTabs, kOuter1, kTabs1, kPageSss and group
// 0x8090.
const unsigned int kT1[] = {kPageStandard, kPageSss, kPageCaustics, kPageRadiosity, 0};
const unsigned int kT2[] = {kPageSpecular1, kPageSpecular2, kPageSpecular3, kPageExtraLight, 0};
const unsigned int kT3[] = {kPageRayTrace1, kPageRayTrace2, kPageVolumetric1, kPageVolumetric2, 0};
const unsigned int kT4[] = {kPageDiffuse, kPageUndercoat, kPageCache, kPageTrouble, 0};
const unsigned int kO1[] = {kTabs1, 0};
const unsigned int kO2[] = {kTabs2, 0};
const unsigned int kO3[] = {kTabs3, 0};
const unsigned int kO4[] = {kTabs4, 0};
const unsigned int kOuter[] = {kOuter1, kOuter2, kOuter3, kOuter4, 0};

}  // namespace

#define ZV_GROUP(id, ids) {HOST_XH_GROUP, id, nullptr, ids, nullptr, 0, 0, 0, nullptr}
#define ZV_PAGE(id, label, ids) {HOST_XH_GROUP, id, label, ids, nullptr, 0, 0, 0, nullptr}
#define ZV_TABS(id, ids) {HOST_XH_TABS, id, nullptr, ids, nullptr, 0, 0, 0, nullptr}
#define ZV_LIST(id, entries) {HOST_XH_STRLIST, id, nullptr, nullptr, entries, 0, 0, 0, nullptr}
// The hint has one generic function field, so the callback's type is cast away here. The function
// must have the signature the host uses for buttons, because the compiler can no longer check it.
#define ZV_BUTTON(id, fn) {HOST_XH_BUTTON, id, nullptr, nullptr, nullptr, 0, 0, 0, \
                           reinterpret_cast<void (*)(void)>(fn)}

// clang-format off
const HostXPanelHint kShaderPanelLayout[] = {
  {HOST_XH_TITLE, 0, "Vireon", nullptr, nullptr, 0, 0, 0, nullptr},
  ZV_GROUP(0x8084, kG8084), ZV_GROUP(0x8085, kG8085), ZV_GROUP(0x8086, kG8086),
  ZV_GROUP(0x8087, kG8087), ZV_GROUP(0x8088, kG8088), ZV_GROUP(0x8089, kG8089),
  ZV_GROUP(0x808A, kG808A), ZV_GROUP(0x808B, kG808B), ZV_GROUP(0x808C, kG808C),
  ZV_GROUP(0x808D, kG808D), ZV_GROUP(0x808E, kG808E), ZV_GROUP(0x808F, kG808F),
  ZV_GROUP(0x8090, kG8090), ZV_GROUP(0x8091, kG8091), ZV_GROUP(0x8092, kG8092),
  ZV_GROUP(0x8093, kG8093), ZV_GROUP(0x8096, kG8096), ZV_GROUP(0x8097, kG8097),
  ZV_GROUP(0x8098, kG8098), ZV_GROUP(0x8099, kG8099), ZV_GROUP(0x809A, kG809A),
  ZV_GROUP(0x809B, kG809B), ZV_GROUP(0x809C, kG809C),
  ZV_PAGE(kPageStandard, "Standard", kPStandard),
  ZV_PAGE(kPageSss, "SSS_diffuse", kPSss),
  ZV_PAGE(kPageCaustics, "Caustics", kPCaustics),
  ZV_PAGE(kPageRadiosity, "Radiosity", kPRadiosity),
  ZV_PAGE(kPageSpecular1, "Specular-1", kPSpecular1),
  ZV_PAGE(kPageSpecular2, "Specular-2", kPSpecular2),
  ZV_PAGE(kPageSpecular3, "Specular-3", kPSpecular3),
  ZV_PAGE(kPageRayTrace1, "Ray_trace-1", kPRayTrace1),
  ZV_PAGE(kPageRayTrace2, "Ray_trace-2", kPRayTrace2),
  ZV_PAGE(kPageDiffuse, "Diffuse", kPDiffuse),
  ZV_PAGE(kPageUndercoat, "Undercoat&Norm.", kPUndercoat),
  ZV_PAGE(kPageCache, "Cache", kPCache),
  ZV_PAGE(kPageVolumetric1, "Volumetric-1", kPVolumetric1),
  ZV_PAGE(kPageVolumetric2, "Volumetric-2", kPVolumetric2),
  ZV_PAGE(kPageTrouble, "Trouble_shoot", kPTrouble),
  ZV_PAGE(kPageExtraLight, "Extra_light", kPExtraLight),
  ZV_TABS(kTabs1, kT1), ZV_TABS(kTabs2, kT2), ZV_TABS(kTabs3, kT3), ZV_TABS(kTabs4, kT4),
  ZV_PAGE(kOuter1, "Group-1", kO1), ZV_PAGE(kOuter2, "Group-2", kO2),
  ZV_PAGE(kOuter3, "Group-3", kO3), ZV_PAGE(kOuter4, "Group-4", kO4),
  ZV_TABS(kOuterTabs, kOuter),
  ZV_LIST(0x800C, kSideEntries), ZV_LIST(0x8001, kColorModeEntries),
  ZV_LIST(0x8005, kPreviewEntries), ZV_LIST(0x8024, kAngleControlEntries),
  ZV_LIST(0x8028, kLayerEntries), ZV_LIST(0x8029, kLayerEntries), ZV_LIST(0x802A, kLayerEntries),
  ZV_LIST(0x801E, kSpecularModeEntries), ZV_LIST(0x8031, kDiffuseModeEntries),
  ZV_LIST(0x800D, kSamplingEntries), ZV_LIST(0x8014, kSamplingEntries),
  ZV_LIST(0x8042, kSamplingEntries), ZV_LIST(0x804A, kSamplingEntries),
  ZV_LIST(0x804D, kSamplingEntries), ZV_LIST(0x801A, kInteractionEntries),
  ZV_LIST(0x8048, kCollectionEntries),
  ZV_LIST(kDirectionUvId, shader_panel_direction_uv_list),
  ZV_LIST(kNormUvId, shader_panel_norm_uv_list),
  ZV_BUTTON(0x8059, volume_textures_button), ZV_BUTTON(0x805B, volume_textures_button),
  ZV_BUTTON(0x805D, volume_textures_button), ZV_BUTTON(0x805F, volume_textures_button),
  ZV_BUTTON(0x8030, shader_panel_pick_color), ZV_BUTTON(0x8035, shader_panel_pick_color),
  ZV_BUTTON(0x802B, shader_panel_pick_color),
  {HOST_XH_CHGNOTIFY, 0, nullptr, nullptr, nullptr, 0, 0, 0,
   reinterpret_cast<void (*)(void)>(shader_panel_changed)},
  {HOST_XH_DESTROYNOTIFY, 0, nullptr, nullptr, nullptr, 0, 0, 0,
   reinterpret_cast<void (*)(void)>(shader_panel_closed)},
  {HOST_XH_END, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr},
};
// clang-format on

#undef ZV_GROUP
#undef ZV_PAGE
#undef ZV_TABS
#undef ZV_LIST
#undef ZV_BUTTON

namespace {

// The three "Specular layer" pop-ups show the current layer.
constexpr double kLayerRange[3] = {0, 6, 1};

// Each range is given twice: with its step, then as bounds alone.
constexpr int kRangeHints = 2 * (kEnvParamRows + kPlainSettingRows + 3) + 1;

// Rows without a panel range are skipped, so kRangeHints is the upper limit of what is written:
// two hints per row and layer pop-up, plus the end marker. The returned count includes that
// marker.
int build_range_hints(HostXPanelHint *out) {
  int n = 0;
  // Emits the pair for one control; a control with range 0 to 1 and step 0.1 yields (0, 1, 0.1)
  // followed by (0, 1, 0).
  auto add = [&](unsigned int id, double min, double max, double step) {
    out[n++] = {HOST_XH_RANGE, id, nullptr, nullptr, nullptr, min, max, step, nullptr};
    out[n++] = {HOST_XH_RANGE, id, nullptr, nullptr, nullptr, min, max, 0, nullptr};
  };
  // Enveloped parameters have no step of their own in the table and use 1; plain settings bring
  // theirs.
  for (const EnvParamDesc &d : kEnvParamTable)
    if (d.has_panel_range) add(d.control_id, d.panel_min, d.panel_max, 1);
  for (const PlainSettingDesc &d : kPlainSettingTable)
    if (d.has_panel_range) add(d.control_id, d.panel_min, d.panel_max, d.panel_step);
  for (unsigned int id : kLayerIds) add(id, kLayerRange[0], kLayerRange[1], kLayerRange[2]);
  out[n++] = {HOST_XH_END, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr};
  return n;
}

// The instance that shader_panel_build stored as the panel's user data. It is null once
// shader_panel_forget has detached it, so callers have to test the result.
ShaderInstance *panel_instance(HostXPanelID panel) {
  const HostXPanelFuncs *xp = shader_panel_services.xpanel;
  if (!xp || !xp->getUserData) return nullptr;
  return static_cast<ShaderInstance *>(xp->getUserData(panel));
}

// Rebuilds every attached texture so that it uses the shader's own inputs
// (hosts of major version 6 and earlier make textures without them).
void rebuild_textures(ShaderInstance *inst) {
  const HostVParmFuncs *vp = shader_panel_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_panel_services.texture_funcs;
  const HostChannelInfo *ci = shader_panel_services.channel_info;
  // The functions the exchange cannot do without are checked once here; the optional ones are
  // tested at each use below.
  if (!vp || !tf || !vp->getState || !vp->getTex || !vp->setState || !tf->create) return;
  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  for (const EnvParamRef &ref : order) {
    HostVParmID handle = *env_param_handle(inst, ref.desc, ref.layer);
    // Skips parameters without a handle and those that cannot carry a texture; the state test
    // below then skips those with none switched on.
    if (!handle || ref.desc->texture == HOST_VPF_NONE) continue;
    const unsigned int state = vp->getState(handle);
    if (!(state & HOST_VPSF_TEXTURE)) continue;
    HostTextureID texture = vp->getTex(handle);
    if (!texture) continue;
    const char *name = nullptr;
    if (ci && ci->groupName && tf->envGroup) name = ci->groupName(tf->envGroup(texture));
    void *user = tf->userData ? tf->userData(texture) : nullptr;
    // A temporary texture in the context holding the shader's inputs. It takes over the old one's
    // group name and user data, and if it cannot be made the old texture stays attached.
    HostTextureID fresh = tf->create(env_param_texture_return_type(ref.desc), name ? name : "",
                                     env_param_context(inst, ref.desc), user);
    if (!fresh) continue;
    // The settings have to be saved into the temporary before the texture state is switched off
    // below.
    if (tf->copy) tf->copy(fresh, texture);
    // Turning the texture flag off and on again makes the host attach a texture anew. The old
    // `texture` pointer is not used after this point; the handle is asked again instead.
    vp->setState(handle, state & ~HOST_VPSF_TEXTURE);
    vp->setState(handle, state | HOST_VPSF_TEXTURE);
    HostTextureID attached = vp->getTex(handle);
    // Brings the saved settings back into the texture that is now attached.
    if (attached && tf->copy) tf->copy(attached, fresh);
    // Prepares the attached texture for the instance's present frame, so that it does not wait for
    // the next frame change.
    if (attached && tf->newTime) tf->newTime(attached, inst->frame_time, inst->frame_number);
    // The temporary was just a carrier for the settings and was not attached itself, so it is
    // destroyed here.
    if (tf->destroy) tf->destroy(fresh);
  }
}

}  // namespace

HostXPanelID shader_panel_build(ShaderInstance *inst) noexcept {
  const HostXPanelFuncs *xp = shader_panel_services.xpanel;
  if (!xp || !xp->create) return nullptr;
  // Has to run before the panel is created, since g_controls is handed over in the next call.
  build_lists();
  HostXPanelID panel = xp->create(HOST_XPANEL_VIEW, g_controls);
  if (!panel) return nullptr;
  // The UV lists hold at least "(none)" before the host first reads them.
  rebuild_uv_list(shader_panel_direction_uv_list, nullptr);
  rebuild_uv_list(shader_panel_norm_uv_list, nullptr);
  if (xp->hint) {
    xp->hint(panel, kShaderPanelLayout);
    // Static, so the hints outlive this call; they are filled again for each new panel.
    static HostXPanelHint ranges[kRangeHints];
    build_range_hints(ranges);
    xp->hint(panel, ranges);
  }
  // Get and set are registered before the instance is attached, so the host can read values as
  // soon as it has something to show.
  if (xp->describe) xp->describe(panel, g_data, shader_panel_get, shader_panel_set);
  if (xp->viewInst) xp->viewInst(panel, inst);
  // viewInst supplies the instance that get and set receive; the user data is what the button,
  // change and close callbacks work from. Both have to name the same instance.
  if (xp->setUserData) xp->setUserData(panel, inst);
  // Remembered so that shader_panel_forget and shader_panel_show_copy can tell whether a given
  // instance is the one on display.
  shader_panel_state.instance = inst;
  shader_panel_state.panel = panel;
  return panel;
}

void *shader_panel_get(void *instance, unsigned int id) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst) return nullptr;
  if (is_layer_id(id)) return &inst->current_layer;
  if (id == kNormUvId) {
    // The stored name decides, not the stored index, because maps may have been added or removed.
    // A name that was entry 2 and now stands third gets index 3; a name no longer in the scene
    // shows as 0 but stays stored.
    inst->norm_uv_index = rebuild_uv_list(shader_panel_norm_uv_list, inst->norm_uv_name);
    return &inst->norm_uv_index;
  }
  if (id == kDirectionUvId) {
    const int layer = layer_of(inst);
    // The same rematch for the current layer, which has its own name and index. The list itself is
    // shared by all layers and rebuilt for the one on display.
    inst->direction_uv_index[layer] = rebuild_uv_list(
        shader_panel_direction_uv_list, inst->layer_direction_uv_name[layer]);
    return &inst->direction_uv_index[layer];
  }
  if (const PlainSettingDesc *d = plain_setting_find_control(id)) return plain_address(inst, d);
  if (const EnvParamDesc *d = env_param_find_control(id)) {
    // The handle itself is returned, not the address of the field, so that the host edits the
    // parameter directly. Parameters without layers use slot 0.
    HostVParmID handle = *env_param_handle(inst, d, d->layered ? layer_of(inst) : 0);
    return handle;
  }
  // Reached by the texture buttons, which have no value to show.
  return nullptr;
}

int shader_panel_set(void *instance, unsigned int id, void *value) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  // Returning 0 means that nothing was stored; 1 means the value was taken.
  if (!inst || !value || id < kFirstId || id > kLastId) return 0;
  if (is_layer_id(id)) {
    int layer = *static_cast<const int32_t *>(value);
    // Clamped when stored, so a choice beyond the last layer selects the last one.
    inst->current_layer = layer < 0 ? 0 : layer >= kSpecularLayers ? kSpecularLayers - 1 : layer;
    // The layered controls now stand for other values. The redraw is left to shader_panel_changed,
    // which has the panel at hand.
    shader_panel_state.refresh = 1;
    return 1;
  }
  if (id == kNormUvId) {
    set_uv_choice(&inst->norm_uv_name, &inst->norm_uv_length, &inst->norm_uv_index,
                  *static_cast<const int32_t *>(value));
    return 1;
  }
  if (id == kDirectionUvId) {
    const int layer = layer_of(inst);
    // Name, length and index of the same layer go in together; mixing layers here would pair one
    // layer's index with another's name.
    set_uv_choice(&inst->layer_direction_uv_name[layer], &inst->layer_direction_uv_length[layer],
                  &inst->direction_uv_index[layer], *static_cast<const int32_t *>(value));
    return 1;
  }
  const PlainSettingDesc *d = plain_setting_find_control(id);
  if (!d) return 0;  // envelope controls, buttons, layout identifiers
  // The setting's type decides how many bytes are read from `value` and written to the instance: a
  // double for PLAIN_FP, 32 bits otherwise.
  if (d->type == PLAIN_FP)
    *static_cast<double *>(plain_address(inst, d)) = *static_cast<const double *>(value);
  else
    *static_cast<int32_t *>(plain_address(inst, d)) = *static_cast<const int32_t *>(value);
  return 1;
}

void shader_panel_changed(HostXPanelID panel, unsigned int /*cid*/, unsigned int /*vid*/,
                          int event) noexcept {
  // Other events leave a pending refresh flag as it is, so the refresh waits for the value event.
  if (event != HOST_XPEVENT_VALUE) return;
  // A detached panel has no instance and sends no notification, but a requested refresh below is
  // still handled.
  if (ShaderInstance *inst = panel_instance(panel)) notify_changed(inst);
  if (shader_panel_state.refresh) {
    const HostXPanelFuncs *xp = shader_panel_services.xpanel;
    // The flag is cleared first: the refresh reads values, it sets none.
    shader_panel_state.refresh = 0;
    if (xp && xp->viewRefresh) xp->viewRefresh(panel);
  }
  shader_panel_state.refresh = 0;
}

void shader_panel_closed(void *panel_data) noexcept {
  // Marks the panel as gone, so that forget and show_copy no longer touch it. The remembered
  // instance stays until it is forgotten or replaced.
  shader_panel_state.panel = nullptr;
  auto *inst = static_cast<ShaderInstance *>(panel_data);
  // `panel_data` is the user data set at build time and is null after shader_panel_forget, in
  // which case there is nothing to rebuild.
  if (inst && host_services_host_major() <= 6) rebuild_textures(inst);
}

void shader_panel_pick_color(HostXPanelID panel, unsigned int cid) noexcept {
  ShaderInstance *inst = panel_instance(panel);
  HostColorPickFunc pick = shader_panel_services.color_picker;
  if (!inst || !pick) return;
  // Will point at the three components inside the instance, so the result can be written straight
  // back.
  double *value = nullptr;
  const char *title = nullptr;
  switch (cid) {
    case 0x8030:
      value = inst->trace_limit_color.value;
      title = "Color in a trace limit (Vireon)";
      break;
    case 0x8035:
      value = inst->translucency_filter.value;
      title = "Translucency filtering color (Vireon)";
      break;
    case 0x802B:
      // The filter colour of the layer on display; layer_of keeps the index within the array.
      value = inst->layer_light_filter.value[layer_of(inst)];
      title = "Specular filtering color (Vireon)";
      break;
    default:
      return;
  }
  // The dialog starts from the current colour, narrowed to float.
  HostColorPickLocal local{0, title, static_cast<float>(value[0]), static_cast<float>(value[1]),
                           static_cast<float>(value[2])};
  // The colour is changed only when the call returns 0 and the dialog reports 1; otherwise the
  // instance keeps its values and no change is announced.
  if (pick(1, &local) != 0 || local.result != 1) return;
  // Values come back in float precision, so even an unchanged 0.1 is stored as roughly
  // 0.1000000015.
  value[0] = local.red;
  value[1] = local.green;
  value[2] = local.blue;
  // The colour is written without passing through shader_panel_set, so the host has to be told of
  // the change here.
  notify_changed(inst);
}

void shader_panel_forget(ShaderInstance *inst) noexcept {
  // Other instances are ignored, so dropping one that is not on display leaves the panel alone.
  if (!inst || inst != shader_panel_state.instance) return;
  // The handler's own service set, as the instance functions use it.
  const ShaderHandlerServices &s = shader_handler_services;
  if (shader_panel_state.panel && s.xpanel) {
    // Both references are cleared: the viewed instance for get and set, the user data for the
    // callbacks. Leaving either would let an open panel reach an instance that is being dropped.
    if (s.xpanel->viewInst) s.xpanel->viewInst(shader_panel_state.panel, nullptr);
    if (s.xpanel->setUserData) s.xpanel->setUserData(shader_panel_state.panel, nullptr);
  }
  // The panel pointer is kept, since the window may still be open; shader_panel_closed clears it.
  shader_panel_state.instance = nullptr;
}

void shader_panel_show_copy(ShaderInstance *dst) noexcept {
  const ShaderHandlerServices &s = shader_handler_services;
  // Acts when the copy's target is the instance on display and the host is of major version 7 or
  // later.
  if (shader_panel_state.panel && dst == shader_panel_state.instance &&
      host_services_host_major() >= 7 && s.xpanel) {
    // Attaches the instance again and then redraws, because a copy changes values underneath the
    // panel without going through shader_panel_set.
    if (s.xpanel->viewInst) s.xpanel->viewInst(shader_panel_state.panel, dst);
    if (s.xpanel->viewRefresh) s.xpanel->viewRefresh(shader_panel_state.panel);
  }
}
