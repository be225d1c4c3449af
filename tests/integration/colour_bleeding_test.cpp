// Radiosity through the whole renderer: in the Cornell box example with
// "ZEL_Vireon" walls, the white back wall next to the red wall is reddened
// by light bounced off it, compared with the same walls without radiosity.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "refhost/render/render_session.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

// Mean red minus green of the back wall's strip next to the red wall.
double reddening(const RenderBuffers &b) {
  const int w = b.width(), h = b.height();
  double sum = 0.0;
  int n = 0;
  for (int y = h / 4; y < h * 3 / 8; ++y)
    for (int x = w * 3 / 4; x < w * 39 / 50; ++x) {
      sum += b.plane(0)[y * w + x] - b.plane(1)[y * w + x];
      ++n;
    }
  return sum / n;
}

RenderBuffers render_example(double radiosity_addition) {
  const fs::path example = fs::path(ZEL_SOURCE_DIR) / "examples/cornell_box/cornell_vireon.json";
  nlohmann::ordered_json scene = nlohmann::ordered_json::parse(std::ifstream(example));
  scene["render"]["width"] = 80;
  scene["render"]["height"] = 80;
  scene["render"]["samples"] = 1;
  for (auto &s : scene["surfaces"])
    if (s.contains("shader") && s["name"] != "Vireon")
      s["shader"]["values"] = nlohmann::ordered_json::array(
          {{"Radiosity quality", 3}, {"Radiosity addition", radiosity_addition}});
  for (auto &o : scene["objects"])
    if (o["mesh"].contains("obj")) o["mesh"]["obj"] = (example.parent_path() / "cornell_box.obj").string();
  const fs::path file = fs::temp_directory_path() /
                        ("zel_bleeding_" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << scene.dump();
  RenderSession session(file.string(), ZEL_MODULE_PATH);
  RenderBuffers out;
  RenderJob job = session.job(session.options(8, 0), 1, 1);
  job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
  render_run(job);
  fs::remove(file);
  return out;
}

TEST(ColourBleeding, TheWhiteWallNextToTheRedWallIsReddened) {
  const double without = reddening(render_example(0.0));
  const double with = reddening(render_example(1.0));
  EXPECT_GT(with, without + 0.03) << "without " << without << ", with " << with;
}

}  // namespace
}  // namespace refhost
