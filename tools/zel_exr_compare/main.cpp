// Compares two OpenEXR renders channel by channel: the largest absolute
// difference of any pixel in any channel, and whether they are identical.
// Exit code 0 when every channel is within the tolerance, 1 otherwise (or
// when the files differ in size or channels), 2 when a file cannot be read.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

// Pixels of one file: each vector holds width * height floats, row by row from the top-left corner
// of the data window.
struct Channels {
  int width = 0, height = 0;
  std::map<std::string, std::vector<float>> values;
};

// Values of other pixel types are converted to float on reading. A file that cannot be opened or
// read throws, which main turns into exit code 2.
Channels read_all(const std::string &path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i dw = file.header().dataWindow();
  Channels out;
  // The data window's corners are inclusive, hence the + 1: x from 0 to 639 is 640 pixels.
  out.width = dw.max.x - dw.min.x + 1;
  out.height = dw.max.y - dw.min.y + 1;
  const size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  Imf::FrameBuffer fb;
  for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
    // The frame buffer keeps raw pointers into these vectors until readPixels; map entries stay
    // put while later channels are added.
    std::vector<float> &v = out.values[it.name()];
    v.assign(n, 0.0f);
    // OpenEXR addresses pixels by absolute coordinates, so the base is moved back by the window's
    // origin. With min (10, 20) and width 100 it lies 2010 floats before the data, and pixel (10,
    // 20) lands on v[0].
    char *base = reinterpret_cast<char *>(v.data()) -
                 (static_cast<ptrdiff_t>(dw.min.x) + static_cast<ptrdiff_t>(dw.min.y) * out.width) *
                     static_cast<ptrdiff_t>(sizeof(float));
    fb.insert(it.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float),
                                    sizeof(float) * static_cast<size_t>(out.width)));
  }
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Compares two OpenEXR renders channel by channel."};
  std::string a, b;
  double tolerance = 1e-4;
  app.add_option("first", a, "First EXR")->required();
  app.add_option("second", b, "Second EXR")->required();
  app.add_option("--tolerance", tolerance, "Largest difference allowed per channel");
  CLI11_PARSE(app, argc, argv);
  Channels x, y;
  try {
    x = read_all(a);
    y = read_all(b);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-exr-compare: %s\n", e.what());
    return 2;
  }
  // The loop below looks up only the first file's names; equal counts ensure that a channel found
  // only in the second file also leaves one missing there.
  if (x.width != y.width || x.height != y.height || x.values.size() != y.values.size()) {
    std::printf("different sizes or channel sets\n");
    return 1;
  }
  double worst = 0.0;
  bool identical = true, within = true;
  for (const auto &[name, va] : x.values) {
    auto it = y.values.find(name);
    if (it == y.values.end()) {
      std::printf("channel %s missing from %s\n", name.c_str(), b.c_str());
      return 1;
    }
    double m = 0.0;
    for (size_t i = 0; i < va.size(); ++i) {
      const float p = va[i], q = it->second[i];
      // Equal infinities must match here, as their difference would be NaN.
      if (p == q || (std::isnan(p) && std::isnan(q))) continue;
      identical = false;
      const double d = std::fabs(static_cast<double>(p) - static_cast<double>(q));
      // A NaN on one side counts as infinite, since a NaN would fail the comparisons below and
      // pass as within tolerance.
      m = std::isnan(d) ? INFINITY : d > m ? d : m;
    }
    if (m > tolerance) within = false;
    worst = m > worst ? m : worst;
  }
  std::printf("%s: max difference %.3g over %zu channels%s\n", identical ? "identical" : "differs",
              worst, x.values.size(), within ? "" : " (over tolerance)");
  return within ? 0 : 1;
}
