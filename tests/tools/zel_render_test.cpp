// The command-line renderer as users run it: exit codes, one-line errors
// that say what was wrong, and the files it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "refhost/image/image.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string output;  // stdout and stderr together
};

Outcome run(const std::string &args) {
  std::string cmd = std::string(ZEL_BINARY_DIR) + "/zel-render " + args + " 2>&1";
  Outcome r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class ZelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zel_render_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    write("scene.json", R"({
      "render": {"width": 24, "height": 16, "samples": 1, "frames": [1, 2], "threads": 2},
      "camera": {"position": [0, 0, -3]},
      "lights": [{"type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "color": [0.8, 0.2, 0.1]}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.7,
                   "segments": [16, 8], "surface": "Ball"}}]
    })");
    write("broken.json", R"({"render": {"width": "wide"}})");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name) << text;
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(ZelRender, HelpExitsZero) {
  Outcome r = run("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.output.find("--preview"), std::string::npos);
  EXPECT_NE(r.output.find("--frames"), std::string::npos);
}

TEST_F(ZelRender, BadInputGivesOneClearLineAndNonZeroExit) {
  struct Case {
    std::string args;
    std::string says;
  };
  const std::string scene = path("scene.json");
  const Case cases[] = {
      {"", "scene"},
      {path("missing.json") + " -o " + path("a.png"), "no such file"},
      {path("broken.json") + " -o " + path("a.png"), "/render/width"},
      {scene, "an output is needed"},
      {scene + " -o " + path("a.jpg"), "expected a .png"},
      {scene + " -o " + path("a.png") + " --exr " + path("a.tif"), "expected a .exr"},
      {scene + " -o " + path("no/such/folder/a.png"), "does not exist"},
      {scene + " -o " + path("a.png") + " --frames 5-2", "ends before it starts"},
      {scene + " -o " + path("a.png") + " --frames soon", "expected A-B"},
      {scene + " -o " + path("a.png") + " --threads 9", "threads"},
      {scene + " -o " + path("a.png") + " --samples 0", "samples"},
      {scene + " -o " + path("a.png") + " --preview sphere", "needs --surface"},
      {scene + " -o " + path("a.png") + " --preview disc --surface Ball", "preview"},
      {scene + " -o " + path("a.png") + " --preview cube --surface Nope", "no surface named \"Nope\""},
      {scene + " -o " + path("a.png") + " --module " + path("scene.json"), "scene.json"},
      {scene + " --save-scene " + path("a.txt"), "--save-scene: expected a .json"},
      {scene + " --save-scene " + path("s.json") + " --save-encoding zip", "save-encoding"},
      {scene + " -o " + path("a.png") + " --save-encoding binary", "only used with --save-scene"},
      {scene + " --save-scene " + path("s.json") + " --preview cube --surface Ball", "drop --preview"},
  };
  for (const Case &c : cases) {
    Outcome r = run(c.args);
    EXPECT_NE(r.code, 0) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_FALSE(fs::exists(path("a.png"))) << c.args;
  }
}

TEST_F(ZelRender, RendersNumberedFramesAsPngAndExr) {
  Outcome r = run(path("scene.json") + " -o " + path("out.png") + " --exr " + path("out.exr"));
  ASSERT_EQ(r.code, 0) << r.output;
  for (const char *name : {"out_0001.png", "out_0002.png", "out_0001.exr", "out_0002.exr"})
    EXPECT_TRUE(fs::exists(path(name))) << name;
  // Not a terminal: plain progress lines.
  EXPECT_NE(r.output.find("frame 2: wrote"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  refhost::ImageRGB png = refhost::image_read(path("out_0001.png"));
  EXPECT_EQ(png.width, 24);
  EXPECT_EQ(png.height, 16);
  // The ball in the middle is lit and red; the corner is the black backdrop.
  const float *mid = png.pixel(12, 8);
  EXPECT_GT(mid[0], mid[1]);
  EXPECT_EQ(png.pixel(0, 0)[0], 0.0f);
}

TEST_F(ZelRender, SaveSceneWritesPluginDataWithoutRendering) {
  write("shaded.json", R"({
      "render": {"width": 24, "height": 16, "samples": 1},
      "camera": {"position": [0, 0, -3]},
      "lights": [{"type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "shader": {"server": "ZEL_Vireon",
                    "values": [["Radiosity quality", 2]]}}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.7,
                   "segments": [16, 8], "surface": "Ball"}}]
    })");
  for (const char *encoding : {"text", "binary"}) {
    SCOPED_TRACE(encoding);
    fs::remove(path("saved.json"));
    Outcome r = run(path("shaded.json") + " --save-scene " + path("saved.json") +
                    " --save-encoding " + encoding);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("saved "), std::string::npos) << r.output;
    std::ifstream in(path("saved.json"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("\"encoding\": \"") + encoding + "\""), std::string::npos);
    EXPECT_EQ(text.find("Radiosity quality"), std::string::npos);  // data, not values
    // The saved scene loads and describes as the original.
    Outcome a = run(path("shaded.json") + " --describe");
    Outcome b = run(path("saved.json") + " --describe");
    ASSERT_EQ(b.code, 0) << b.output;
    EXPECT_EQ(a.output, b.output);
  }
  EXPECT_FALSE(fs::exists(path("a.png")));
}

TEST_F(ZelRender, OneFrameKeepsTheNameAndPreviewRenders) {
  Outcome r = run(path("scene.json") + " -o " + path("one.png") + " --frames 2 -q");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("one.png")));
  EXPECT_TRUE(r.output.empty()) << r.output;
  r = run(path("scene.json") + " -o " + path("pv.png") + " --preview cube --surface Ball -q");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("pv.png")));
}

}  // namespace
