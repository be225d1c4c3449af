/*
 * Finds pop-ups that are repeated across a panel's pages and edit one setting, and resolves
 * setting names through them. Finding them is an experiment on the live panel: a choice is
 * changed, the copies are read, and the choice is put back, so these functions need a mutable
 * panel and refresh it as they go. A name is first turned into a SettingTarget, then edited
 * through panel_edit_target, which switches the pop-up around the edit when the target has a
 * scope.
 */
#include "refhost/plugins/panel_choices.h"

#include <map>

namespace refhost {

namespace {

// Trims spaces at both ends and lowers A to Z, leaving other bytes alone: " Layer-3 " becomes
// "layer-3", and a string of spaces becomes empty.
std::string folded(const std::string &s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  std::string t = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  for (char &c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

std::string page_of(const Panel &panel, const Control &c) {
  std::string page;
  for (const std::string &p : panel.tab_path(c)) page += (page.empty() ? "" : "/") + p;
  return page;
}

}  // namespace

std::vector<SharedChoice> panel_shared_choices(Panel &panel) {
  std::map<std::string, std::vector<const Control *>> by_label;
  // The map sorts by label, so the order of first appearance is kept separately for the result.
  std::vector<std::string> order;
  for (const Control *c : panel.layout_order()) {
    if (c->kind != ControlKind::PopChoice && c->kind != ControlKind::Choice) continue;
    const std::string key = folded(c->label);
    if (!by_label.count(key)) order.push_back(key);
    by_label[key].push_back(c);
  }
  std::vector<SharedChoice> out;
  for (const std::string &key : order) {
    const auto &copies = by_label[key];
    if (copies.size() < 2) continue;
    SharedChoice choice;
    choice.popup = copies.front();
    choice.entries = panel.entries(ControlRef(*copies.front()));
    const int32_t shown = panel.get_int(ControlRef(*copies.front()));
    bool alike = !choice.entries.empty();
    for (const Control *c : copies) {
      alike = alike && panel.entries(ControlRef(*c)) == choice.entries &&
              panel.get_int(ControlRef(*c)) == shown;
      choice.pages.push_back(page_of(panel, *c));
    }
    // Copies edit one setting: a choice made in the first shows in all.
    // (Separate settings that merely look alike, such as one fall-off
    // pop-up per light kind, do not follow.)
    if (alike && choice.entries.size() > 1) {
      // Picks an entry that differs from the one shown: 1 when entry 0 is shown, else 0. The size
      // test above guarantees that entry 1 exists. The original choice is restored whether or not
      // the copies followed.
      const int32_t other = shown == 0 ? 1 : 0;
      panel.set_int(ControlRef(*copies.front()), other);
      panel.refresh();
      for (const Control *c : copies) alike = alike && panel.get_int(ControlRef(*c)) == other;
      panel.set_int(ControlRef(*copies.front()), shown);
      panel.refresh();
    }
    if (alike) out.push_back(std::move(choice));
  }
  return out;
}

bool panel_choice_scope(Panel &panel, const std::string &name, const Control *&popup, int &entry,
                        std::string &rest) {
  const size_t slash = name.find('/');
  // Both "Specular gain" and "Layer-3/" are turned away here, as neither has an entry followed by
  // a name.
  if (slash == std::string::npos || slash + 1 >= name.size()) return false;
  const std::string want = folded(name.substr(0, slash));
  for (const SharedChoice &choice : panel_shared_choices(panel))
    for (size_t i = 0; i < choice.entries.size(); ++i)
      if (folded(choice.entries[i]) == want) {
        popup = choice.popup;
        entry = static_cast<int>(i);
        rest = name.substr(slash + 1);
        return true;
      }
  return false;
}

const Control *panel_shared_popup(Panel &panel, const std::string &name) {
  if (name.find('/') != std::string::npos || name.find('#') != std::string::npos) return nullptr;
  std::vector<const Control *> same;
  for (const Control &c : panel.controls())
    if (folded(c.label) == folded(name)) same.push_back(&c);
  if (same.size() < 2) return nullptr;
  std::vector<std::string> entries;
  int32_t shown = 0;
  for (size_t i = 0; i < same.size(); ++i) {
    const Control &c = *same[i];
    // One control of another kind under the same label makes the name ambiguous, so the whole
    // lookup gives up.
    if (c.kind != ControlKind::PopChoice && c.kind != ControlKind::Choice) return nullptr;
    std::vector<std::string> e = panel.entries(ControlRef(c));
    int32_t v = panel.get_int(ControlRef(c));
    if (i == 0) {
      entries = e;
      shown = v;
    } else if (e != entries || v != shown) {
      return nullptr;
    }
  }
  return same.front();
}

SettingTarget panel_setting_target(Panel &panel, const std::string &name) {
  SettingTarget t;
  try {
    // A name the panel resolves itself wins over the two fallbacks, so a real page label is
    // preferred to an entry of the same text.
    t.control = &panel.find(name);
    return t;
  } catch (const std::runtime_error &e) {
    if ((t.control = panel_shared_popup(panel, name))) return t;
    std::string rest;
    // Rethrows the error from the first find, which speaks of the full name. Once an entry has
    // matched, an error from the second find speaks of the rest alone.
    if (!panel_choice_scope(panel, name, t.scope, t.entry, rest)) throw;
    t.control = &panel.find(rest);
    return t;
  }
}

void panel_edit_target(Panel &panel, const SettingTarget &target,
                       const std::function<void(const Control &)> &edit) {
  const Control *scope = target.scope;
  if (!scope) {
    edit(*target.control);
    return;
  }
  const int32_t before = panel.get_int(ControlRef(*scope));
  panel.set_int(ControlRef(*scope), target.entry);
  // Brings the chosen entry's values into the dependent controls before the edit reaches them.
  panel.refresh();
  // The edit is shown before the choice goes back, as a user's would be.
  try {
    edit(*target.control);
  } catch (...) {
    panel.set_int(ControlRef(*scope), before);
    throw;
  }
  panel.refresh();
  panel.set_int(ControlRef(*scope), before);
}

std::string panel_setting_lasting_name(Panel &panel, const std::string &name,
                                       const SettingTarget &target) {
  if (target.scope) return name;
  const std::string page = page_of(panel, *target.control);
  for (const SharedChoice &choice : panel_shared_choices(panel)) {
    // The pop-up's own copies are skipped: prefixing them with an entry would tie the choice to
    // itself.
    if (folded(choice.popup->label) == folded(target.control->label)) continue;
    for (const std::string &p : choice.pages)
      if (p == page) {
        const int32_t shown = panel.get_int(ControlRef(*choice.popup));
        // Without a valid entry in front there is nothing to prefix, so the name stays as given.
        if (shown < 0 || static_cast<size_t>(shown) >= choice.entries.size()) return name;
        return choice.entries[static_cast<size_t>(shown)] + "/" + name;
      }
  }
  return name;
}

}  // namespace refhost
