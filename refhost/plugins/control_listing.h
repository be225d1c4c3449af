// Every control of a plug-in's panel, for `zel-render --list-controls`:
// the module is loaded, one instance of the server is made in a scene of
// its own (a plane with one surface for a shader, the plane's object for a
// custom object, the filter pass for a pixel filter) and its panel is read.
//
// Each control is listed by page with the name a scene gives it (the
// shortest name Panel::find accepts), its kind, range, unit and, for
// pop-ups, its entries. Controls on the pages of a shared choice (the
// specular layers) are marked with that choice's entries: they are
// addressed per entry as "Entry/Name" ("Layer-3/Specular gain").
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "refhost/panel/panel.h"

namespace refhost {

// What a control of a kind is called in listings ("percent") and the unit
// its values are given in ("fraction (1 = 100 %)"; "" for none).
struct ControlKindText {
  const char *type;
  const char *unit;
};
ControlKindText control_kind_text(ControlKind kind);

// The listing as JSON: {"server", "class", "panel", "pages": [{"page",
// "controls": [{"name", "label", "id", "class", "type", "unit", "min",
// "max", "choices", "keys", "per"}]}]}. Throws std::runtime_error for a
// server the module does not have (naming those it has); a plug-in without
// a panel has "panel": null and no pages. Entries are the module's own
// bytes: one that is not UTF-8 text is chosen by its index.
nlohmann::ordered_json list_controls_json(const std::string &module_path,
                                          const std::string &server);
// The same as text, one page per heading and one control per line.
std::string list_controls_text(const nlohmann::ordered_json &listing);

}  // namespace refhost
