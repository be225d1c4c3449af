/*
 * Decides from a scene and its live plug-in instances whether luminous surfaces, an environment
 * image or object lights go to waste, and words the warnings. Plug-in settings are read by label
 * from each instance's panel, which is refreshed first, so the answer reflects what the panels
 * show at the time of the call. Both entry points rest on the same test for a working object
 * light.
 */
#include "refhost/plugins/light_check.h"

#include <stdexcept>

#include "refhost/panel/panel.h"

namespace refhost {

namespace {

// What a control shows as one number; false when the panel has no such
// control.
bool shown_number(Panel &panel, const char *label, double &value) {
  const Control *c = nullptr;
  try {
    c = &panel.find(label);
  } catch (const std::runtime_error &) {
    return false;
  }
  // The reference is to what the last refresh displayed, so the caller refreshes the panel before
  // asking.
  const DisplayValue &d = panel.displayed_value(ControlRef(*c));
  switch (d.kind) {
    case DisplayValue::Kind::Integer: value = d.integer; return true;
    case DisplayValue::Kind::Float: value = d.number; return true;
    // An envelope is judged by its first component alone; for a colour that is the first of three.
    case DisplayValue::Kind::Envelope: value = d.vec[0]; return true;
    default: return false;
  }
}

// True when every label shows a number above 0.
bool all_above_zero(const PluginInstance &pi, std::initializer_list<const char *> labels) {
  Panel *panel = Panel::lookup(pi.ui.panel);
  if (!panel) return false;
  panel->refresh();
  for (const char *label : labels) {
    double value = 0.0;
    // Written as a negated comparison so that NaN fails too. A missing control counts the same as
    // a zero.
    if (!shown_number(*panel, label, value) || !(value > 0.0)) return false;
  }
  return true;
}

bool gathers_radiosity(const PluginInstance &pi) {
  return pi.kind == PluginKind::Shader && all_above_zero(pi, {"Radiosity quality", "Radiosity addition"});
}

// An extra-light object whose object light is switched on and lights
// diffuse or specular.
bool has_object_light(const PluginInstance &pi) {
  if (pi.kind != PluginKind::CustomObject || pi.server != "ZEL_Sorvik") return false;
  // Diffuse and specular are alternatives: with Diffuse at 0 and Specular at 1 the light still
  // counts.
  return all_above_zero(pi, {"Enable", "Object light/Light intensity", "Quality"}) &&
         (all_above_zero(pi, {"Object light/Diffuse"}) || all_above_zero(pi, {"Object light/Specular"}));
}

bool object_is_luminous(const Scene &scene, const Object &object) {
  for (const Polygon &p : object.mesh.polygons)
    if (p.surface < scene.surfaces.size() && scene.surfaces[p.surface].luminosity > 0.0) return true;
  return false;
}

bool uses_surface(const Object &object, size_t surface) {
  for (const Polygon &p : object.mesh.polygons)
    if (p.surface == surface) return true;
  return false;
}

}  // namespace

std::string radiosity_warning(const Scene &scene, const PluginHost &host) {
  const bool environment = scene.backdrop.environment >= 0;
  std::string luminous;
  // Stops at the first luminous surface that no object light carries, as the warning names just
  // one.
  for (size_t s = 0; s < scene.surfaces.size() && luminous.empty(); ++s) {
    if (!(scene.surfaces[s].luminosity > 0.0)) continue;
    // A luminous surface on an object with an object light lights through it.
    bool carried = false;
    for (const auto &pi : host.instances())
      if (has_object_light(*pi))
        if (const Object *o = scene_object(scene, pi->object); o && uses_surface(*o, s)) carried = true;
    if (!carried) luminous = scene.surfaces[s].name;
  }
  if (!environment && luminous.empty()) return {};
  for (const auto &pi : host.instances())
    if (gathers_radiosity(*pi)) return {};
  // The environment image takes precedence when both are lost.
  const std::string what = environment ? "the environment image" : "luminous surface \"" + luminous + "\"";
  return what + " lights nothing: no surface runs radiosity (give a surface's ZEL_Vireon shader "
                "\"Radiosity quality\" and \"Radiosity addition\" above 0)";
}

std::vector<std::string> object_light_warnings(const Scene &scene, const PluginHost &host) {
  std::vector<std::string> out;
  for (const auto &pi : host.instances()) {
    if (!has_object_light(*pi)) continue;
    const Object *o = scene_object(scene, pi->object);
    // One luminous surface used by any polygon is enough to keep the object out of the list.
    if (!o || object_is_luminous(scene, *o)) continue;
    out.push_back("the object light of \"" + o->item.name +
                  "\" gives no light: none of its surfaces is luminous (an object light is as bright as "
                  "the surface it shows, its \"luminosity\" times \"Light intensity\")");
  }
  return out;
}

}  // namespace refhost
