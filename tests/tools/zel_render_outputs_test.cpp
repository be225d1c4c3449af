// What zel-render writes into its image files, read back by the file
// formats' own libraries: PNG depth, exposure, sRGB chunk and text; OpenEXR
// compression, half floats, data window and metadata; and zel-imgdiff's
// verdicts on them.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "refhost/image/image.h"
#include "tests/support/run_program.h"
#include "tests/tools/png_chunks.h"

namespace {

namespace fs = std::filesystem;

using zeltest::Outcome;

// The arguments travel as one command-line string, and the Outcome that comes back pairs the exit
// code with the text the program printed. Tests check the code first and only then open the files
// the program was to write.
Outcome run(const std::string &program, const std::string &args) {
  return zeltest::run_program(program, args);
}

// Returns one channel as floats in row order, starting at the upper left of the data window rather
// than of the whole frame. OpenEXR converts half channels to the FLOAT slice while reading. It
// also fills a channel the file lacks with zeros instead of failing, so a test that cares whether
// a channel exists must look it up in the header or check for values above zero.
std::vector<float> exr_channel(const std::string &path, const std::string &name) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i dw = file.header().dataWindow();
  // Both corners of an OpenEXR window are inclusive, hence the + 1: x from 5 to 16 is 12 columns
  // and y from 3 to 10 is 8 rows, giving 96 values.
  std::vector<float> data(static_cast<size_t>(dw.max.x - dw.min.x + 1) * static_cast<size_t>(dw.max.y - dw.min.y + 1));
  Imf::FrameBuffer fb;
  // Slice::Make takes the address of the window's first pixel and works out the offset for windows
  // that do not start at (0, 0), so the vector needs no room for the pixels left of or above a
  // crop.
  fb.insert(name, Imf::Slice::Make(Imf::FLOAT, data.data(), dw));
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  return data;
}

// Every test gets a fresh folder holding scene.json and loses it afterwards. The process id in the
// folder's name keeps test processes that run at the same time apart.
class ZelRenderOutputs : public ::testing::Test {
 protected:
  // The scene covers the single frame 3, so an output keeps the exact name it is given, and the
  // tests can tell that the frame number comes from the scene and is not a default of 0 or 1.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zel_render_outputs_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The stream is a temporary that closes at the end of the statement, so the scene is fully on
    // disk before a program is started on it.
    std::ofstream(dir_ / "scene.json") << R"({
      "render": {"width": 24, "height": 16, "samples": 2, "frames": [3, 3]},
      "camera": {"position": [0, 0, -3], "hfov": 40},
      "lights": [{"type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "color": [0.8, 0.2, 0.1], "shader": {"server": "ZEL_Vireon"}}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.7,
                   "segments": [16, 8], "surface": "Ball"}}]
    })";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  // Renders the fixture's scene quietly. Later options are simply appended, so one call can ask
  // for several outputs, and the caller has to check the exit code.
  Outcome render(const std::string &args) { return run("zel-render", path("scene.json") + " -q " + args); }

  fs::path dir_;
};

TEST_F(ZelRenderOutputs, PngCarriesSrgbChunkAndText) {
  ASSERT_EQ(render("-o " + path("a.png")).code, 0);
  bool srgb = false;
  // Only the chunk's presence is tested, not its place in the file.
  for (const auto &c : zel_test::png_chunks(path("a.png"))) srgb = srgb || c.type == "sRGB";
  EXPECT_TRUE(srgb);
  // The text holds the bare file name although the program was given the full path, so the
  // temporary folder does not show up in the image.
  EXPECT_EQ(zel_test::png_text(path("a.png"), "scene"), "scene.json");
  EXPECT_EQ(zel_test::png_text(path("a.png"), "frame"), "3");
  // rfind with position 0 can only match at the very start, which makes this a prefix test: the
  // text may go on after the version.
  EXPECT_EQ(zel_test::png_text(path("a.png"), "Software").rfind(std::string("zel-render ") + ZEL_VERSION, 0), 0u);
  EXPECT_EQ(zel_test::png_depth(path("a.png")), 8);
}

// 16 bits keep the colour of 8 bits to within one 8-bit step; an exposure
// of one stop doubles the linear light before encoding.
TEST_F(ZelRenderOutputs, PngDepthAndExposure) {
  // Both files come from one run, so the OpenEXR floats are the unrounded values behind the 8-bit
  // PNG. The later runs are compared with the same floats, which relies on the renderer giving
  // equal pixels each time.
  ASSERT_EQ(render("-o " + path("a.png") + " -o " + path("a.exr")).code, 0);
  ASSERT_EQ(render("-o " + path("deep.png") + " --png-depth 16").code, 0);
  ASSERT_EQ(render("-o " + path("bright.png") + " --exposure 1").code, 0);
  EXPECT_EQ(zel_test::png_depth(path("deep.png")), 16);
  // The pixels of all four files are compared by index. The values read from the PNG files are
  // encoded to sRGB again before comparing, so that the errors can be measured in steps of the
  // stored integers.
  const refhost::ImageRGB linear = refhost::image_read(path("a.exr"));
  const refhost::ImageRGB eight = refhost::image_read(path("a.png"));
  const refhost::ImageRGB deep = refhost::image_read(path("deep.png"));
  const refhost::ImageRGB bright = refhost::image_read(path("bright.png"));
  ASSERT_EQ(deep.width, 24);
  double worst8 = 0.0, worst16 = 0.0;
  int checked = 0;
  for (size_t i = 0; i < linear.rgb.size(); ++i) {
    const float v = linear.rgb[i];
    // Values above 1 are left out because a PNG cannot hold them, and black is left out because it
    // would match without testing anything.
    if (v > 1.0f || v <= 0.0f) continue;
    const double s = refhost::image_linear_to_srgb(v);
    worst8 = std::max(worst8, std::fabs(refhost::image_linear_to_srgb(eight.rgb[i]) - s));
    worst16 = std::max(worst16, std::fabs(refhost::image_linear_to_srgb(deep.rgb[i]) - s));
    // Only values that still fit after doubling can be checked: 0.4 becomes 0.8, while 0.6 would
    // become 1.2 and be clipped.
    if (2.0f * v <= 1.0f) {
      EXPECT_NEAR(refhost::image_linear_to_srgb(bright.rgb[i]), refhost::image_linear_to_srgb(2.0f * v), 0.51 / 255.0) << i;
      ++checked;
    }
  }
  // Guards against a loop that skipped nearly everything, for example on a black picture, and so
  // passed without comparing.
  EXPECT_GT(checked, 50);
  // Rounding to the nearest of 255 steps is off by at most half a step, and the extra hundredth of
  // a step allows for float error. The 16-bit limit below is built the same way, with 1e-6 more
  // because its steps are so small.
  EXPECT_LE(worst8, 0.51 / 255.0);
  EXPECT_LE(worst16, 0.51 / 65535.0 + 1e-6);
}

// Every compression, in floats and halves, reads back as written: lossless
// ones exactly (halves to half precision), DWAA close to it.
TEST_F(ZelRenderOutputs, ExrCompressionAndHalfRoundTrip) {
  // Uncompressed floats serve as the reference that the eight combinations of compression and
  // depth below are held against.
  ASSERT_EQ(render("-o " + path("ref.exr") + " --exr-compression none").code, 0);
  const std::vector<float> ref = exr_channel(path("ref.exr"), "R");
  struct Case {
    std::string compression;
    Imf::Compression expect;
  };
  const Case cases[] = {{"zip", Imf::ZIP_COMPRESSION}, {"piz", Imf::PIZ_COMPRESSION},
                        {"dwaa", Imf::DWAA_COMPRESSION}, {"none", Imf::NO_COMPRESSION}};
  for (const Case &c : cases)
    for (bool half : {false, true}) {
      SCOPED_TRACE(c.compression + (half ? " half" : " float"));
      const std::string out = path("c.exr");
      // The same file is written anew in each round, so the header checks that follow also show
      // that the earlier round's file was replaced.
      ASSERT_EQ(render("-o " + out + " --exr-compression " + c.compression + (half ? " --exr-half" : "")).code, 0);
      Imf::InputFile file(out.c_str());
      EXPECT_EQ(file.header().compression(), c.expect);
      const Imf::Channel *r = file.header().channels().findChannel("R");
      // Stops the test before the pointer is used if the channel is missing.
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->type, half ? Imf::HALF : Imf::FLOAT);
      const std::vector<float> back = exr_channel(out, "R");
      ASSERT_EQ(back.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i) {
        // The reference is rounded to half and widened again. Every half has an exact float, so
        // the lossless compressions can be compared with plain equality even for half files.
        const float expect = half ? static_cast<float>(Imath::half(ref[i])) : ref[i];
        // DWAA is lossy, so it gets a fixed part and a part that grows with the value: 0.02 around
        // black, 0.04 around 1.
        if (c.expect == Imf::DWAA_COMPRESSION)
          EXPECT_NEAR(back[i], expect, 0.02f + 0.02f * std::fabs(expect)) << i;
        else
          EXPECT_EQ(back[i], expect) << i;
      }
    }
}

TEST_F(ZelRenderOutputs, ExrMetadata) {
  ASSERT_EQ(render("-o " + path("m.exr")).code, 0);
  Imf::InputFile file(path("m.exr").c_str());
  const Imf::Header &h = file.header();
  // findTypedAttribute gives null when the attribute is absent or has another type, so this tests
  // the type as well as the name.
  ASSERT_NE(h.findTypedAttribute<Imf::IntAttribute>("frame"), nullptr);
  EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("frame")->value(), 3);
  EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("samples")->value(), 2);
  ASSERT_NE(h.findTypedAttribute<Imf::FloatAttribute>("fieldOfView"), nullptr);
  EXPECT_NEAR(h.findTypedAttribute<Imf::FloatAttribute>("fieldOfView")->value(), 40.0f, 1e-3f);
  // The scene sets no frame rate, so this pins the default of 30 frames per second: frame 3 lies
  // at 3 / 30 = 0.1 seconds.
  EXPECT_NEAR(h.findTypedAttribute<Imf::FloatAttribute>("time")->value(), 3.0f / 30.0f, 1e-6f);
  // The time taken differs from run to run, so only its presence and sign can be tested.
  EXPECT_GE(h.findTypedAttribute<Imf::FloatAttribute>("renderTime")->value(), 0.0f);
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("scene")->value(), "scene.json");
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("Software")->value().rfind("zel-render ", 0), 0u);
  // The camera at (0, 0, -3) looking down +Z: the world origin is 3 in
  // front of it.
  const auto *m = h.findTypedAttribute<Imf::M44fAttribute>("worldToCamera");
  ASSERT_NE(m, nullptr);
  // Imath multiplies row vectors from the left, with the translation in the matrix's last row, so
  // the order of the factors matters here.
  const Imath::V3f origin = Imath::V3f(0, 0, 0) * m->value();
  EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
  EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
  EXPECT_NEAR(origin.z, 3.0f, 1e-5f);
}

// A cropped OpenEXR is the region as the data window of the whole frame,
// holding the whole render's values there.
TEST_F(ZelRenderOutputs, ExrCropIsTheDataWindow) {
  ASSERT_EQ(render("-o " + path("whole.exr")).code, 0);
  // The crop's second corner is exclusive while OpenEXR's is inclusive: 5,3,17,11 covers columns 5
  // to 16 and rows 3 to 10, and that is what the data window must say.
  ASSERT_EQ(render("-o " + path("crop.exr") + " --crop 5,3,17,11 --crop-output region").code, 0);
  Imf::InputFile file(path("crop.exr").c_str());
  const Imath::Box2i dw = file.header().dataWindow(), disp = file.header().displayWindow();
  // The display window stays that of the full 24 x 16 frame, whose last pixel is (23, 15).
  EXPECT_EQ(disp.max.x, 23);
  EXPECT_EQ(disp.max.y, 15);
  EXPECT_EQ(dw.min.x, 5);
  EXPECT_EQ(dw.min.y, 3);
  EXPECT_EQ(dw.max.x, 16);
  EXPECT_EQ(dw.max.y, 10);
  const std::vector<float> whole = exr_channel(path("whole.exr"), "G"), crop = exr_channel(path("crop.exr"), "G");
  ASSERT_EQ(crop.size(), 12u * 8u);
  // Each vector counts from its own window's corner, so the crop's first value belongs at (5, 3)
  // of the whole frame, index 3 * 24 + 5 = 77.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(crop[static_cast<size_t>(y * 12 + x)], whole[static_cast<size_t>((y + 3) * 24 + x + 5)]) << x << "," << y;
}

// zel-imgdiff's exit codes are 0 for images that agree, 1 for images that differ and 2 when it
// cannot compare them at all.
TEST_F(ZelRenderOutputs, ImgdiffVerdicts) {
  ASSERT_EQ(render("-o " + path("a.png") + " -o " + path("a.exr")).code, 0);
  ASSERT_EQ(render("-o " + path("b.png") + " -o " + path("b.exr")).code, 0);
  // One stop less light and one sample instead of two, so that both the PNG and the OpenEXR file
  // have something to differ in.
  ASSERT_EQ(render("-o " + path("dim.png") + " -o " + path("dim.exr") + " --exposure -1 --set render.samples=1").code, 0);
  ASSERT_EQ(run("zel-render", path("scene.json") + " -q -o " + path("small.png") + " --set render.width=20").code, 0);
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // The pairs cover equal files, different pixels, different sizes, two formats against each
  // other, a missing file and a missing argument. The PNG agrees with the OpenEXR file only thanks
  // to the tolerance: rounding to 8 bits moves an encoded value by up to 0.5 / 255, about 0.002,
  // which is below 0.01.
  const Case cases[] = {
      {path("a.png") + " " + path("b.png"), 0, "0 pixels differ"},
      {path("a.exr") + " " + path("b.exr"), 0, "every channel"},
      {path("a.png") + " " + path("dim.png"), 1, "pixels differ"},
      {path("a.exr") + " " + path("dim.exr"), 1, "R: largest difference"},
      {path("a.png") + " " + path("small.png"), 1, "sizes differ"},
      {path("a.png") + " " + path("a.exr") + " --tolerance 0.01", 0, "0 pixels differ"},
      {path("a.png") + " " + path("missing.png"), 2, "missing.png"},
      {path("a.png"), 2, "error"},
  };
  for (const Case &c : cases) {
    Outcome r = run("zel-imgdiff", c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
}

// The data layers of a box face 4.9 in front of the camera and a ball
// before it, beside the backdrop: depth along the view axis, the face's
// normal and position, and which object and surface each pixel shows.
// They stay 32-bit in a half-float file.
TEST_F(ZelRenderOutputs, ExrDataLayers) {
  // The wall is 0.2 thick and centred at z = 2, so its near face lies at 2 - 0.1 = 1.9, and 1.9 +
  // 3 = 4.9 from the camera at z = -3.
  std::ofstream(dir_ / "data.json") << R"({
      "render": {"width": 32, "height": 16, "samples": 4},
      "camera": {"position": [0, 0, -3], "hfov": 60},
      "lights": [{"type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "shader": {"server": "ZEL_Vireon"}}, {"name": "Wall"}],
      "objects": [{"name": "Ball", "position": [-0.8, 0, 0],
                   "mesh": {"primitive": "sphere", "radius": 0.4, "segments": [16, 8], "surface": "Ball"}},
                  {"name": "Wall", "position": [1.5, 0, 2],
                   "mesh": {"primitive": "box", "size": [3, 3, 0.2], "surface": "Wall"}}]
    })";
  Outcome r = run("zel-render", path("data.json") + " -q -o " + path("d.exr") + " --exr-half");
  ASSERT_EQ(r.code, 0) << r.output;
  Imf::InputFile file(path("d.exr").c_str());
  for (const char *name : {"Z", "N.X", "N.Y", "N.Z", "P.X", "P.Y", "P.Z", "id.object", "id.surface"}) {
    const Imf::Channel *c = file.header().channels().findChannel(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->type, Imf::FLOAT) << name;
  }
  EXPECT_EQ(file.header().channels().findChannel("R")->type, Imf::HALF);
  const auto Z = exr_channel(path("d.exr"), "Z"), NZ = exr_channel(path("d.exr"), "N.Z"),
             PZ = exr_channel(path("d.exr"), "P.Z"), PX = exr_channel(path("d.exr"), "P.X"),
             obj = exr_channel(path("d.exr"), "id.object"), surf = exr_channel(path("d.exr"), "id.surface");
  // Plain row-by-row indexing works because the frame is not cropped and its data window starts at
  // (0, 0).
  auto at = [](int x, int y) { return static_cast<size_t>(y * 32 + x); };
  // The wall's face, right of the middle.
  const size_t wall = at(22, 8);
  // With a field of view of 60 degrees, column 22 meets the face at about x = 1.15, well inside
  // the wall's span from 0 to 3.
  EXPECT_NEAR(Z[wall], 4.9f, 1e-4f);
  EXPECT_NEAR(PZ[wall], 1.9f, 1e-4f);
  EXPECT_GT(PX[wall], 0.0f);
  // The face looks back at the camera, against the view axis.
  EXPECT_NEAR(NZ[wall], -1.0f, 1e-4f);
  // Objects and surfaces are numbered from 1 in the order the scene lists them, which leaves 0 for
  // the backdrop. Small whole numbers are exact in a float, so equality is fine.
  EXPECT_EQ(obj[wall], 2.0f);
  EXPECT_EQ(surf[wall], 2.0f);
  // The ball, left of the middle, nearer than the wall.
  const size_t ball = at(10, 8);
  EXPECT_EQ(obj[ball], 1.0f);
  EXPECT_EQ(surf[ball], 1.0f);
  // The ball's centre is 3 from the camera and its radius 0.4, so its visible side lies between
  // about 2.6 and 3.
  EXPECT_GT(Z[ball], 2.0f);
  EXPECT_LT(Z[ball], 3.0f);
  // Nothing at the top left corner.
  EXPECT_TRUE(std::isinf(Z[at(0, 0)]));
  // An id of 0 together with infinite depth marks a pixel that shows no object.
  EXPECT_EQ(obj[at(0, 0)], 0.0f);
  EXPECT_EQ(surf[at(0, 0)], 0.0f);
}

// The light passes of a scene that uses every one of them (a shaded ball
// that is luminous, specular, reflective, refractive, takes radiosity,
// inside diffuse and an extra light's object light, beside host-shaded
// surfaces and the backdrop) add up to the beauty pass at every pixel.
TEST_F(ZelRenderOutputs, LightPassesAddUpToTheBeauty) {
  std::ofstream(dir_ / "passes.json") << R"({
  "render": {"width": 32, "height": 24, "samples": 2, "recursion_limit": 4},
  "camera": {"position": [0, 0.3, -3.2], "hfov": 50},
  "ambient": {"intensity": 0.1},
  "backdrop": {"color": [0.1, 0.15, 0.2]},
  "lights": [{"name": "Sun", "type": "distant", "rotation": [30, 40, 0]}],
  "surfaces": [
    {"name": "Plastic", "color": [0.8, 0.4, 0.2], "specular": 0.5, "luminosity": 0.2, "reflection": 0.3,
     "reflection_options": 1, "transparency": 0.3, "refraction_index": 1.3, "refraction_options": 1,
     "shader": {"server": "ZEL_Vireon", "values": [["Radiosity quality", 1], ["Radiosity addition", 1], ["Recive Object light", true],
        ["Inside diffuse quality", 1], ["Inside diffuse depth", 0.5], ["Inside diffuse mixing", 0.5]]}},
    {"name": "Floor", "color": [0.7, 0.7, 0.7]},
    {"name": "Lamp", "color": [1, 1, 1], "luminosity": 1}
  ],
  "objects": [
    {"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.6, "segments": [16, 8], "surface": "Plastic"}},
    {"name": "Floor", "position": [0, -0.6, 0], "mesh": {"primitive": "plane", "size": [6, 6], "surface": "Floor"}},
    {"name": "Bulb", "position": [1, 1, -1], "mesh": {"primitive": "box", "size": [0.2, 0.2, 0.2], "surface": "Lamp"}}
  ],
  "custom_objects": [{"server": "ZEL_Sorvik", "object": "Bulb", "values": [["Object light/Light intensity", 1], ["Object light/Shadow", false]]}]
})";
  Outcome r = run("zel-render", path("passes.json") + " -q -o " + path("p.exr"));
  ASSERT_EQ(r.code, 0) << r.output;
  // Each pass is stored as three channels named after it, such as "reflection.R". A pass added to
  // the renderer has to be added here too, or the sum falls short of the beauty.
  const char *passes[] = {"direct_diffuse", "direct_specular", "reflection",  "refraction", "radiosity",
                          "inside_diffuse", "luminosity",      "object_light", "host"};
  for (const char *channel : {"R", "G", "B"}) {
    SCOPED_TRACE(channel);
    const std::vector<float> beauty = exr_channel(path("p.exr"), channel);
    // Summed in double so that adding nine floats brings no rounding of its own into the
    // comparison.
    std::vector<double> sum(beauty.size(), 0.0);
    for (const char *pass : passes) {
      const std::vector<float> v = exr_channel(path("p.exr"), std::string(pass) + "." + channel);
      ASSERT_EQ(v.size(), beauty.size());
      double largest = 0.0;
      for (size_t i = 0; i < v.size(); ++i) {
        sum[i] += v[i];
        // Also catches a pass that is not in the file, since exr_channel gives zeros for it.
        largest = std::max(largest, std::fabs(static_cast<double>(v[i])));
      }
      // Every pass holds light somewhere in the picture (the object
      // light's through the bulb's luminosity).
      EXPECT_GT(largest, 1e-4) << pass;
    }
    // The margin grows with the brightness: 1e-5 at black, 2e-5 where the beauty is 1.
    for (size_t i = 0; i < beauty.size(); ++i)
      EXPECT_NEAR(sum[i], beauty[i], 1e-5 * (1.0 + std::fabs(beauty[i]))) << "pixel " << i;
  }
}

}  // namespace
