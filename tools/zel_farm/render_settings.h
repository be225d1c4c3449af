// What every task of a farm job hands zel-render besides its own piece:
// the scene edits and the output and sampling options. They are chosen
// once, at submit, and kept in job.json, so all the pieces of a job are
// rendered alike; each piece's marker records the settings it was
// rendered with, and the merge refuses a piece whose settings are not the
// job's.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel_farm {

struct RenderSettings {
  std::vector<std::string> overrides;  // --set NAME=VALUE, in order
  int threads = 0;                     // 0: zel-render's default
  int samples = 0;                     // 0: the scene's
  double exposure = 0.0;               // stops, PNG colour only
  int png_depth = 8;
  bool exr_half = false;
  std::string exr_compression = "zip";
};

// zel-render's arguments for the settings, one option's value per element
// (a --set value as "--set=NAME=VALUE", so that a value starting with '-'
// stays a value); the defaults are left out.
std::vector<std::string> render_settings_args(const RenderSettings &s);

nlohmann::ordered_json render_settings_json(const RenderSettings &s);
// Throws nlohmann::json::exception when `j` is not such a record.
RenderSettings render_settings_from_json(const nlohmann::json &j);

}  // namespace zel_farm
