// The noise-reduction filter through the whole renderer: the Cornell box
// example with noisy radiosity (few samples) is rendered without and with
// "ZEL_NoiseReduction", and both are compared with a render of many
// radiosity samples. The filter must bring the image measurably closer to
// the reference while keeping the steps between surfaces.
//
// The images are written next to the test binary (nr_noisy.png,
// nr_filtered.png, nr_reference.png) for a look.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "refhost/render/render_output.h"
#include "refhost/render/render_session.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 96;

RenderBuffers render_box(int radiosity_quality, const nlohmann::ordered_json &filters,
                         const std::string &tag) {
  const fs::path example = fs::path(ZEL_SOURCE_DIR) / "examples/cornell_box/cornell_vireon.json";
  nlohmann::ordered_json scene = nlohmann::ordered_json::parse(std::ifstream(example));
  scene["render"]["width"] = kSize;
  scene["render"]["height"] = kSize;
  scene["render"]["samples"] = 1;
  for (auto &s : scene["surfaces"])
    if (s.contains("shader") && s["name"] != "Vireon") {
      s["shader"]["values"] = nlohmann::ordered_json::array(
          {{"Radiosity quality", radiosity_quality}, {"Radiosity addition", 1.0}});
      // With "Use Smooth angle" on, only neighbours within the surface's
      // smoothing angle are averaged: the walls get the usual 89.5 degrees.
      s["smoothing_angle"] = 89.5;
    }
  for (auto &o : scene["objects"])
    if (o["mesh"].contains("obj")) o["mesh"]["obj"] = (example.parent_path() / "cornell_box.obj").string();
  scene["filters"] = filters;
  const fs::path file = fs::temp_directory_path() /
                        ("zel_nr_" + tag + "_" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << scene.dump();
  RenderSession session(file.string(), ZEL_MODULE_PATH);
  RenderBuffers out;
  RenderJob job = session.job(session.options(8, 0), 1, 1);
  job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
  render_run(job);
  fs::remove(file);
  render_write_png((fs::path(ZEL_BINARY_DIR) / ("nr_" + tag + ".png")).string(), out);
  return out;
}

double rmse(const RenderBuffers &a, const RenderBuffers &b) {
  double sum = 0.0;
  const size_t n = static_cast<size_t>(a.width()) * a.height();
  for (int p = 0; p < 3; ++p)
    for (size_t i = 0; i < n; ++i) {
      const double d = a.plane(p)[i] - b.plane(p)[i];
      sum += d * d;
    }
  return std::sqrt(sum / (3.0 * static_cast<double>(n)));
}

// The mean of the steps in red between horizontal neighbours wherever the
// reference steps by more than 0.1: the edges between surfaces.
double edge_steps(const RenderBuffers &image, const RenderBuffers &reference) {
  double sum = 0.0;
  int n = 0;
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x + 1 < w; ++x) {
      const float *r = reference.plane(0) + y * w;
      if (std::fabs(r[x + 1] - r[x]) <= 0.1f) continue;
      const float *im = image.plane(0) + y * w;
      sum += std::fabs(im[x + 1] - im[x]);
      ++n;
    }
  return n ? sum / n : 0.0;
}

TEST(NoiseReductionRender, RadiosityNoiseDropsAndEdgesStay) {
  const auto nr = nlohmann::ordered_json::array(
      {{{"server", "ZEL_NoiseReduction"}, {"values", {{"Reduction type", "9X9"}}}}});
  const RenderBuffers reference = render_box(12, nlohmann::ordered_json::array(), "reference");
  const RenderBuffers noisy = render_box(3, nlohmann::ordered_json::array(), "noisy");
  const RenderBuffers filtered = render_box(3, nr, "filtered");
  const double before = rmse(noisy, reference), after = rmse(filtered, reference);
  RecordProperty("rmse_noisy", std::to_string(before));
  RecordProperty("rmse_filtered", std::to_string(after));
  std::printf("RMSE against the reference: noisy %.5f, filtered %.5f\n", before, after);
  EXPECT_LT(after, before * 0.85) << "noisy " << before << ", filtered " << after;
  const double edges_ref = edge_steps(reference, reference), edges_nr = edge_steps(filtered, reference);
  std::printf("mean step at edges: reference %.4f, filtered %.4f, noisy %.4f\n", edges_ref, edges_nr,
              edge_steps(noisy, reference));
  EXPECT_GT(edges_nr, 0.8 * edges_ref);
}

}  // namespace
}  // namespace refhost
