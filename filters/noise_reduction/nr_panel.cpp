/*
 * Builds the settings form and keeps the filter instance in step with it. Building creates the
 * panel, describes its data, gives the hints, attaches the instance as user data and finally loads
 * the current settings. From then on, change events lead back through the user data to the
 * instance, where one field is updated. Both directions rely on the acquired panel functions being
 * set beforehand.
 */
#include "filters/noise_reduction/nr_panel.h"

HostXPanelFuncs *nr_panel_xpanel = nullptr;

namespace {

// The host's value events: tracking (1) and a finished change (2).
constexpr int kEventTrack = 1;

const HostXPanelControl kControls[] = {
    {kNrCtlUseSmoothAngle, "Use Smooth angle", "iBoolean"},
    {kNrCtlDoIndirect, "Do indirect", "iBoolean"},
    {kNrCtlReductionType, "Reduction type", "iPopChoice"},
    {kNrCtlReductionPercent, "Reduction percent", "percent"},
    {0, nullptr, nullptr},
};

// The types agree with the casts in nr_panel_changed and the addresses given to formSet: "integer"
// values are int32_t, "float" values are double.
const HostXPanelData kData[] = {
    {kNrCtlUseSmoothAngle, "Use Smooth angle", "integer"},
    {kNrCtlDoIndirect, "Do indirect", "integer"},
    {kNrCtlReductionType, "Reduction type", "integer"},
    {kNrCtlReductionPercent, "Reduction percent", "float"},
    {0, nullptr, nullptr},
};

// The position in this list is the stored reduction type, so the order must follow the kernels:
// "3X3" is 0 and "9X9" is 3.
const char *const kTypeEntries[] = {"3X3", "5X5", "7X7", "9X9", nullptr};
const unsigned kGroupMembers[] = {kNrCtlUseSmoothAngle, kNrCtlDoIndirect, kNrCtlReductionType,
                                  kNrCtlReductionPercent, 0};
constexpr unsigned kGroup = 0x9001;

HostXPanelHint hint(int tag) {
  HostXPanelHint h{};
  h.tag = tag;
  return h;
}

}  // namespace

// Handles tracking as well as finished changes, so the instance follows a control while it is
// being dragged. Other events, a missing instance or a missing value leave the settings alone.
void nr_panel_changed(HostXPanelID panel, unsigned int cid, unsigned int /*vid*/, int event) noexcept {
  HostXPanelFuncs *xp = nr_panel_xpanel;
  if (!xp || !panel || (event != kEventTrack && event != HOST_XPEVENT_VALUE)) return;
  auto *inst = xp->getUserData ? static_cast<NoiseReductionFilter *>(xp->getUserData(panel)) : nullptr;
  void *value = xp->formGet ? xp->formGet(panel, cid) : nullptr;
  if (!inst || !value) return;
  switch (cid) {
    // Each value is read with the width of its control's data type; a new control needs a matching
    // cast here.
    case kNrCtlUseSmoothAngle: inst->useSmoothAngle = *static_cast<const int32_t *>(value); break;
    case kNrCtlDoIndirect: inst->doIndirect = *static_cast<const int32_t *>(value); break;
    case kNrCtlReductionType: inst->reductionType = *static_cast<const int32_t *>(value); break;
    case kNrCtlReductionPercent: inst->reductionPercent = *static_cast<const double *>(value); break;
    default: break;
  }
}

HostXPanelID nr_panel_build(NoiseReductionFilter *inst) noexcept {
  HostXPanelFuncs *xp = nr_panel_xpanel;
  // Only create is essential; each of the other panel functions is skipped when the host lacks it.
  if (!xp || !xp->create || !inst) return nullptr;
  HostXPanelID panel = xp->create(HOST_XPANEL_FORM, kControls);
  if (!panel) return nullptr;
  if (xp->describe) xp->describe(panel, kData, nullptr, nullptr);
  // The entries are filled in by position below, so inserting a hint means renumbering them, and
  // the end marker must stay last.
  HostXPanelHint hints[6] = {hint(HOST_XH_TITLE), hint(HOST_XH_GROUP), hint(HOST_XH_STRLIST),
                             hint(HOST_XH_RANGE), hint(HOST_XH_CHGNOTIFY), hint(HOST_XH_END)};
  hints[0].label = "ZEL_NoiseReduction";
  hints[1].id = kGroup;
  hints[1].ids = kGroupMembers;
  hints[2].id = kNrCtlReductionType;
  hints[2].strings = kTypeEntries;
  hints[3].id = kNrCtlReductionPercent;
  // The filter blends by this fraction: 0 keeps the pixel's own noise-prone colour, 1 takes the
  // weighted average entirely.
  hints[3].min = 0.0;
  hints[3].max = 1.0;
  hints[4].func = reinterpret_cast<void (*)(void)>(&nr_panel_changed);
  if (xp->hint) xp->hint(panel, hints);
  // The panel holds a plain pointer to the instance, which must therefore outlive any change
  // event.
  if (xp->setUserData) xp->setUserData(panel, inst);
  if (xp->formSet) {
    xp->formSet(panel, kNrCtlUseSmoothAngle, &inst->useSmoothAngle);
    xp->formSet(panel, kNrCtlDoIndirect, &inst->doIndirect);
    xp->formSet(panel, kNrCtlReductionType, &inst->reductionType);
    xp->formSet(panel, kNrCtlReductionPercent, &inst->reductionPercent);
  }
  inst->panel = panel;
  return panel;
}
