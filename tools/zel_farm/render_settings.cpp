/*
 * Turns one settings record into zel-render arguments, and into JSON and back. The arguments leave
 * out defaults while the JSON holds every field, so a stored record does not depend on what the
 * defaults are. A new field has to be added to all three functions, or it is lost on one of the
 * paths.
 */
#include "tools/zel_farm/render_settings.h"

#include <charconv>

namespace zel_farm {

namespace {

// The shortest text that reads back as the same double.
std::string exact_number(double v) {
  // 32 characters are enough: the longest shortest form of a double takes 24, as in
  // -2.2250738585072014e-308. to_chars adds no terminating zero, hence the end pointer.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

}  // namespace

std::vector<std::string> render_settings_args(const RenderSettings &s) {
  std::vector<std::string> a;
  // Zero must be left out, not passed on: zel-render accepts only 1 and up for both options.
  if (s.threads > 0) a.insert(a.end(), {"--threads", std::to_string(s.threads)});
  if (s.samples > 0) a.insert(a.end(), {"--samples", std::to_string(s.samples)});
  for (const std::string &o : s.overrides) a.push_back("--set=" + o);
  if (s.exposure != 0.0) a.insert(a.end(), {"--exposure", exact_number(s.exposure)});
  if (s.png_depth != 8) a.insert(a.end(), {"--png-depth", std::to_string(s.png_depth)});
  if (s.exr_half) a.push_back("--exr-half");
  if (s.exr_compression != "zip") a.insert(a.end(), {"--exr-compression", s.exr_compression});
  return a;
}

nlohmann::ordered_json render_settings_json(const RenderSettings &s) {
  nlohmann::ordered_json j;
  j["set"] = s.overrides;
  j["threads"] = s.threads;
  j["samples"] = s.samples;
  j["exposure"] = s.exposure;
  j["png_depth"] = s.png_depth;
  j["exr_half"] = s.exr_half;
  j["exr_compression"] = s.exr_compression;
  return j;
}

RenderSettings render_settings_from_json(const nlohmann::json &j) {
  RenderSettings s;
  s.overrides = j.at("set").get<std::vector<std::string>>();
  s.threads = j.at("threads").get<int>();
  s.samples = j.at("samples").get<int>();
  s.exposure = j.at("exposure").get<double>();
  s.png_depth = j.at("png_depth").get<int>();
  s.exr_half = j.at("exr_half").get<bool>();
  s.exr_compression = j.at("exr_compression").get<std::string>();
  return s;
}

}  // namespace zel_farm
