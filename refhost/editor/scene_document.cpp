/*
 * Holds a scene as JSON and adds one plug-in value at a time. with_value builds a changed copy and
 * leaves the document alone; replace takes such a copy in and marks the document changed, and save
 * writes it out and clears the mark.
 */
#include "refhost/editor/scene_document.h"

#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "refhost/scene/scene_file.h"

namespace refhost {

using J = nlohmann::ordered_json;

SceneDocument::SceneDocument(const std::string &path) : path_(path) {
  const std::string text = scene_file_text(path);
  json_ = J::parse(text, nullptr, false);
  if (json_.is_discarded() || !json_.is_object())
    throw SceneError(path + ": expected a JSON object (the scene)");
}

J scene_values_with(const J &values, const std::string &name, const J &value, bool overrides) {
  J out = values;
  if (out.is_object()) {
    if (!out.contains(name)) {
      out[name] = value;
      return out;
    }
    if (overrides) {
      // Assigning to an existing key would keep its old position; erasing it first moves the name
      // to the end.
      out.erase(name);
      out[name] = value;
      return out;
    }
    // The earlier entry stays: only a list holds a name twice.
    J pairs = J::array();
    // {"a": 1} with a second "a" of 2 becomes [["a", 1], ["a", 2]] once the new pair is appended
    // below.
    for (auto it = out.begin(); it != out.end(); ++it) pairs.push_back(J::array({it.key(), it.value()}));
    out = std::move(pairs);
  } else if (!out.is_array()) {
    // A plug-in without values arrives as null and starts an empty list.
    out = J::array();
  }
  if (overrides) {
    J kept = J::array();
    for (const J &pair : out)
      if (!(pair.is_array() && !pair.empty() && pair[0] == name)) kept.push_back(pair);
    out = std::move(kept);
  }
  out.push_back(J::array({name, value}));
  return out;
}

J SceneDocument::with_value(const std::string &place, const std::string &name, const J &value,
                            bool overrides) const {
  J out = json_;
  J::json_pointer pointer;
  try {
    pointer = J::json_pointer(place);
  } catch (const J::exception &) {
    throw std::runtime_error("no plug-in at \"" + place + "\"");
  }
  if (!out.contains(pointer) || !out[pointer].is_object())
    throw std::runtime_error("no plug-in at \"" + place + "\"");
  J &plugin = out[pointer];
  plugin["values"] = scene_values_with(plugin.contains("values") ? plugin["values"] : J(), name, value,
                                       overrides);
  return out;
}

void SceneDocument::replace(J json) {
  json_ = std::move(json);
  changed_ = true;
}

void SceneDocument::save(const std::string &path) {
  const std::string to = path.empty() ? path_ : path;
  // If the write throws, the path and the changed mark stay as they were.
  file_replace_text(to, text() + "\n");
  path_ = to;
  changed_ = false;
}

}  // namespace refhost
