// zel-imgdiff: compares the colour of two images, of any format the host
// reads (PNG, OpenEXR, Radiance), pixel by pixel.
//
//   zel-imgdiff A B [--tolerance T] [--quiet]
//
// Two OpenEXR files are compared channel by channel: every channel of A
// must be in B with the same data window and values; channels only B has
// are listed as added and do not count as a difference (a newer renderer
// that writes more layers). Otherwise the images are compared by colour:
// OpenEXR by its R, G, B channels, PNG after sRGB decoding. Prints the
// size, the largest difference and how many pixels differ by more than the
// tolerance.
// Exit codes: 0 the images match (within the tolerance), 1 they differ (in
// size or pixels), 2 a usage error or an image that cannot be read.
#include <CLI/CLI.hpp>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Iex.h>

#include <algorithm>
#include <fstream>
#include <vector>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "refhost/image/image.h"

namespace {

bool is_exr(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in && magic[0] == 0x76 && magic[1] == 0x2f && magic[2] == 0x31 && magic[3] == 0x01;
}

std::vector<float> exr_channel(Imf::InputFile &file, const std::string &name) {
  const Imath::Box2i dw = file.header().dataWindow();
  const size_t w = static_cast<size_t>(dw.max.x - dw.min.x + 1), h = static_cast<size_t>(dw.max.y - dw.min.y + 1);
  std::vector<float> data(w * h);
  Imf::FrameBuffer fb;
  fb.insert(name, Imf::Slice::Make(Imf::FLOAT, data.data(), dw));
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  return data;
}

// Channel by channel; returns the exit code.
int compare_exr(const std::string &a_path, const std::string &b_path, double tolerance, bool quiet) {
  Imf::InputFile a(a_path.c_str()), b(b_path.c_str());
  if (a.header().dataWindow() != b.header().dataWindow() || a.header().displayWindow() != b.header().displayWindow()) {
    if (!quiet) std::printf("data or display windows differ\n");
    return 1;
  }
  int result = 0;
  for (auto it = a.header().channels().begin(); it != a.header().channels().end(); ++it) {
    const std::string name = it.name();
    if (!b.header().channels().findChannel(name)) {
      if (!quiet) std::printf("%s: missing from %s\n", name.c_str(), b_path.c_str());
      result = 1;
      continue;
    }
    const std::vector<float> x = exr_channel(a, name), y = exr_channel(b, name);
    double largest = 0.0;
    long long differing = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      // Equal infinities (the depth where nothing was hit) and two NaNs match.
      const bool same = x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]));
      const double d = same ? 0.0 : std::fabs(static_cast<double>(x[i]) - y[i]);
      if (!(d <= tolerance)) ++differing;
      if (d > largest || std::isnan(d)) largest = d;
    }
    if (differing > 0) result = 1;
    if (!quiet && differing > 0)
      std::printf("%s: largest difference %.9g, %lld pixels differ\n", name.c_str(), largest, differing);
  }
  std::vector<std::string> added;
  for (auto it = b.header().channels().begin(); it != b.header().channels().end(); ++it)
    if (!a.header().channels().findChannel(it.name())) added.push_back(it.name());
  if (!quiet) {
    if (!added.empty()) {
      std::printf("added in %s:", b_path.c_str());
      for (const std::string &n : added) std::printf(" %s", n.c_str());
      std::printf("\n");
    }
    std::printf(result == 0 ? "every channel of %s matches\n" : "%s differs\n", a_path.c_str());
  }
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Compares the colour of two images pixel by pixel.", "zel-imgdiff"};
  app.footer("Exit codes: 0 the images match, 1 they differ, 2 a usage error or an unreadable image.");
  std::string a_path, b_path;
  double tolerance = 0.0;
  bool quiet = false;
  app.add_option("a", a_path, "First image")->required();
  app.add_option("b", b_path, "Second image")->required();
  app.add_option("--tolerance", tolerance, "Largest difference of a channel that still matches")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("-q,--quiet", quiet, "Print nothing; the exit code tells");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "zel-imgdiff: error: %s (zel-imgdiff --help lists the options)\n", e.what());
    return 2;
  }
  if (is_exr(a_path) && is_exr(b_path)) {
    try {
      return compare_exr(a_path, b_path, tolerance, quiet);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "zel-imgdiff: error: %s\n", e.what());
      return 2;
    }
  }
  refhost::ImageRGB a, b;
  try {
    a = refhost::image_read(a_path);
    b = refhost::image_read(b_path);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-imgdiff: error: %s\n", e.what());
    return 2;
  }
  if (a.width != b.width || a.height != b.height) {
    if (!quiet)
      std::printf("sizes differ: %d x %d and %d x %d\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  double largest = 0.0;
  long long differing = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      double d = 0.0;
      for (int c = 0; c < 3; ++c)
        d = std::max(d, std::fabs(static_cast<double>(a.pixel(x, y)[c]) - b.pixel(x, y)[c]));
      largest = std::max(largest, d);
      if (d > tolerance) {
        if (differing == 0) first_x = x, first_y = y;
        ++differing;
      }
    }
  if (!quiet) {
    std::printf("%d x %d, largest difference %.9g, %lld pixel%s differ", a.width, a.height, largest, differing,
                differing == 1 ? "" : "s");
    if (differing > 0) std::printf(" (first at %d, %d)", first_x, first_y);
    std::printf("\n");
  }
  return differing > 0 ? 1 : 0;
}
