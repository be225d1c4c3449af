/*
 * Decides whether a scene's environment image or luminous surfaces would light nothing, and words
 * the warning. The scene is searched for such a source first, and without one no panel is read.
 * Then the shader instances' panels are refreshed and two controls read by label; the first
 * instance showing both above 0 ends the search with an empty string. An instance without a panel
 * counts as not gathering.
 */
#include "refhost/plugins/radiosity_check.h"

#include <stdexcept>

#include "refhost/panel/panel.h"

namespace refhost {

namespace {

// What a control shows as one number; false when the panel has no such
// control.
bool shown_number(Panel &panel, const char *label, double &value) {
  const Control *c = nullptr;
  try {
    // A missing label makes find throw, which here is an ordinary answer: other shaders have other
    // controls.
    c = &panel.find(label);
  } catch (const std::runtime_error &) {
    return false;
  }
  const DisplayValue &d = panel.displayed_value(ControlRef(*c));
  switch (d.kind) {
    case DisplayValue::Kind::Integer: value = d.integer; return true;
    case DisplayValue::Kind::Float: value = d.number; return true;
    case DisplayValue::Kind::Envelope: value = d.vec[0]; return true;
    default: return false;
  }
}

bool gathers_radiosity(const PluginInstance &pi) {
  Panel *panel = Panel::lookup(pi.ui.panel);
  if (!panel) return false;
  // The values compared below are the displayed ones, so the panel is refreshed before they are
  // read.
  panel->refresh();
  double quality = 0.0, addition = 0.0;
  return shown_number(*panel, "Radiosity quality", quality) &&
         shown_number(*panel, "Radiosity addition", addition) && quality > 0.0 && addition > 0.0;
}

}  // namespace

std::string radiosity_warning(const Scene &scene, const PluginHost &host) {
  const bool environment = scene.backdrop.environment >= 0;
  std::string luminous;
  for (const Surface &s : scene.surfaces)
    if (s.luminosity > 0.0 && luminous.empty()) luminous = s.name;
  if (!environment && luminous.empty()) return {};
  for (const auto &pi : host.instances())
    if (pi->kind == PluginKind::Shader && gathers_radiosity(*pi)) return {};
  // When the scene has both sources only the environment is named; otherwise it is the first
  // luminous surface in scene order.
  const std::string what = environment ? "the environment image" : "luminous surface \"" + luminous + "\"";
  return what + " lights nothing: no surface runs radiosity (give a surface's ZEL_Vireon shader "
                "\"Radiosity quality\" and \"Radiosity addition\" above 0)";
}

}  // namespace refhost
