// Pop-ups that choose what other controls of a panel edit, such as the
// shader's "Specular layer" repeated on each specular page: every copy
// edits the same setting, and the controls beside it edit the layer it
// shows.
//
// Such a choice can be made for one edit by naming the entry first:
// "Layer-3/Specular gain" picks "Layer-3" in the pop-up that offers it,
// sets "Specular gain", and puts the pop-up back as it was, so a scene's
// values need no modal "Specular layer" entry before them. Entries match
// without regard to letter case.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "refhost/panel/panel.h"

namespace refhost {

// A pop-up shown on several pages (copies with one label and the same
// entries, where a choice made in one shows in all: the panel is edited
// and put back to find out): the first copy and the pages of all.
struct SharedChoice {
  const Control *popup = nullptr;
  std::vector<std::string> pages;  // tab paths joined by '/'
  std::vector<std::string> entries;
};

std::vector<SharedChoice> panel_shared_choices(Panel &panel);

// For "Entry/rest": the pop-up offering that entry (a shared choice), the
// entry's index and the rest of the name. False when the first part of the
// name is no entry of a shared choice.
bool panel_choice_scope(Panel &panel, const std::string &name, const Control *&popup, int &entry,
                        std::string &rest);

// A user picks from whichever copy of a shared pop-up is in front, so an
// unqualified label that names only such copies (pop-ups with the same
// entries showing the same choice) means any of them: the first is taken.
// Null for any other name.
const Control *panel_shared_popup(Panel &panel, const std::string &name);

// The control that a value's name in a scene addresses: a control Panel::find
// resolves, the first copy of a shared pop-up, or "Entry/rest" (`scope` is
// then the pop-up to set to `entry` for this edit alone). Throws
// std::runtime_error as Panel::find does.
struct SettingTarget {
  const Control *control = nullptr;
  const Control *scope = nullptr;
  int entry = 0;
};
SettingTarget panel_setting_target(Panel &panel, const std::string &name);

// Runs `edit` on the target's control with the scope's entry chosen for
// this edit alone: the pop-up is set and the panel shown, and after the
// edit the panel is shown again and the pop-up put back as it was (put
// back also when `edit` throws). The caller shows the panel once more to
// bring the restored choice into view.
void panel_edit_target(Panel &panel, const SettingTarget &target,
                       const std::function<void(const Control &)> &edit);

// A name for `name` (which resolved to `target`) that addresses the same
// setting whatever the panel's pop-ups show: a control on the pages of a
// shared choice, named without an entry, gets the entry shown now
// ("Specular gain" with Layer-2 in front is "Layer-2/Specular gain");
// any other name is kept as it is.
std::string panel_setting_lasting_name(Panel &panel, const std::string &name,
                                       const SettingTarget &target);

}  // namespace refhost
