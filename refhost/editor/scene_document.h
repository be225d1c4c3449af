// The scene file that `zel-render --edit` works on, held as JSON: edits
// change the "values" of one plug-in in it, saving writes it back whole.
//
// Only "values" lists are touched; every other key (comments, keys of
// later versions, anything this host does not read) stays as it was read.
// An edit is written so that a load of the result types into the panel
// what the editor typed, in the same order: [name, value] goes after the
// plug-in's values. An earlier entry of the same name is dropped when it
// only set a value (numbers, envelopes), since the new one overrides it;
// entries that may change what later ones address (pop-ups, choices, check
// boxes, buttons) stay. Values written as an object keep that form unless
// such an entry must stay, when they become a list of [name, value] pairs.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace refhost {

class SceneDocument {
 public:
  // Reads and parses the file; throws SceneError with the reason.
  explicit SceneDocument(const std::string &path);

  const std::string &path() const { return path_; }
  const nlohmann::ordered_json &json() const { return json_; }
  std::string text() const { return json_.dump(1); }
  bool changed() const { return changed_; }

  // The document with one value added to the plug-in at `place` (a JSON
  // pointer the scene reader gave the plug-in). Throws std::runtime_error
  // when no plug-in object is there.
  nlohmann::ordered_json with_value(const std::string &place, const std::string &name,
                                    const nlohmann::ordered_json &value, bool overrides) const;
  void replace(nlohmann::ordered_json json);

  // Writes the document to `path` (its own path when empty) through a
  // temporary file and a rename; then `path` is the document's file.
  void save(const std::string &path = {});

 private:
  std::string path_;
  nlohmann::ordered_json json_;
  bool changed_ = false;
};

// The values of one plug-in with [name, value] added as described above
// (`overrides`: an earlier entry of that name may go).
nlohmann::ordered_json scene_values_with(const nlohmann::ordered_json &values, const std::string &name,
                                         const nlohmann::ordered_json &value, bool overrides);

}  // namespace refhost
