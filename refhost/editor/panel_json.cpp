/*
 * Turns plug-in panels into JSON for the editor page. The controls in layout order first become
 * entries in a map keyed by id; those on a shared choice's pages then gain the values they show
 * under each choice entry; last, the group tree is walked from its roots and the finished entries
 * are copied into the layout. The live panel is shared state: displayed values are read after a
 * refresh, and trying out choice entries changes the panel until the original selection is put
 * back.
 */
#include "refhost/editor/panel_json.h"

#include <cmath>
#include <map>
#include <set>

#include "refhost/anim/vparm.h"
#include "refhost/panel/panel.h"
#include "refhost/plugins/control_listing.h"
#include "refhost/plugins/panel_choices.h"

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

const char *kind_name(PluginKind k) {
  switch (k) {
    case PluginKind::Shader: return "shader";
    case PluginKind::CustomObject: return "custom object";
    case PluginKind::PixelFilter: return "pixel filter";
  }
  return "";
}

// What a control shows, in the units a scene's values use.
J shown_value(const Control &c, const DisplayValue &d) {
  switch (d.kind) {
    case DisplayValue::Kind::Integer:
      return c.kind == ControlKind::Boolean ? J(d.integer != 0) : J(d.integer);
    case DisplayValue::Kind::Float: return d.number;
    case DisplayValue::Kind::Envelope:
      if (d.components == 3) return J::array({d.vec[0], d.vec[1], d.vec[2]});
      return d.vec[0];
    default: return nullptr;
  }
}

// The keys of an enveloped control, as a scene writes them; null without.
J shown_keys(const Control &c, const DisplayValue &d) {
  if (d.kind != DisplayValue::Kind::Envelope || !d.parm) return nullptr;
  const VParm *vp = vparm_from_id(d.parm);
  if (!vp || !vp->envelope(0).animated()) return nullptr;
  // Angle keys are scaled from radians to degrees, so a key of pi / 2 comes out as 90; other
  // envelopes pass unscaled.
  const double scale = c.kind == ControlKind::AngleEnv ? kDegrees : 1.0;
  J keys = J::array();
  const auto &first = vp->envelope(0).keys();
  for (size_t i = 0; i < first.size(); ++i) {
    J value;
    if (vp->components() == 3) {
      value = J::array();
      for (int k = 0; k < 3; ++k) {
        const auto &ks = vp->envelope(k).keys();
        // Channels are paired by key index, while time and stepping come from the first; with 3, 2
        // and 3 keys, the last key's middle component is 0.
        value.push_back(i < ks.size() ? ks[i].value * scale : 0.0);
      }
    } else {
      value = first[i].value * scale;
    }
    J key = J::array({first[i].time, value});
    if (first[i].stepped) key.push_back("stepped");
    keys.push_back(std::move(key));
  }
  return keys;
}

std::string page_of(const Panel &panel, const Control &c) {
  std::string page;
  // Tabs "A" and "B" give "A/B", and an empty path gives an empty string; panel_json_instance
  // compares this text with a choice's pages.
  for (const std::string &p : panel.tab_path(c)) page += (page.empty() ? "" : "/") + p;
  return page;
}

J control_json(Panel &panel, const Control &c) {
  const ControlKindText k = control_kind_text(c.kind);
  J e = J::object();
  e["control"] = c.id;
  e["name"] = panel.qualified_name(c);
  e["label"] = c.label;
  e["class"] = c.cls;
  e["type"] = k.type;
  if (*k.unit) e["unit"] = k.unit;
  // JSON has no infinity or NaN, so a range with such a limit is left out whole, its step too.
  if (c.has_range && std::isfinite(c.min) && std::isfinite(c.max)) {
    e["min"] = c.min;
    e["max"] = c.max;
    if (c.step > 0.0 && std::isfinite(c.step)) e["step"] = c.step;
  }
  const DisplayValue &d = panel.displayed_value(ControlRef(c));
  if (c.kind == ControlKind::PopChoice || c.kind == ControlKind::Choice) {
    e["choices"] = d.entries;
    e["entry"] = d.entry;
  }
  e["value"] = shown_value(c, d);
  J keys = shown_keys(c, d);
  if (!keys.is_null()) e["keys"] = std::move(keys);
  return e;
}

struct Builder {
  Panel &panel;
  std::map<unsigned, J> controls;  // id -> control entry
  std::set<unsigned> placed;

  // Groups recurse; a control is returned as a copy, so its entry must be complete before the
  // walk. An id that is neither gives null, which the callers drop.
  J node(unsigned id) {
    if (const PanelGroup *g = panel.group(id)) {
      J out = J::object();
      out["group"] = id;
      out["label"] = g->label ? J(*g->label) : J(nullptr);
      out["tabs"] = g->is_tabs;
      J members = J::array();
      for (unsigned m : g->members) {
        J n = node(m);
        if (!n.is_null()) members.push_back(std::move(n));
      }
      out["members"] = std::move(members);
      return out;
    }
    auto it = controls.find(id);
    if (it == controls.end()) return nullptr;
    placed.insert(id);
    return it->second;
  }
};

}  // namespace

J panel_json_instance(const PluginInstance &pi) {
  J out = J::object();
  out["place"] = pi.place;
  out["server"] = pi.server;
  out["kind"] = kind_name(pi.kind);
  out["owner"] = pi.owner;
  out["description"] = pi.description();
  Panel *panel = Panel::lookup(pi.ui.panel);
  if (!panel) {
    out["panel"] = nullptr;
    out["layout"] = J::array();
    out["choices"] = J::array();
    return out;
  }
  panel->refresh();
  Builder b{*panel, {}, {}};
  for (const Control *c : panel->layout_order()) b.controls[c->id] = control_json(*panel, *c);

  // Per-entry values of the controls beside each shared choice.
  J choices = J::array();
  for (const SharedChoice &choice : panel_shared_choices(*panel)) {
    choices.push_back(J{{"control", choice.popup->id}, {"entries", choice.entries}});
    std::vector<const Control *> per;
    for (const Control *c : panel->layout_order()) {
      if (c->label == choice.popup->label) continue;
      // The whole path must match: a control on "A/B" does not count for the page "A".
      for (const std::string &page : choice.pages)
        if (page_of(*panel, *c) == page) per.push_back(c);
    }
    const int32_t shown = panel->get_int(ControlRef(*choice.popup));
    for (const Control *c : per) {
      b.controls[c->id]["per"] = choice.entries;
      b.controls[c->id]["per_control"] = choice.popup->id;
      // Starting afresh means a control shared by two choices keeps only the later one's values.
      b.controls[c->id]["values"] = J::array();
    }
    for (size_t i = 0; i < choice.entries.size(); ++i) {
      // The switch and refresh come before the reads, so that values[i] holds what the control
      // shows under entries[i].
      panel->set_int(ControlRef(*choice.popup), static_cast<int32_t>(i));
      panel->refresh();
      for (const Control *c : per) {
        const DisplayValue &d = panel->displayed_value(ControlRef(*c));
        J v = J::object();
        v["value"] = shown_value(*c, d);
        if (c->kind == ControlKind::PopChoice || c->kind == ControlKind::Choice) v["entry"] = d.entry;
        J keys = shown_keys(*c, d);
        if (!keys.is_null()) v["keys"] = std::move(keys);
        b.controls[c->id]["values"].push_back(std::move(v));
      }
    }
    // Puts back the selection read before the loop, so the panel agrees again with each entry's
    // "value", which was taken earlier.
    panel->set_int(ControlRef(*choice.popup), shown);
    panel->refresh();
  }

  out["panel"] = panel->title();
  J layout = J::array();
  for (unsigned root : panel->roots()) {
    J n = b.node(root);
    if (!n.is_null()) layout.push_back(std::move(n));
  }
  // Controls that no root leads to are appended at the top level, so that none is lost.
  for (const Control *c : panel->layout_order())
    if (!b.placed.count(c->id)) layout.push_back(b.controls[c->id]);
  out["layout"] = std::move(layout);
  out["choices"] = std::move(choices);
  return out;
}

J panel_json(const PluginHost &host) {
  J out = J::array();
  std::set<std::string> seen;
  // The insert reports false for a place already seen, so its first instance stands for the later
  // ones.
  for (const auto &pi : host.instances())
    if (seen.insert(pi->place).second) out.push_back(panel_json_instance(*pi));
  return out;
}

}  // namespace refhost
