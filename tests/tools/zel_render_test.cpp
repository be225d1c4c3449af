// The command-line renderer as users run it: exit codes, one-line errors
// that say what was wrong, and the files it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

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
    write("huge.json", R"({"render": {"width": 1e999}})");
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
      {path("huge.json") + " -o " + path("a.png"), "/render/width: line 1, column 22: expected a number"},
      {scene + " -o /proc/a.png", "-o: /proc/a.png: cannot write in the folder /proc"},
      {scene + " -o " + path("a.png") + " --exr /proc/a.exr", "--exr: /proc/a.exr: cannot write in the folder"},
      {scene + " --save-scene /proc/s.json", "--save-scene: /proc/s.json: cannot write in the folder"},
      {scene + " -o " + path("a.png") + " --bogus", "--bogus"},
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
    // Bad input of every kind, usage errors included, is exit code 1 and
    // one line.
    EXPECT_EQ(r.code, 1) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output.rfind("zel-render: error: ", 0), 0u) << c.args << "\n" << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
    EXPECT_FALSE(fs::exists(path("a.png"))) << c.args;
  }
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An output onto a file the render reads (by its name, through a link or
// as a hard link) is refused before anything is rendered or saved, and
// the input stays as it was.
TEST_F(ZelRender, OutputsNeverReplaceInputs) {
  fs::create_directories(dir_ / "courtyard");
  const fs::path examples = fs::path(ZEL_SOURCE_DIR) / "examples" / "courtyard";
  for (const char *name : {"courtyard.json", "courtyard.exr"})
    fs::copy_file(examples / name, dir_ / "courtyard" / name);
  const float rgb[2 * 2 * 3] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  refhost::image_write_png(path("tex.png"), 2, 2, rgb);
  refhost::image_write_png(path("out_0002.png"), 2, 2, rgb);
  write("textured.json", R"({
      "render": {"width": 8, "height": 8, "samples": 1},
      "images": [{"name": "tex", "path": "tex.png"}, {"name": "second", "path": "out_0002.png"}],
      "surfaces": [{"name": "Ball", "color_texture": "tex"}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "surface": "Ball"}}]
    })");
  fs::create_symlink(path("tex.png"), path("link.png"));
  fs::create_hard_link(path("courtyard/courtyard.exr"), path("hard.exr"));

  struct Case {
    std::string args, input, says;
  };
  const std::string court = path("courtyard/courtyard.json"), textured = path("textured.json");
  const Case cases[] = {
      {court + " --exr " + path("courtyard/courtyard.exr"), path("courtyard/courtyard.exr"),
       "--exr: " + path("courtyard/courtyard.exr") + " is the image at /backdrop/environment"},
      {court + " --exr " + path("hard.exr"), path("courtyard/courtyard.exr"), "is the image at /backdrop/environment"},
      {textured + " -o " + path("tex.png"), path("tex.png"), "-o: " + path("tex.png") + " is the image at /images/0/path"},
      {textured + " -o " + path("link.png"), path("tex.png"), "is the image at /images/0/path"},
      {textured + " -o " + path("out.png") + " --frames 1-3", path("out_0002.png"), "-o: " + path("out_0002.png") + " is the image at /images/1/path"},
      {textured + " --save-scene " + textured, textured, "--save-scene: " + textured + " is the scene file"},
      {court + " --save-scene " + court + " --exr " + path("new.exr"), court, "is the scene file"},
  };
  for (const Case &c : cases) {
    const std::string before = file_bytes(c.input);
    ASSERT_FALSE(before.empty()) << c.input;
    Outcome r = run(c.args + " -q");
    EXPECT_EQ(r.code, 1) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output.rfind("zel-render: error: ", 0), 0u) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find("not written over"), std::string::npos) << r.output;
    EXPECT_EQ(file_bytes(c.input), before) << c.args;
    for (const char *made : {"out_0001.png", "out_0003.png", "new.exr"}) EXPECT_FALSE(fs::exists(path(made))) << c.args;
  }
  // The same scenes render to outputs of their own, leaving no temporary
  // files beside them.
  Outcome ok = run(textured + " -o " + path("fresh.png") + " -q");
  ASSERT_EQ(ok.code, 0) << ok.output;
  for (const auto &entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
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

TEST_F(ZelRender, ListsControlsWithoutAScene) {
  Outcome text = run("--list-controls ZEL_Vireon");
  ASSERT_EQ(text.code, 0) << text.output;
  EXPECT_NE(text.output.find("[Group-1/Radiosity]"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("\"Radiosity quality\": whole number, 0 to 16"), std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("(\"Layer-1/Specular gain\")"), std::string::npos) << text.output;

  Outcome json = run("--list-controls ZEL_Sorvik --json");
  ASSERT_EQ(json.code, 0) << json.output;
  const auto listing = nlohmann::json::parse(json.output);
  EXPECT_EQ(listing["server"], "ZEL_Sorvik");
  EXPECT_FALSE(listing["pages"].empty());

  const struct {
    const char *args;
    const char *says;
  } bad[] = {
      {"--list-controls ZEL_Nothing", "it has \"ZEL_Vireon\""},
      {"--json", "--json is only used with --list-controls"},
      {"", "a scene file is needed"},
  };
  for (const auto &b : bad) {
    Outcome r = run(b.args);
    EXPECT_EQ(r.code, 1) << b.args << ": " << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << ": " << r.output;
  }
}

TEST_F(ZelRender, WarnsWhenLightOnlyRadiosityCouldCarryLightsNothing) {
  const std::string lamp = R"({"render": {"width": 8, "height": 8},
    "surfaces": [{"name": "Lamp", "luminosity": 1}, {"name": "Wall")";
  const std::string objects = R"(],
    "objects": [{"name": "Lamp", "surface": "Lamp", "mesh": {"primitive": "plane"}},
                {"name": "Wall", "surface": "Wall", "mesh": {"primitive": "box"}}]})";
  write("dark.json", lamp + R"(, "shader": {"server": "ZEL_Vireon"}})" + objects);
  write("lit.json", lamp + R"(, "shader": {"server": "ZEL_Vireon", "values":
      [["Radiosity quality", 1], ["Radiosity addition", 1]]}})" + objects);
  Outcome dark = run(path("dark.json") + " -o " + path("dark.png"));
  EXPECT_EQ(dark.code, 0) << dark.output;
  EXPECT_NE(dark.output.find("zel-render: warning: luminous surface \"Lamp\" lights nothing: no "
                             "surface runs radiosity"),
            std::string::npos)
      << dark.output;
  Outcome lit = run(path("lit.json") + " -o " + path("lit.png"));
  EXPECT_EQ(lit.code, 0) << lit.output;
  EXPECT_EQ(lit.output.find("warning"), std::string::npos) << lit.output;
}

}  // namespace
