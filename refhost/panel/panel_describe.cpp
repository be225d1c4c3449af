/*
 * Turns a panel's displayed values into text grouped by tab page. Both public functions go through
 * report(), which walks the controls twice in layout order: the first pass counts how often each
 * name occurs on its page, the second numbers the repeats and gathers the lines. The owner is not
 * asked for values here, so the text is only as fresh as the last display.
 */
#include "refhost/panel/panel_describe.h"

#include <algorithm>
#include <map>
#include <vector>

namespace refhost {

namespace {

std::string without_outer_spaces(const std::string &text) {
  const auto first = text.find_first_not_of(' ');
  // Without this exit a label of spaces alone would pass npos to substr, which throws.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

namespace {

std::string report(const Panel &panel, const std::vector<std::string> *only,
                   const std::string &suffix) {
  struct Line {
    std::string name;
    std::string value;
  };
  std::vector<std::string> pages;  // in order of first appearance
  std::map<std::string, std::vector<Line>> lines;
  std::map<std::pair<std::string, std::string>, int> seen;  // (page, name)
  std::map<std::pair<std::string, std::string>, int> total;

  const auto order = panel.layout_order();
  auto page_of = [&](const Control &c) {
    std::string page;
    for (const std::string &p : panel.tab_path(c)) page += (page.empty() ? "" : "/") + p;
    return page;
  };
  for (const Control *c : order)
    ++total[{page_of(*c), without_outer_spaces(c->label)}];

  for (const Control *c : order) {
    const std::string page = page_of(*c);
    std::string name = without_outer_spaces(c->label);
    const auto key = std::make_pair(page, name);
    // Counted before the skips below, so a button still uses up its number: with a button first
    // and a field second under one label, the field is printed with "#2", its place in layout
    // order.
    const int n = ++seen[key];
    if (c->kind == ControlKind::Button || c->value_type == ValueType::None) continue;
    if (only && std::find(only->begin(), only->end(), page) == only->end()) continue;
    if (total[key] > 1) name += "#" + std::to_string(n);
    // A page enters the list with its first printed line, so one holding only buttons gets no
    // heading.
    if (!lines.count(page)) pages.push_back(page);
    lines[page].push_back({name, panel.displayed_value(*c).text});
  }

  std::string text = only ? std::string() : "Panel \"" + panel.title() + "\"\n";
  for (const std::string &page : pages) {
    text += "[" + (page.empty() ? std::string("(no tab)") : page) + "]" + suffix + "\n";
    for (const Line &line : lines[page]) text += "  " + line.name + " = " + line.value + "\n";
  }
  return text;
}

}  // namespace

std::string describe_panel(const Panel &panel) { return report(panel, nullptr, ""); }

std::string describe_panel_pages(const Panel &panel, const std::vector<std::string> &pages,
                                 const std::string &suffix) {
  return report(panel, &pages, suffix);
}

}  // namespace refhost
