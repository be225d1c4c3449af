// zel-exr-diff: compares two OpenEXR images channel by channel, for checking
// that a change to the renderer left its output alone. Prints the largest
// absolute difference of every channel and whether the files' values are
// bit-identical; exits 1 when some difference exceeds the tolerance (or a
// channel is missing, or the sizes differ), 2 when a file cannot be read.
//
//   zel-exr-diff a.exr b.exr [--tolerance 1e-4]
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

struct Channels {
  int width = 0, height = 0;
  std::map<std::string, std::vector<float>> values;
};

Channels read_exr(const std::string &path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i dw = file.header().dataWindow();
  Channels out;
  out.width = dw.max.x - dw.min.x + 1;
  out.height = dw.max.y - dw.min.y + 1;
  const size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  Imf::FrameBuffer fb;
  for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
    std::vector<float> &v = out.values[it.name()];
    v.assign(n, 0.0f);
    char *base = reinterpret_cast<char *>(v.data()) -
                 (static_cast<ptrdiff_t>(dw.min.x) + static_cast<ptrdiff_t>(dw.min.y) * out.width) *
                     static_cast<ptrdiff_t>(sizeof(float));
    fb.insert(it.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * out.width));
  }
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Compares two OpenEXR images channel by channel."};
  std::string a_path, b_path;
  double tolerance = 1e-4;
  app.add_option("a", a_path, "First image")->required();
  app.add_option("b", b_path, "Second image")->required();
  app.add_option("--tolerance", tolerance, "Largest allowed absolute difference per channel");
  CLI11_PARSE(app, argc, argv);

  Channels a, b;
  try {
    a = read_exr(a_path);
    b = read_exr(b_path);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-exr-diff: %s\n", e.what());
    return 2;
  }
  if (a.width != b.width || a.height != b.height) {
    std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  bool ok = true, identical = true;
  for (const auto &[name, va] : a.values) {
    auto found = b.values.find(name);
    if (found == b.values.end()) {
      std::printf("%-24s only in %s\n", name.c_str(), a_path.c_str());
      ok = identical = false;
      continue;
    }
    const std::vector<float> &vb = found->second;
    double worst = 0.0;
    size_t differing = 0;
    for (size_t i = 0; i < va.size(); ++i) {
      if (std::memcmp(&va[i], &vb[i], sizeof(float)) != 0) ++differing;
      double d = std::fabs(static_cast<double>(va[i]) - vb[i]);
      if (!(d <= worst)) worst = d;  // a NaN counts as the worst
    }
    if (differing) identical = false;
    if (!(worst <= tolerance)) ok = false;
    std::printf("%-24s max |a - b| %.3g, %zu of %zu values differ\n", name.c_str(), worst, differing,
                va.size());
  }
  for (const auto &kv : b.values)
    if (!a.values.count(kv.first)) {
      std::printf("%-24s only in %s\n", kv.first.c_str(), b_path.c_str());
      ok = identical = false;
    }
  std::printf("%s\n", identical ? "bit-identical" : (ok ? "within tolerance" : "DIFFERENT"));
  return ok ? 0 : 1;
}
