/*
 * Loads a module, sets up a small scene that uses one of its servers once, and lets PluginHost
 * create the instance and open its panel. The panel's controls are then written as an ordered JSON
 * tree, page by page in layout order. The text report is formatted from that JSON alone, so a fact
 * about a control has to be in the tree before the text can show it. Setup order matters: the
 * scene is filled, given ids and made current before the host is built.
 */
#include "refhost/plugins/control_listing.h"

#include <cstdio>
#include <stdexcept>

#include "host/module_descriptor.h"
#include "refhost/loader/module_loader.h"
#include "refhost/panel/panel.h"
#include "refhost/plugins/panel_choices.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/render/render_session.h"
#include "refhost/scene/primitives.h"
#include "refhost/scene/scene_services.h"

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

}  // namespace

// Neither string is null: listing() tests the unit's first character to see whether there is a
// unit. A kind that no case returns for ends as "unknown".
ControlKindText control_kind_text(ControlKind kind) {
  switch (kind) {
    case ControlKind::PopChoice: return {"pop-up", ""};
    case ControlKind::Choice: return {"choice", ""};
    case ControlKind::Boolean: return {"check box", ""};
    case ControlKind::Integer: return {"whole number", ""};
    case ControlKind::Float: return {"number", ""};
    case ControlKind::Percent: return {"percent", "fraction (1 = 100 %)"};
    case ControlKind::Button: return {"button", ""};
    case ControlKind::DistanceEnv: return {"distance", "metres"};
    case ControlKind::PercentEnv: return {"percent", "fraction (1 = 100 %)"};
    case ControlKind::AngleEnv: return {"angle", "degrees"};
    case ControlKind::FloatEnv: return {"number", ""};
    case ControlKind::ColorEnv: return {"colour", "linear RGB"};
    case ControlKind::Unknown: break;
  }
  return {"unknown", ""};
}

namespace {

std::string page_of(const Panel &panel, const Control &c) {
  std::string page;
  for (const std::string &p : panel.tab_path(c)) page += (page.empty() ? "" : "/") + p;
  return page;
}

// Pads to at least four hex digits, so 26 becomes "0x001A".
std::string id_text(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

// The scene is the same for each kind except for where the plug-in reference sits: on the surface,
// on the object or in the filter list.
J listing(const LoadedModule &module, const std::string &server, PluginKind kind,
          const char *cls) {
  Scene scene;
  Object o;
  o.item.type = ItemType::Object;
  o.item.name = "Object";
  o.filename = "Object";
  o.mesh = primitive_plane(1.0, 1.0, 1, 1, 0, "uv");
  scene.objects.push_back(std::move(o));
  Surface surface;
  surface.name = "Surface";
  PluginRef ref;
  ref.server = server;
  ref.place = "/" + server;
  if (kind == PluginKind::Shader) surface.shaders.push_back(ref);
  scene.surfaces.push_back(surface);
  Camera camera;
  camera.item.type = ItemType::Camera;
  camera.item.name = "Camera";
  scene.cameras.push_back(camera);
  // Ids are given out once the items are in place. The code below copies the object's and the
  // camera's ids, so it cannot move above this call.
  scene_assign_ids(scene);
  scene.surfaces.front().object = scene.objects.front().item.id;
  scene.render_camera = scene.cameras.front().item.id;
  if (kind == PluginKind::CustomObject)
    scene.custom_objects.push_back(CustomObject{ref, scene.objects.front().item.id});
  if (kind == PluginKind::PixelFilter) scene.filters.push_back(ref);
  scene.source = "--list-controls";

  render_services_install();
  scene_services_set_scene(&scene);
  // Declared after the scene and before the host. Locals are destroyed in reverse, so the host
  // closes its panel and instance while the scene is still current, then the services let go of
  // the pointer, and the scene goes last, also when an exception leaves the function.
  struct Unset {
    ~Unset() { scene_services_set_scene(nullptr); }
  } unset;
  PluginHost host(module, scene);
  const PluginInstance &pi = *host.instances().front();
  J out = J::object();
  out["server"] = server;
  out["class"] = cls;
  Panel *panel = Panel::lookup(pi.ui.panel);
  if (!panel) {
    // Nothing to type: the plug-in is used with its defaults.
    out["panel"] = nullptr;
    out["pages"] = J::array();
    return out;
  }
  panel->refresh();

  // Maps a control to the entries it can be addressed under. It has to lie on one of the choice's
  // pages and not carry the pop-up's own label, which its copies share. If two choices cover one
  // control, the later replaces the earlier.
  std::map<const Control *, std::vector<std::string>> per;
  const auto choices = panel_shared_choices(*panel);
  for (const SharedChoice &choice : choices)
    for (const Control *c : panel->layout_order())
      if (c != choice.popup && c->label != choice.popup->label)
        for (const std::string &page : choice.pages)
          if (page_of(*panel, *c) == page) per[c] = choice.entries;

  out["panel"] = panel->title();
  J pages = J::array();
  for (const Control *c : panel->layout_order()) {
    const std::string page = page_of(*panel, *c);
    // A page is opened when its text differs from the last one's. This leans on layout order
    // keeping a page's controls together; a page that came back later would get a second heading.
    if (pages.empty() || pages.back()["page"] != page)
      pages.push_back(J{{"page", page}, {"controls", J::array()}});
    const ControlKindText k = control_kind_text(c->kind);
    J e = J::object();
    e["name"] = panel->qualified_name(*c);
    e["label"] = c->label;
    e["id"] = id_text(c->id);
    e["class"] = c->cls;
    e["type"] = k.type;
    if (*k.unit) e["unit"] = k.unit;
    if (c->has_range) {
      e["min"] = c->min;
      e["max"] = c->max;
    }
    if (c->kind == ControlKind::PopChoice || c->kind == ControlKind::Choice)
      e["choices"] = panel->entries(ControlRef(*c));
    if (control_kind_is_envelope(c->kind)) e["keys"] = true;
    if (auto it = per.find(c); it != per.end()) e["per"] = it->second;
    pages.back()["controls"].push_back(std::move(e));
  }
  out["pages"] = std::move(pages);
  return out;
}

}  // namespace

J list_controls_json(const std::string &module_path, const std::string &server) {
  LoadedModule module(module_path);
  const struct {
    PluginKind kind;
    const char *cls;
  } kinds[] = {{PluginKind::Shader, HOST_CLASS_SHADER_HANDLER},
               {PluginKind::CustomObject, HOST_CLASS_CUSTOMOBJ_HANDLER},
               {PluginKind::PixelFilter, HOST_CLASS_PIXELFILTER_HANDLER}};
  // The classes are tried in table order, so a server name found under two of them is listed as
  // the earlier one.
  for (const auto &k : kinds)
    if (module.find(k.cls, server)) return listing(module, server, k.kind, k.cls);
  std::string names;
  for (const ModuleServer &s : module.servers())
    for (const auto &k : kinds)
      if (s.className == k.cls) names += (names.empty() ? "\"" : ", \"") + s.name + "\"";
  throw std::runtime_error("the module has no plug-in named \"" + server + "\"" +
                           (names.empty() ? std::string() : "; it has " + names));
}

std::string list_controls_text(const J &listing) {
  std::string text = listing.value("server", "") + " (" + listing.value("class", "") + "), ";
  if (!listing["panel"].is_string()) return text + "no panel: it takes no values\n";
  text += "panel \"" + listing["panel"].get<std::string>() + "\"\n";
  // "%g" keeps six significant digits: 0.5 gives "0.5" and 1000000 gives "1e+06".
  auto number = [](double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", v);
    return std::string(t);
  };
  for (const J &page : listing["pages"]) {
    const std::string name = page["page"].get<std::string>();
    text += "[" + (name.empty() ? std::string("(no tab)") : name) + "]\n";
    for (const J &c : page["controls"]) {
      text += "  \"" + c["name"].get<std::string>() + "\": " + c["type"].get<std::string>();
      if (c.contains("unit")) text += ", " + c["unit"].get<std::string>();
      if (c.contains("min"))
        text += ", " + number(c["min"].get<double>()) + " to " + number(c["max"].get<double>());
      if (c.contains("keys")) text += ", takes keys";
      if (c.contains("choices")) {
        text += ", one of";
        bool first = true;
        for (const J &e : c["choices"]) {
          text += std::string(first ? " \"" : ", \"") + e.get<std::string>() + "\"";
          first = false;
        }
      }
      if (c.contains("per")) {
        // panel_shared_choices drops choices without entries, so front and back exist. Entries
        // Layer-1 to Layer-3 on "Specular gain" give: per Layer-1 .. Layer-3 ("Layer-1/Specular
        // gain").
        const J &per = c["per"];
        text += "; per " + per.front().get<std::string>() + " .. " +
                per.back().get<std::string>() + " (\"" + per.front().get<std::string>() + "/" +
                c["name"].get<std::string>() + "\")";
      }
      text += "  [" + c["id"].get<std::string>() + "]\n";
    }
  }
  return text;
}

}  // namespace refhost
