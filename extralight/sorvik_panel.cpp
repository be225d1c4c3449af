// One table of the 33 controls drives the control list, the data list and
// the get and set callbacks of all three variants; the variants differ only
// in the pages (groups) they keep.
#include "extralight/sorvik_panel.h"

#include <stdlib.h>
#include <string.h>

#include "extralight/sorvik_setting_table.h"
#include "host/object_info.h"
#include "host/scene_objects.h"
#include "services/sorvik_services.h"

namespace {

// A plain setting's value is found through the setting table by the
// control's identifier.
enum class Kind { Setting, Param, VertexMap };

// Builds the settings panel and moves values between it and the instance. The points and particle
// systems of the item decide which pages appear; that page mask then filters the control list, the
// data list and the hints, so the three stay in step. After the build the host reads and writes
// through the get and set callbacks, which look the control up by identifier and go by its kind.
// Value changes are passed on to the host as instance updates, using the instance stored as the
// panel's user data.
struct ControlDesc {
  unsigned id;
  const char *label;
  const char *cls;
  const char *data;
  Kind kind;
  SorvikParam ExtraLightObject::*p;
  int page;  // 0 outer, 1 object, 2 vertex, 3 particle
};

using O = ExtraLightObject;

// The value travels as an integer whatever the control looks like, which is why check boxes and
// pop-ups use this form as well.
#define INT_CTL(id, label, cls, page) {id, label, cls, "integer", Kind::Setting, nullptr, page}
// An envelope control uses one name for both its class and its data type, and carries the member
// that holds the host handle.
#define ENV_CTL(id, label, cls, field, page) {id, label, cls, cls, Kind::Param, &O::field, page}

// clang-format off
const ControlDesc kControls[] = {
  INT_CTL(0x8006, "Enable", "iBoolean", 0),
  ENV_CTL(0x8009, "Light intensity", "percent-env", objectIntensity, 1),
  INT_CTL(0x800e, "Type", "iPopChoice", 1),
  INT_CTL(0x8008, "Quality", "integer", 1),
  INT_CTL(0x8007, "Falloff type", "iPopChoice", 1),
  ENV_CTL(0x800a, "Range", "distance-env", objectRange, 1),
  INT_CTL(0x800b, "Diffuse", "iBoolean", 1),
  INT_CTL(0x800c, "Specular", "iBoolean", 1),
  INT_CTL(0x800d, "Shadow", "iBoolean", 1),
  ENV_CTL(0x8011, "Light intensity", "percent-env", vertexIntensity, 2),
  {0x8010, "Density", "percent", "float", Kind::Setting, nullptr, 2},
  INT_CTL(0x800f, "Falloff type", "iPopChoice", 2),
  ENV_CTL(0x8012, "Range", "distance-env", vertexRange, 2),
  INT_CTL(0x8013, "Diffuse", "iBoolean", 2),
  INT_CTL(0x8014, "Specular", "iBoolean", 2),
  INT_CTL(0x8015, "Shadow", "iBoolean", 2),
  INT_CTL(0x8016, "Caustics", "iBoolean", 2),
  INT_CTL(0x8017, "Volumetrics texture", "iBoolean", 2),
  INT_CTL(0x8019, "SSS", "iBoolean", 2),
  ENV_CTL(0x8018, "Light color", "color-env", vertexColor, 2),
  {0x801a, "Vertex color", "iPopChoice", "integer", Kind::VertexMap, nullptr, 2},
  ENV_CTL(0x801b, "Vertex color level", "percent-env", vertexColorLevel, 2),
  ENV_CTL(0x801c, "Fuzzy angle", "angle-env", vertexFuzzy, 2),
  ENV_CTL(0x801e, "Light intensity", "percent-env", particleIntensity, 3),
  INT_CTL(0x801d, "Falloff type", "iPopChoice", 3),
  ENV_CTL(0x801f, "Range", "distance-env", particleRange, 3),
  INT_CTL(0x8020, "Diffuse", "iBoolean", 3),
  INT_CTL(0x8021, "Specular", "iBoolean", 3),
  INT_CTL(0x8022, "Shadow", "iBoolean", 3),
  INT_CTL(0x8023, "Caustics", "iBoolean", 3),
  INT_CTL(0x8024, "Volumetrics texture", "iBoolean", 3),
  INT_CTL(0x8026, "SSS", "iBoolean", 3),
  ENV_CTL(0x8025, "Light color", "color-env", particleColor, 3),
};
// clang-format on
constexpr int kControlCount = static_cast<int>(sizeof kControls / sizeof kControls[0]);

// Member order inside the pages sets the layout.
const unsigned kObjectPage[] = {0x8009, 0x800e, 0x8008, 0x8007, 0x800a, 0x800b, 0x800c, 0x800d, 0};
const unsigned kVertexPage[] = {0x8018, 0x8011, 0x801a, 0x801b, 0x8010, 0x800f, 0x8012,
                                0x801c, 0x8013, 0x8014, 0x8015, 0x8016, 0x8017, 0x8019, 0};
const unsigned kParticlePage[] = {0x8025, 0x801e, 0x801d, 0x801f, 0x8020,
                                  0x8021, 0x8022, 0x8023, 0x8024, 0x8026, 0};
// The tab set stands for the pages, so this list is the same in all variants.
const unsigned kOuter[] = {kSorvikEnable, kSorvikGroupTabs, 0};

// The position in the list is the stored value and has to match FalloffCode: "Linear" is 1 and
// "1/distance ^ 2" is 3.
const char *const kFalloffEntries[] = {"Off", "Linear", "1/distnce", "1/distance ^ 2", nullptr};
const char *const kTypeEntries[] = {"Spider net", "Adaptive Spider net", "Random",
                                    "Adaptive random", nullptr};

// The page repeats that of the control with the same identifier; if they differed, a limit could
// be hinted for a control the panel lacks.
struct Limit {
  unsigned id;
  double min, max, step;
  int page;
};

// The fuzzy angle ends at 180 here and at pi in the parameter table: the same half turn in degrees
// and in radians.
const Limit kLimits[] = {
    {0x8009, 0, 10000, 0, 1},   {0x8011, 0, 10000, 0, 2}, {0x801e, 0, 10000, 0, 3},
    {0x800a, 0, 1000000, 0, 1}, {0x8012, 0, 1000000, 0, 2}, {0x801f, 0, 1000000, 0, 3},
    {0x8008, 0, 16, 1, 1},      {0x8010, 0, 1, 0, 2},     {0x801b, 0, 1, 0, 2},
    {0x801c, 0, 180, 0, 2},
};

// The shared "Vertex color" list: "(none)", up to 62 names, the end.
const char *g_vertex_maps[kSorvikMaxVertexMaps + 2] = {"(none)", nullptr};

// Null for identifiers outside the table, such as those of the groups and the tab set.
const ControlDesc *control_of(unsigned id) {
  for (const ControlDesc &c : kControls)
    if (c.id == id) return &c;
  return nullptr;
}

// Variant pages: bit 1 object, 2 vertex, 4 particle.
unsigned variant_pages(const ExtraLightObject *inst) {
  const HostObjectInfo *oi = sorvik_services.object_info;
  // A missing item or service counts as having no points, which leads to the particle page alone.
  const bool points = inst->item && oi && oi->numPoints && oi->numPoints(inst->item) > 0;
  if (!points) return 4u;
  const HostParticleFuncs *pf = sorvik_services.particle_funcs;
  HostPSysID *systems = pf && pf->getPSys ? pf->getPSys(inst->item) : nullptr;
  // 7 shows all three pages, 3 the object and vertex pages.
  return systems && systems[0] ? 7u : 3u;
}

// Page 0 is in all variants. Page n tests bit n - 1: with mask 3, page 2 tests 2 and stays, page 3
// tests 4 and is dropped.
bool on_page(int page, unsigned pages) { return page == 0 || (pages & (1u << (page - 1))) != 0; }

// The control and data lists of the three variants (index = pages mask).
HostXPanelControl g_controls[8][kControlCount + 1];
HostXPanelData g_data[8][kControlCount + 1];

// Writes both lists in one pass so that entry n means the same control in each. Building the same
// mask again writes the same entries, so open panels of that variant can share them.
void build_lists(unsigned pages) {
  int n = 0;
  for (const ControlDesc &c : kControls) {
    if (!on_page(c.page, pages)) continue;
    g_controls[pages][n] = {c.id, c.label, c.cls};
    g_data[pages][n] = {c.id, c.label, c.data};
    ++n;
  }
  // A zero identifier ends each list; the arrays have one spare entry for it.
  g_controls[pages][n] = {0, nullptr, nullptr};
  g_data[pages][n] = {0, nullptr, nullptr};
}

// The remaining fields start as zero, so callers fill in just those that the tag uses.
HostXPanelHint hint(int tag, unsigned id) {
  HostXPanelHint h{};
  h.tag = tag;
  h.id = id;
  return h;
}

}  // namespace

// Refills one shared array at each call, and the panel's pop-up hint points at the same array.
// Entry k is the host's map k - 1, since "(none)" takes position 0.
const char *const *sorvik_panel_vertex_maps() noexcept {
  const HostSceneObjects *so = sorvik_services.scene_objects;
  int count = so && so->numVMaps ? so->numVMaps(HOST_VMAP_RGB) : 0;
  // The upper bound protects the array: with 62 names the end mark goes to index 63, the last one.
  if (count > kSorvikMaxVertexMaps) count = kSorvikMaxVertexMaps;
  if (count < 0) count = 0;
  g_vertex_maps[0] = "(none)";
  for (int i = 0; i < count; ++i) {
    const char *name = so->vmapName ? so->vmapName(HOST_VMAP_RGB, i) : nullptr;
    // A map without a name keeps an empty entry, because dropping it would shift the numbers of
    // the maps after it.
    g_vertex_maps[i + 1] = name ? name : "";
  }
  g_vertex_maps[count + 1] = nullptr;
  return g_vertex_maps;
}

// Returns a pointer to the live value inside the instance, or the host's own handle for an
// enveloped parameter. Null means an unknown control, a missing instance or a parameter without a
// handle.
void *sorvik_panel_get(void *instance, unsigned int id) {
  auto *inst = static_cast<ExtraLightObject *>(instance);
  const ControlDesc *c = control_of(id);
  if (!inst || !c) return nullptr;
  switch (c->kind) {
    case Kind::Setting: {
      const SorvikSettingDesc *d = sorvik_setting_find_control(id);
      return d ? sorvik_setting_address(inst, d) : nullptr;
    }
    case Kind::Param: return (inst->*c->p).parm;
    case Kind::VertexMap: {
      const char *const *list = sorvik_panel_vertex_maps();
      // The stored name decides, not the old index, because maps can be added or reordered in
      // between. A name that is no longer listed shows as "(none)" but stays in the instance.
      inst->vertexMapIndex = 0;
      if (inst->vertexMapName)
        for (int k = 1; list[k]; ++k)
          if (strcmp(list[k], inst->vertexMapName) == 0) {
            inst->vertexMapIndex = k;
            break;
          }
      return &inst->vertexMapIndex;
    }
  }
  return nullptr;
}

// Answers 0 for a control it does not know or a null instance and 1 otherwise, even when nothing
// was stored.
int sorvik_panel_set(void *instance, unsigned int id, void *value) {
  auto *inst = static_cast<ExtraLightObject *>(instance);
  if (id < kSorvikFirstControl || id > kSorvikLastControl) return 0;
  const ControlDesc *c = control_of(id);
  if (!inst || !c) return 0;
  switch (c->kind) {
    case Kind::Setting: {
      const SorvikSettingDesc *d = sorvik_setting_find_control(id);
      if (!value || !d) return 1;
      void *at = sorvik_setting_address(inst, d);
      // The member's width follows the setting table, so the type there must agree with the data
      // type given to the control.
      if (d->type == SORVIK_SETTING_FP)
        *static_cast<double *>(at) = *static_cast<const double *>(value);
      else
        *static_cast<int32_t *>(at) = *static_cast<const int32_t *>(value);
      return 1;
    }
    case Kind::Param: return 1;  // the host changes the parameter itself
    case Kind::VertexMap: {
      // A null value is treated as choosing "(none)".
      const int32_t k = value ? *static_cast<const int32_t *>(value) : 0;
      inst->vertexMapIndex = k;
      free(inst->vertexMapName);
      inst->vertexMapName = nullptr;
      inst->vertexMapNameLength = 0;
      if (k == 0) return 1;
      const HostSceneObjects *so = sorvik_services.scene_objects;
      // Takes away the "(none)" entry: choice 3 asks for map 2. Negative choices find no name.
      const char *name = so && so->vmapName && k > 0 ? so->vmapName(HOST_VMAP_RGB, k - 1) : nullptr;
      if (name && name[0]) {
        const size_t n = strlen(name);
        inst->vertexMapName = static_cast<char *>(malloc(n + 1));
        if (inst->vertexMapName) {
          memcpy(inst->vertexMapName, name, n + 1);
          // The length leaves out the terminator.
          inst->vertexMapNameLength = static_cast<int32_t>(n);
          return 1;
        }
      }
      // Reached when the name is missing or empty or memory runs out; the index returns to 0 to
      // agree with the cleared name.
      inst->vertexMapIndex = 0;
      return 1;
    }
  }
  return 1;
}

void sorvik_panel_changed(HostXPanelID panel, unsigned int /*cid*/, unsigned int /*vid*/, int event) {
  // Other events carry no new value and are ignored.
  if (event != HOST_XPEVENT_VALUE || !panel) return;
  const HostXPanelFuncs *xp = sorvik_services.xpanel;
  void *inst = xp && xp->getUserData ? xp->getUserData(panel) : nullptr;
  if (inst && sorvik_services.inst_update) sorvik_services.inst_update("CustomObjHandler", inst);
}

// Returns null when the panel service or the instance is missing or the host creates no panel.
HostXPanelID sorvik_panel_build(ExtraLightObject *inst) noexcept {
  const HostXPanelFuncs *xp = sorvik_services.xpanel;
  if (!xp || !xp->create || !inst) return nullptr;
  const unsigned pages = variant_pages(inst);
  build_lists(pages);
  HostXPanelID panel = xp->create(HOST_XPANEL_VIEW, g_controls[pages]);
  if (!panel) return nullptr;
  if (xp->describe) xp->describe(panel, g_data[pages], sorvik_panel_get, sorvik_panel_set);

  // With all pages present 23 entries are used: title, notification, 5 lists, 10 limits, 3 groups,
  // tabs, outer group and end. New hints must keep the total within 32.
  HostXPanelHint hints[32];
  int n = 0;
  hints[n] = hint(HOST_XH_TITLE, 0);
  // The label is set after hint(), which replaces the whole entry; the index moves on with the
  // last field written.
  hints[n++].label = "Sorvik";
  hints[n] = hint(HOST_XH_CHGNOTIFY, 0);
  hints[n++].func = reinterpret_cast<void (*)(void)>(&sorvik_panel_changed);
  // Pop-up lists of the pages present.
  const struct {
    unsigned id;
    const char *const *entries;
    int page;
  } lists[] = {{0x800e, kTypeEntries, 1},
               {0x8007, kFalloffEntries, 1},
               {0x800f, kFalloffEntries, 2},
               {kSorvikVertexMap, sorvik_panel_vertex_maps(), 2},
               {0x801d, kFalloffEntries, 3}};
  for (const auto &l : lists) {
    if (!on_page(l.page, pages)) continue;
    hints[n] = hint(HOST_XH_STRLIST, l.id);
    hints[n++].strings = l.entries;
  }
  for (const Limit &l : kLimits) {
    if (!on_page(l.page, pages)) continue;
    hints[n] = hint(HOST_XH_RANGE, l.id);
    hints[n].min = l.min;
    hints[n].max = l.max;
    hints[n++].step = l.step;
  }
  // The pages, the tab set of the pages present, and the outer group.
  static unsigned tabs[8][4];
  // The tab lists are static and kept per mask, so the pointer given to the host outlives this
  // call and another variant does not overwrite it.
  int t = 0;
  const struct {
    unsigned id;
    const char *label;
    const unsigned *members;
    int page;
  } groups[] = {{kSorvikGroupObject, "Object light", kObjectPage, 1},
                {kSorvikGroupVertex, "Vertex light", kVertexPage, 2},
                {kSorvikGroupParticle, "Particle light", kParticlePage, 3}};
  for (const auto &g : groups) {
    if (!on_page(g.page, pages)) continue;
    hints[n] = hint(HOST_XH_GROUP, g.id);
    hints[n].label = g.label;
    hints[n++].ids = g.members;
    // Collects the groups that were kept: mask 3 gives object, vertex, 0 and mask 4 gives
    // particle, 0. Three groups and the end fill the four places.
    tabs[pages][t++] = g.id;
  }
  tabs[pages][t] = 0;
  hints[n] = hint(HOST_XH_TABS, kSorvikGroupTabs);
  hints[n++].ids = tabs[pages];
  hints[n] = hint(HOST_XH_GROUP, kSorvikGroupOuter);
  hints[n++].ids = kOuter;
  hints[n++] = hint(HOST_XH_END, 0);
  if (xp->hint) xp->hint(panel, hints);
  if (xp->viewInst) xp->viewInst(panel, inst);
  // sorvik_panel_changed gets the instance back from here; without it, changes would not be
  // reported.
  if (xp->setUserData) xp->setUserData(panel, inst);
  return panel;
}
