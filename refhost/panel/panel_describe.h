// A panel's values as text, grouped by tab page: the `--describe` report.
//
// Each page (the labelled groups around a control, outermost first, joined
// by '/') gets a heading, then one "name = value" line per control in
// layout order, showing what the control displayed at the panel's last
// refresh (refresh first for current values). The name is the one that
// Panel::find accepts after the page label: the label without its outer
// spaces, with "#n" where it repeats on the page. Buttons are left out.
#pragma once

#include <string>
#include <vector>

#include "refhost/panel/panel.h"

namespace refhost {

std::string describe_panel(const Panel &panel);

// Only the pages in `pages` (all when empty), each heading followed by
// `suffix`, without the panel's title line: the report of some pages again
// under another choice ("[Group-2/Specular-1] Layer-3").
std::string describe_panel_pages(const Panel &panel, const std::vector<std::string> &pages,
                                 const std::string &suffix);

}  // namespace refhost
