// Edits of a scene file's JSON made on the command line before the scene
// is read, in the names the scene file itself uses:
//
//   render.width=320            a dotted path of keys; a list entry is
//   surfaces.Glass.transparency=0.5   chosen by its "name" or its index
//   lights.0.intensity=2        (missing keys of an object are added)
//   Glass/Specular gain=0.5     a control of the shader on surface "Glass":
//                               [control, value] goes after the shader's
//                               values, so it is typed in last and wins
//
// The value is JSON when it reads as JSON (0.5, true, [1, 0, 0],
// "Layer-2") and otherwise the text as it stands (Layer-2). The edited
// scene is then read, and checked, like any scene file.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace refhost {

// Applies one "name=value" edit; throws SceneError naming the edit and
// what did not fit.
void scene_apply_override(nlohmann::ordered_json &root, const std::string &assignment);

// The scene text with every edit applied in order, as JSON text; the text
// unchanged when there are none or when it is not valid JSON (the scene
// reader then reports where it is broken).
std::string scene_text_with_overrides(const std::string &text, const std::vector<std::string> &assignments);

}  // namespace refhost
