// Command-line edits of the scene's JSON.
#include "refhost/scene/scene_overrides.h"

#include <cstdlib>

#include "refhost/scene/scene_file.h"

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string &assignment, const std::string &what) {
  throw SceneError("--set \"" + assignment + "\": " + what);
}

// Parsing runs with exceptions off, so bad JSON comes back as a discarded value and the text
// becomes a string. An empty text does too: "name=" sets an empty string.
J parse_value(const std::string &text) {
  J value = J::parse(text, nullptr, false);
  if (value.is_discarded()) return J(text);
  return value;
}

// At most eight digits, so the strtoul in list_entry cannot overflow.
bool is_index(const std::string &key) {
  return !key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() < 9;
}

// The entry of `list` with that "name", or at that index.
J *list_entry(J &list, const std::string &key) {
  // Names are tried before indexes, so an entry named "2" is chosen over the third entry. Among
  // equal names the first wins.
  for (J &e : list)
    if (e.is_object() && e.contains("name") && e["name"].is_string() && e["name"].get<std::string>() == key)
      return &e;
  if (is_index(key)) {
    const size_t i = static_cast<size_t>(std::strtoul(key.c_str(), nullptr, 10));
    if (i < list.size()) return &list[i];
  }
  return nullptr;
}

// Walks one dotted key at a time. For render.width=320, `at` moves from the root to "render", and
// the last key stores 320 there.
void set_path(J &root, const std::string &assignment, const std::string &path, J value) {
  J *at = &root;
  std::string walked;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (key.empty()) fail(assignment, "an empty name in \"" + path + "\"");
    const bool last = dot == std::string::npos;
    if (at->is_array()) {
      J *e = list_entry(*at, key);
      if (!e) fail(assignment, (walked.empty() ? std::string("the scene") : walked) + " has no entry named \"" + key + "\"");
      at = e;
    } else if (at->is_object() || at->is_null()) {
      if (last) {
        (*at)[key] = std::move(value);
        return;
      }
      // A missing key is created as null, and the next step's [] turns that null into an object,
      // which is how absent groups come into being.
      at = &(*at)[key];
    } else {
      fail(assignment, walked + " is a value, not a group of settings");
    }
    walked += (walked.empty() ? "" : ".") + key;
    // Only a list entry gets here as the last key, since objects returned above; the whole entry
    // is replaced.
    if (last) {
      *at = std::move(value);
      return;
    }
    start = dot + 1;
  }
}

// Edits each surface of that name, so the value is copied into place and not moved.
void set_shader_value(J &root, const std::string &assignment, const std::string &surface,
                      const std::string &control, J value) {
  if (surface.empty() || control.empty()) fail(assignment, "expected Surface/Control=value");
  bool found = false;
  if (root.contains("surfaces") && root["surfaces"].is_array())
    for (J &e : root["surfaces"]) {
      if (!e.is_object() || !e.contains("name") || e["name"] != surface) continue;
      found = true;
      J *shader = nullptr;
      // "shader" is preferred; of a "shaders" list only the first is edited.
      if (e.contains("shader")) shader = &e["shader"];
      else if (e.contains("shaders") && e["shaders"].is_array() && !e["shaders"].empty()) shader = &e["shaders"][0];
      if (!shader || !shader->is_object())
        fail(assignment, "surface \"" + surface + "\" has no shader (its own values are set as surfaces." +
                             surface + ".<name>=value)");
      // Absent "values" come into being as null, which push_back turns into a list.
      J &values = (*shader)["values"];
      if (values.is_object()) values[control] = value;
      else if (values.is_null() || values.is_array()) values.push_back(J::array({control, value}));
      else fail(assignment, "the shader's \"values\" of surface \"" + surface + "\" are neither a list nor an object");
    }
  if (!found) fail(assignment, "the scene has no surface named \"" + surface + "\"");
}

}  // namespace

void scene_apply_override(J &root, const std::string &assignment) {
  // Only the first '=' splits, so the value may contain more of them, or a '/'.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) fail(assignment, "expected name=value");
  const std::string name = assignment.substr(0, eq);
  J value = parse_value(assignment.substr(eq + 1));
  const size_t slash = name.find('/');
  if (slash != std::string::npos)
    set_shader_value(root, assignment, name.substr(0, slash), name.substr(slash + 1), std::move(value));
  else
    set_path(root, assignment, name, std::move(value));
}

std::string scene_text_with_overrides(const std::string &text, const std::vector<std::string> &assignments) {
  if (assignments.empty()) return text;
  J root = J::parse(text, nullptr, false);
  // Text whose root is not an object is also returned as it came.
  if (root.is_discarded() || !root.is_object()) return text;
  for (const std::string &a : assignments) scene_apply_override(root, a);
  return root.dump(2);
}

}  // namespace refhost
