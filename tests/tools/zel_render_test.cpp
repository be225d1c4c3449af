// The command-line renderer as users run it: exit codes, one-line errors
// that say what was wrong, and the files it writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/image/image.h"
#include "refhost/render/render_buffers.h"
#include "tests/support/run_program.h"
#include "tests/tools/png_chunks.h"

namespace {

namespace fs = std::filesystem;

using zeltest::Outcome;

// The string is read as a shell command line: callers feed standard input with "<" and put quotes
// around values that hold spaces. The output includes the error messages, which the tests search
// for their wording.
Outcome run(const std::string &args) { return zeltest::run_program("zel-render", args); }

// Each test works in its own temporary folder, which holds one good scene and two broken ones at
// the start and is removed with everything rendered into it.
class ZelRender : public ::testing::Test {
 protected:
  // The good scene has two frames, so a plain render writes numbered files such as out_0001.png.
  // Tests that want one file under its exact name pass --frames 1.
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
    // A width of the wrong type, which is well-formed JSON but not a valid scene.
    write("broken.json", R"({"render": {"width": "wide"}})");
    // 1e999 is correct JSON grammar but too large for a double, so it has to be refused while the
    // text is parsed, with the line and column of the number.
    write("huge.json", R"({"render": {"width": 1e999}})");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file of the same name, which lets a loop reuse one scene name. The temporary stream
  // closes within the statement, so the text is on disk when the program starts.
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
  // Usage errors (the command line itself) exit 2 and name the option;
  // bad input (the scene, the module, the files) exits 1.
  constexpr int kUsage = 2, kInput = 1;
  // Each row is the arguments, a piece of text the error must contain and the exit code.
  struct Case {
    std::string args;
    std::string says;
    int code;
  };
  const std::string scene = path("scene.json");
  // Nearly all rows ask for this one file, so its absence afterwards shows that the program
  // stopped before writing.
  const std::string png = " -o " + path("a.png");
  // The /proc rows name a folder that exists but takes no new files, even from root, unlike the
  // row whose folder is missing. "huge.json" points at column 22, where its number starts. The
  // first whole-number crop is one column too wide for the 24 pixels, and "0.5,0,0.5,1" starts and
  // ends at the same column. An unknown name inside the scene counts as bad input, because the
  // command line itself was well formed.
  const Case cases[] = {
      {"", "scene", kUsage},
      {path("missing.json") + png, "no such file", kInput},
      {path("broken.json") + png, "/render/width", kInput},
      {path("huge.json") + png, "/render/width: line 1, column 22: expected a number", kInput},
      {scene + " -o /proc/a.png", "-o: /proc/a.png: cannot write in the folder /proc", kInput},
      {scene + png + " --exr /proc/a.exr", "--exr: /proc/a.exr: cannot write in the folder", kInput},
      {scene + " --save-scene /proc/s.json", "--save-scene: /proc/s.json: cannot write in the folder", kInput},
      {scene + png + " --bogus", "--bogus", kUsage},
      {scene, "an output is needed", kUsage},
      {scene + " -o " + path("a.jpg"), "-o: expected a .png", kUsage},
      {scene + png + " --exr " + path("a.tif"), "--exr: expected a .exr", kUsage},
      {scene + " -o " + path("no/such/folder/a.png"), "does not exist", kInput},
      {scene + png + " --frames 5-2", "--frames: the range 5-2 ends before it starts", kUsage},
      {scene + png + " --frames soon", "--frames: expected A-B", kUsage},
      {scene + png + " --threads 0", "--threads", kUsage},
      {scene + png + " --threads 257", "--threads", kUsage},
      {scene + png + " --samples 0", "--samples", kUsage},
      {scene + png + " --preview sphere", "--preview needs --surface", kUsage},
      {scene + png + " --preview disc --surface Ball", "--preview", kUsage},
      {scene + png + " --preview cube --surface Nope", "no surface named \"Nope\"", kInput},
      {scene + png + " --module " + path("scene.json"), "scene.json", kInput},
      {scene + " --save-scene " + path("a.txt"), "--save-scene: expected a .json", kUsage},
      {scene + " --save-scene " + path("s.json") + " --save-encoding zip", "--save-encoding", kUsage},
      {scene + png + " --save-encoding binary", "--save-encoding is only used with --save-scene", kUsage},
      {scene + " --save-scene " + path("s.json") + " --preview cube --surface Ball", "drop --preview", kUsage},
      {scene + png + " --crop 1,2,3", "--crop: expected x0,y0,x1,y1", kUsage},
      {scene + png + " --crop 1,2,x,4", "--crop: expected x0,y0,x1,y1", kUsage},
      {scene + png + " --crop 0,0,25,16", "--crop: \"0,0,25,16\" reaches outside the 24 x 16 frame", kUsage},
      {scene + png + " --crop 0.5,0,0.5,1", "--crop: \"0.5,0,0.5,1\" holds no pixel", kUsage},
      {scene + png + " --crop 0,0,1.5,1", "--crop: fractions run from 0 to 1", kUsage},
      {scene + png + " --crop-output region", "--crop-output is only used with --crop", kUsage},
      {scene + png + " --png-depth 12", "--png-depth", kUsage},
      {scene + png + " --exr-compression lzma", "--exr-compression", kUsage},
      {scene + png + " --exposure 100", "--exposure", kUsage},
      {scene + png + " --quiet --verbose", "--verbose", kUsage},
      {scene + png + " --set render.width", "--set \"render.width\": expected name=value", kUsage},
      {scene + png + " --set Nope/Gain=1", "--set \"Nope/Gain=1\": the scene has no surface named \"Nope\"", kInput},
      {scene + png + " --set Ball/Gain=1", "surface \"Ball\" has no shader", kInput},
      {scene + png + " --set lights.Fill.intensity=1", "lights has no entry named \"Fill\"", kInput},
      {scene + png + " --set render.width=wide", "/render/width: expected a whole number", kInput},
      {scene + png + " --set render.widht=40", "widht", kInput},
  };
  for (const Case &c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    // The match at position 0 means nothing may be printed before the error, no progress line or
    // warning.
    EXPECT_EQ(r.output.rfind("zel-render: error: ", 0), 0u) << c.args << "\n" << r.output;
    // Exactly one newline: the message is a single line, and it is ended.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
    // Checked after every row, so a row that did render is named in the failure instead of hiding
    // behind later ones.
    EXPECT_FALSE(fs::exists(path("a.png"))) << c.args;
  }
}

TEST_F(ZelRender, VersionExitsZero) {
  Outcome r = run("--version");
  EXPECT_EQ(r.code, 0);
  // A prefix test, so more text may follow the version on the same line.
  EXPECT_EQ(r.output.rfind(std::string("zel-render ") + ZEL_VERSION, 0), 0u) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, so callers
// that compare contents must first make sure they got something.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An output onto a file the render reads (by its name, through a link or
// as a hard link) is refused before anything is rendered or saved, and
// the input stays as it was.
TEST_F(ZelRender, OutputsNeverReplaceInputs) {
  // The example is copied into the temporary folder because the test aims outputs at the scene's
  // own files. If the refusal broke, only the copies would be lost.
  fs::create_directories(dir_ / "courtyard");
  const fs::path examples = fs::path(ZEL_SOURCE_DIR) / "examples" / "courtyard";
  for (const char *name : {"courtyard.json", "courtyard.exr"})
    fs::copy_file(examples / name, dir_ / "courtyard" / name);
  const float rgb[2 * 2 * 3] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  refhost::image_write_png(path("tex.png"), 2, 2, rgb);
  // This image has the very name that frame 2 of "out.png" gets, so a check of the name as typed
  // would miss the clash.
  refhost::image_write_png(path("out_0002.png"), 2, 2, rgb);
  write("textured.json", R"({
      "render": {"width": 8, "height": 8, "samples": 1},
      "images": [{"name": "tex", "path": "tex.png"}, {"name": "second", "path": "out_0002.png"}],
      "surfaces": [{"name": "Ball", "color_texture": "tex"}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "surface": "Ball"}}]
    })");
  // A symbolic link has a path of its own that resolves to the input, while the hard link below
  // resolves to itself and can only be recognised as the same file on disk. The two therefore need
  // different ways of comparing.
  fs::create_symlink(path("tex.png"), path("link.png"));
  fs::create_hard_link(path("courtyard/courtyard.exr"), path("hard.exr"));

  struct Case {
    std::string args, input, says;
  };
  const std::string court = path("courtyard/courtyard.json"), textured = path("textured.json");
  // Each row gives the arguments, the input that must survive and the expected message, which
  // names the option and the place in the scene that uses the file. With --frames 1-3 only frame 2
  // collides, yet frame 1 must not be written either. In the last row the scene would be saved
  // over itself while a harmless render is also asked for.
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
    // Without this, two failed reads would compare as equal and the check after the run would
    // prove nothing.
    ASSERT_FALSE(before.empty()) << c.input;
    Outcome r = run(c.args + " -q");
    EXPECT_EQ(r.code, 1) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output.rfind("zel-render: error: ", 0), 0u) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find("not written over"), std::string::npos) << r.output;
    EXPECT_EQ(file_bytes(c.input), before) << c.args;
    // These are the names that the rows' other, permitted outputs would have had. Finding one
    // would mean that work began before all outputs were checked.
    for (const char *made : {"out_0001.png", "out_0003.png", "new.exr"}) EXPECT_FALSE(fs::exists(path(made))) << c.args;
  }
  // The same scenes render to outputs of their own, leaving no temporary
  // files beside them.
  Outcome ok = run(textured + " -o " + path("fresh.png") + " -q");
  // Shows that the refusals come from the output's path and not from something else in the scene.
  ASSERT_EQ(ok.code, 0) << ok.output;
  // The folder must hold no name with ".part" in it once the program has ended.
  for (const auto &entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(ZelRender, RendersNumberedFramesAsPngAndExr) {
  // Without -q the progress text is printed, and without --frames the scene's two frames are
  // rendered, each to both formats.
  Outcome r = run(path("scene.json") + " -o " + path("out.png") + " --exr " + path("out.exr"));
  ASSERT_EQ(r.code, 0) << r.output;
  for (const char *name : {"out_0001.png", "out_0002.png", "out_0001.exr", "out_0002.exr"})
    EXPECT_TRUE(fs::exists(path(name))) << name;
  // Not a terminal: plain progress lines.
  EXPECT_NE(r.output.find("frame 2: wrote"), std::string::npos) << r.output;
  // A carriage return would mean a line redrawn in place, which only makes sense on a terminal.
  // Here the output is captured.
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  refhost::ImageRGB png = refhost::image_read(path("out_0001.png"));
  EXPECT_EQ(png.width, 24);
  EXPECT_EQ(png.height, 16);
  // The ball in the middle is lit and red; the corner is the black backdrop.
  const float *mid = png.pixel(12, 8);
  // Red is compared with green rather than with a fixed number, so changes in the shading do not
  // break the test.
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
  // Both encodings have to carry the same settings, so each is saved, loaded again and described.
  for (const char *encoding : {"text", "binary"}) {
    SCOPED_TRACE(encoding);
    // Removes the file of the previous round, so the second encoding cannot pass on what the first
    // one wrote.
    fs::remove(path("saved.json"));
    Outcome r = run(path("shaded.json") + " --save-scene " + path("saved.json") +
                    " --save-encoding " + encoding);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("saved "), std::string::npos) << r.output;
    std::ifstream in(path("saved.json"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for the literal JSON text, including the single space after the colon, so a change in
    // how the scene is laid out would fail here.
    EXPECT_NE(text.find(std::string("\"encoding\": \"") + encoding + "\""), std::string::npos);
    EXPECT_EQ(text.find("Radiosity quality"), std::string::npos);  // data, not values
    // The saved scene loads and describes as the original.
    Outcome a = run(path("shaded.json") + " --describe");
    Outcome b = run(path("saved.json") + " --describe");
    // Loading the saved file needs the shader's data to be decoded again. Comparing the two
    // descriptions then shows that nothing was lost on the way.
    ASSERT_EQ(b.code, 0) << b.output;
    EXPECT_EQ(a.output, b.output);
  }
  // No output image was asked for, and saving must not make one.
  EXPECT_FALSE(fs::exists(path("a.png")));
}

TEST_F(ZelRender, OneFrameKeepsTheNameAndPreviewRenders) {
  // The scene has two frames, but --frames 2 leaves one, so no number is added to the name.
  Outcome r = run(path("scene.json") + " -o " + path("one.png") + " --frames 2 -q");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("one.png")));
  EXPECT_TRUE(r.output.empty()) << r.output;
  // No --frames here: a preview is a single image whatever range the scene has, and it too keeps
  // its name.
  r = run(path("scene.json") + " -o " + path("pv.png") + " --preview cube --surface Ball -q");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("pv.png")));
}

// Exact equality, with no tolerance. The sizes are compared as well because a 2 x 3 and a 3 x 2
// image hold equally many values.
bool same_pixels(const refhost::ImageRGB &a, const refhost::ImageRGB &b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// "-" reads the scene from standard input; its relative paths resolve
// against the working folder.
TEST_F(ZelRender, SceneFromStandardInput) {
  // The same scene is rendered from its file first, as the reference for the piped run.
  Outcome file = run(path("scene.json") + " -o " + path("file.png") + " --frames 1 -q");
  ASSERT_EQ(file.code, 0) << file.output;
  Outcome piped = run("- -o " + path("piped.png") + " --frames 1 -q < " + path("scene.json"));
  // The exit code is checked before any pixels are compared, so a failed run shows its own
  // message.
  ASSERT_EQ(piped.code, 0) << piped.output;
  EXPECT_TRUE(same_pixels(refhost::image_read(path("file.png")), refhost::image_read(path("piped.png"))));
  Outcome empty = run("- -o " + path("a.png") + " < /dev/null");
  // An empty input has its own message instead of a general parse error, and it counts as bad
  // input, not as a usage error. Both failures name the scene "<stdin>", since there is no file
  // name to show.
  EXPECT_EQ(empty.code, 1) << empty.output;
  EXPECT_NE(empty.output.find("<stdin>: the scene is empty"), std::string::npos) << empty.output;
  Outcome broken = run("- -o " + path("a.png") + " < " + path("broken.json"));
  EXPECT_EQ(broken.code, 1) << broken.output;
  EXPECT_NE(broken.output.find("<stdin>: /render/width"), std::string::npos) << broken.output;
}

// Each output's format follows its extension; all of them hold the frame.
TEST_F(ZelRender, OutputFormatFromExtension) {
  // The upper-case extension shows that the match ignores case. One run takes -o three times, once
  // for each format.
  Outcome r = run(path("scene.json") + " --frames 1 -q -o " + path("f.PNG") + " -o " + path("f.exr") + " -o " +
                  path("f.hdr"));
  ASSERT_EQ(r.code, 0) << r.output;
  // The first four bytes tell what was really written, whatever the file is called.
  auto magic = [&](const std::string &name) { return file_bytes(path(name)).substr(0, 4); };
  // The hex escape ends after 89 because P is not a hex digit. A letter from A to F in its place
  // would have become part of the escape.
  EXPECT_EQ(magic("f.PNG"), "\x89PNG");
  EXPECT_EQ(magic("f.exr"), std::string("\x76\x2f\x31\x01", 4));
  EXPECT_EQ(magic("f.hdr"), "#?RA");
  for (const char *name : {"f.PNG", "f.exr", "f.hdr"}) {
    // Reading each file back shows that the frame is inside and not just a valid header. The
    // middle of the ball has to be clearly red in all three.
    refhost::ImageRGB im = refhost::image_read(path(name));
    EXPECT_EQ(im.width, 24) << name;
    EXPECT_GT(im.pixel(12, 8)[0], 0.1f) << name;
  }
}

TEST_F(ZelRender, SetChangesSceneValues) {
  // This scene differs from the fixture's in having a named light and a surface with a shader,
  // which the settings below address by name.
  write("shaded.json", R"({
      "render": {"width": 24, "height": 16, "samples": 1},
      "camera": {"position": [0, 0, -3]},
      "lights": [{"name": "Key", "type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "shader": {"server": "ZEL_Vireon",
                    "values": [["Radiosity quality", 2]]}}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.7,
                   "segments": [16, 8], "surface": "Ball"}}]
    })");
  // Scene values by their file names, repeated, the later winning.
  Outcome r = run(path("scene.json") + " --frames 1 -q -o " + path("wide.png") +
                  " --set render.width=30 --set render.width=40 --set render.height=10");
  ASSERT_EQ(r.code, 0) << r.output;
  refhost::ImageRGB wide = refhost::image_read(path("wide.png"));
  // 40 and not 30: settings are applied from left to right, so the second width replaces the
  // first.
  EXPECT_EQ(wide.width, 40);
  EXPECT_EQ(wide.height, 10);
  // A light found by its name, turned off: the ball goes dark.
  r = run(path("shaded.json") + " -q -o " + path("dark.png") + " --set lights.Key.intensity=0");
  ASSERT_EQ(r.code, 0) << r.output;
  r = run(path("shaded.json") + " -q -o " + path("lit.png"));
  ASSERT_EQ(r.code, 0) << r.output;
  // The dark render is compared with a lit one of the same scene, so no fixed brightness is
  // assumed.
  EXPECT_LT(refhost::image_read(path("dark.png")).pixel(12, 8)[0], refhost::image_read(path("lit.png")).pixel(12, 8)[0]);
  // A control of the surface's shader, typed in after the scene's values.
  Outcome before = run(path("shaded.json") + " --describe");
  Outcome after = run(path("shaded.json") + " --describe --set \"Ball/Radiosity quality=3\"");
  ASSERT_EQ(after.code, 0) << after.output;
  // The scene has 2 for this control, so setting 3 must show in the description. Otherwise the
  // setting was accepted and then ignored.
  EXPECT_NE(before.output, after.output);
  // The quotes are escaped twice, once for C++ and once for the shell, so the program receives
  // surfaces.Ball.shader.values=[["Radiosity quality", 3]].
  Outcome typed = run(path("shaded.json") + " --describe --set \"surfaces.Ball.shader.values=[[\\\"Radiosity quality\\\", 3]]\"");
  ASSERT_EQ(typed.code, 0) << typed.output;
  // The short form and the full path into the scene must lead to the same shader state.
  EXPECT_EQ(after.output, typed.output);
}

// A crop renders only its region: the same pixels as the whole render
// there, transparent black elsewhere in a full-size image, or an image of
// the region's size.
TEST_F(ZelRender, CropRendersARegion) {
  // The uncropped render is the reference for every crop below.
  ASSERT_EQ(run(path("scene.json") + " --frames 1 -q -o " + path("whole.png")).code, 0);
  const zel_test::PngRgba whole = zel_test::png_read_rgba(path("whole.png"));
  ASSERT_EQ(whole.width, 24);
  EXPECT_FALSE(zel_test::png_has_alpha(path("whole.png")));  // an opaque render stays RGB
  struct Case {
    std::string crop;
    int x0, y0, x1, y1;
  };
  // The second crop is given in fractions of the 24 x 16 frame: 0.25 * 24 = 6, 0.5 * 16 = 8, 0.75
  // * 24 = 18 and 1.0 * 16 = 16. The four numbers after each text are the pixels it must come to.
  const Case cases[] = {{"4,2,20,10", 4, 2, 20, 10}, {"0.25,0.5,0.75,1.0", 6, 8, 18, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.crop);
    Outcome r = run(path("scene.json") + " --frames 1 -q -o " + path("full.png") + " --crop " + c.crop);
    ASSERT_EQ(r.code, 0) << r.output;
    // The same crop again, but as an image of just the region, so that both forms can be compared
    // pixel by pixel.
    r = run(path("scene.json") + " --frames 1 -q -o " + path("part.png") + " --crop " + c.crop + " --crop-output region");
    ASSERT_EQ(r.code, 0) << r.output;
    const zel_test::PngRgba full = zel_test::png_read_rgba(path("full.png"));
    const zel_test::PngRgba part = zel_test::png_read_rgba(path("part.png"));
    ASSERT_EQ(full.width, 24);
    ASSERT_EQ(full.height, 16);
    ASSERT_EQ(part.width, c.x1 - c.x0);
    ASSERT_EQ(part.height, c.y1 - c.y0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        // The far edges are exclusive, in line with the sizes above: 4 to 20 is 16 columns.
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        const unsigned char *f = full.pixel(x, y);
        if (inside) {
          // All four bytes are compared, so rendered pixels must be as opaque as in the whole
          // picture.
          for (int k = 0; k < 4; ++k) ASSERT_EQ(f[k], whole.pixel(x, y)[k]) << x << "," << y;
          // The small image starts at its own (0, 0), so the crop's corner is subtracted: (4, 2)
          // of the frame is (0, 0) of the region.
          for (int k = 0; k < 4; ++k) ASSERT_EQ(part.pixel(x - c.x0, y - c.y0)[k], f[k]) << x << "," << y;
        } else {
          // Alpha must be zero along with the colour, which sets an area that was not rendered
          // apart from a black backdrop.
          for (int k = 0; k < 4; ++k) ASSERT_EQ(f[k], 0) << x << "," << y;
        }
      }
  }
}

TEST_F(ZelRender, QuietAndVerbose) {
  Outcome quiet = run(path("scene.json") + " --frames 1 -o " + path("q.png") + " --quiet");
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.output, "");
  Outcome normal = run(path("scene.json") + " --frames 1 -o " + path("n.png"));
  Outcome verbose = run(path("scene.json") + " --frames 1 -o " + path("v.png") + " --verbose --threads 3");
  ASSERT_EQ(verbose.code, 0) << verbose.output;
  // Three threads although the scene says 2, so the line has to show the value in use after the
  // command line is applied. It also pins the singular "1 sample".
  EXPECT_NE(verbose.output.find("24 x 16, 1 sample per pixel, 3 threads, frames 1-1"), std::string::npos)
      << verbose.output;
  EXPECT_NE(verbose.output.find("frame 1: "), std::string::npos) << verbose.output;
  EXPECT_NE(verbose.output.find(" s shading"), std::string::npos) << verbose.output;
  // Compared with a normal run, since the exact text contains times that change.
  EXPECT_GT(verbose.output.size(), normal.output.size());
}

// SIGINT lets the threads finish the tiles they hold, writes the partial
// frame with the unrendered area transparent and exits 130.
TEST_F(ZelRender, InterruptWritesThePartialFrame) {
  // 640 * 480 * 256 is more than 78 million samples a frame, enough work for the signal to arrive
  // while the first frame is still being shaded. The range of three frames shows that later ones
  // are not started.
  write("slow.json", R"({
      "render": {"width": 640, "height": 480, "samples": 256, "frames": [1, 3], "threads": 2},
      "camera": {"position": [0, 0, -3]},
      "lights": [{"type": "distant", "rotation": [20, 30, 0]}],
      "surfaces": [{"name": "Ball", "shader": {"server": "ZEL_Vireon"}}],
      "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 1.4,
                   "segments": [32, 16], "surface": "Ball"}}]
    })");
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  // The program is started directly with fork and exec, because the test needs its process id and
  // must act while it runs. The run helper only returns with the finished result.
  const std::string binary = std::string(ZEL_BINARY_DIR) + "/zel-render";
  const std::string scene = path("slow.json"), out = path("slow.png");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Progress lines go to standard error, so that is the stream sent into the pipe. The original
    // descriptors can then be closed, since the copy stays open.
    dup2(pipe_fd[1], STDERR_FILENO);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    // The cast matters: the argument list is variadic, and a bare null constant might not be
    // passed as a pointer.
    execl(binary.c_str(), binary.c_str(), scene.c_str(), "-o", out.c_str(), static_cast<char *>(nullptr));
    // Reached only if exec failed. _exit leaves without running the test program's own exit
    // handlers in the child.
    _exit(127);
  }
  // The parent must give up its copy of the write end, or the pipe would never report its end and
  // the reading loops would hang after the child has gone.
  close(pipe_fd[1]);
  // Shading has begun once the first progress line is out.
  std::string seen;
  char buf[256];
  ssize_t n;
  // The text is gathered before it is searched, because one read may stop in the middle of a word.
  // The loop also ends when the child closes the pipe early, and the check after it then reports
  // what was seen.
  while (seen.find("progress:") == std::string::npos && (n = read(pipe_fd[0], buf, sizeof buf)) > 0)
    seen.append(buf, static_cast<size_t>(n));
  ASSERT_NE(seen.find("progress:"), std::string::npos) << seen;
  ASSERT_EQ(kill(pid, SIGINT), 0);
  while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  // By now the pipe has been read to its end. Emptying it before waiting keeps the child from
  // blocking on a full pipe while the parent waits for it.
  close(pipe_fd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program must end by itself. Being killed by the signal would show here as not having
  // exited, and no partial frame could be expected.
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  // 130 is the shell's convention of 128 plus the signal number, and SIGINT is 2.
  EXPECT_EQ(WEXITSTATUS(status), 130) << seen;
  EXPECT_NE(seen.find("interrupted"), std::string::npos) << seen;
  // The first frame, not numbered frames beyond it.
  const std::string first = path("slow_0001.png");
  ASSERT_TRUE(fs::exists(first)) << seen;
  // The partial frame keeps its number from the range 1 to 3, and the next frame must not have
  // been begun.
  EXPECT_FALSE(fs::exists(path("slow_0002.png")));
  const zel_test::PngRgba partial = zel_test::png_read_rgba(first);
  ASSERT_EQ(partial.width, 640);
  ASSERT_EQ(partial.height, 480);
  // A finished opaque render is stored as plain RGB, so the alpha channel appears here because
  // part of the frame is missing.
  EXPECT_TRUE(zel_test::png_has_alpha(first));
  size_t transparent = 0;
  for (int y = 0; y < partial.height; ++y)
    for (int x = 0; x < partial.width; ++x) {
      const unsigned char *p = partial.pixel(x, y);
      // Pixels are either rendered (opaque) or untouched (all zero).
      ASSERT_TRUE(p[3] == 255 || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)) << x << "," << y;
      // The comparison adds 1 for each transparent pixel. At least one is needed, or the frame was
      // complete and nothing was interrupted.
      transparent += p[3] == 0;
    }
  EXPECT_GT(transparent, 0u);
  for (const auto &entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// --stats reports each frame's time and its rays by what they were for;
// the kinds add up to all rays, and the camera's are one per sample.
TEST_F(ZelRender, StatsPerFrame) {
  // --samples 2 replaces the scene's 1, and -q silences the progress but not the statistics.
  Outcome r = run(path("scene.json") + " -q --stats --samples 2 -o " + path("s.png"));
  ASSERT_EQ(r.code, 0) << r.output;
  for (int frame : {1, 2}) {
    const std::string head = "frame " + std::to_string(frame) + ": ";
    // Each frame's line is found by its heading, and scanning starts right behind it.
    const size_t at = r.output.find(head);
    ASSERT_NE(at, std::string::npos) << r.output;
    unsigned long long rays, camera, queries, shadow, traced, measured, calls;
    double shading, filters;
    // sscanf returns how many values it filled in, and it stops at the first text that does not
    // match. Getting all 9 therefore also pins the wording between them.
    ASSERT_EQ(std::sscanf(r.output.c_str() + at + head.size(),
                          "%lf s shading, %lf s filters; %llu rays: %llu camera, %llu light queries, %llu shadow, "
                          "%llu traced (reflection, refraction, radiosity, inside diffuse), %llu measured; "
                          "%llu shader calls",
                          &shading, &filters, &rays, &camera, &queries, &shadow, &traced, &measured, &calls),
              9)
        << r.output;
    // One ray per sample: 24 * 16 * 2 = 768.
    EXPECT_EQ(camera, 24u * 16u * 2u);
    // Light queries are reported but are not rays, so they stay out of the sum.
    EXPECT_EQ(camera + shadow + traced + measured, rays);
    EXPECT_GT(shadow, 0u);  // the host shades the ball under a shadow-casting light
    EXPECT_GE(shading, 0.0);
  }
}

// A failure while rendering is exit code 3, apart from bad input (1) and
// usage errors (2): here a frame whose buffers (with the OpenEXR output's
// copy and layers) would not fit in memory, refused before any work.
TEST_F(ZelRender, RenderFailureExitsThree) {
  // A memory size of 0 counts as unknown. The test is skipped then, and also on a machine large
  // enough for the frame, where the program would really start rendering 16384 * 16384 pixels,
  // some 268 million.
  const uint64_t memory = refhost::render_machine_memory();
  if (memory == 0 || memory >= refhost::render_buffers_bytes(16384, 16384, 2, true))
    GTEST_SKIP() << "this machine could hold the frame";
  Outcome r = run(path("scene.json") + " -q -o " + path("big.exr") +
                  " --set render.width=16384 --set render.height=16384");
  EXPECT_EQ(r.code, 3) << r.output;
  // The message has to give the size, which here comes from --set and not from the scene file.
  EXPECT_EQ(r.output.rfind("zel-render: error: a frame of 16384 x 16384 pixels needs", 0), 0u) << r.output;
  // The numbered name is checked because the scene still has two frames.
  EXPECT_FALSE(fs::exists(path("big_0001.exr")));
}

TEST_F(ZelRender, ListsControlsWithoutAScene) {
  // Only the shader's name is given. The listing must work without a scene or an output.
  Outcome text = run("--list-controls ZEL_Vireon");
  ASSERT_EQ(text.code, 0) << text.output;
  EXPECT_NE(text.output.find("[Group-1/Radiosity]"), std::string::npos) << text.output;
  // Pins the type and the range shown for a control, not just its name.
  EXPECT_NE(text.output.find("\"Radiosity quality\": whole number, 0 to 16"), std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("(\"Layer-1/Specular gain\")"), std::string::npos) << text.output;

  Outcome json = run("--list-controls ZEL_Sorvik --json");
  ASSERT_EQ(json.code, 0) << json.output;
  // The parser throws on anything that is not JSON, so this also shows that no other text is mixed
  // into the output.
  const auto listing = nlohmann::json::parse(json.output);
  EXPECT_EQ(listing["server"], "ZEL_Sorvik");
  EXPECT_FALSE(listing["pages"].empty());

  // An unknown server is bad input; a missing scene or a lone --json is a
  // usage error.
  const struct {
    const char *args;
    int code;
    const char *says;
  } bad[] = {
      {"--list-controls ZEL_Nothing", 1, "it has \"ZEL_Vireon\""},
      {"--json", 2, "--json is only used with --list-controls"},
      {"", 2, "a scene file is needed"},
  };
  // The rows set the exit codes apart: the unknown server is 1, the two mistakes in the command
  // line are 2. The first must also list a server that does exist.
  for (const auto &b : bad) {
    Outcome r = run(b.args);
    EXPECT_EQ(r.code, b.code) << b.args << ": " << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << ": " << r.output;
  }
}

// --edit takes its scene alone; its mistakes are said before any port is
// opened.
TEST_F(ZelRender, EditRefusesWhatItCannotServe) {
  // The run helper needs the program to end before it can give an exit code, so each row has to be
  // one that is refused. The two scenes that cannot be loaded give 1, the misused options 2. Port
  // 0 is refused as a value, not taken as a request for any free port.
  const struct {
    std::string args;
    int code;
    const char *says;
  } bad[] = {
      {"--port 8080 " + path("scene.json") + " -o " + path("x.png"), 2, "--port is only used with --edit"},
      {"--edit " + path("scene.json") + " " + path("scene.json"), 2, "--edit SCENE.json takes no other scene"},
      {"--edit " + path("scene.json") + " --describe", 2, "--edit SCENE.json takes no other"},
      {"--edit " + path("missing.json"), 1, "no such file"},
      {"--edit " + path("broken.json"), 1, "broken.json"},
      {"--edit " + path("scene.json") + " --port 0", 2, "--port"},
  };
  for (const auto &b : bad) {
    Outcome r = run(b.args);
    EXPECT_EQ(r.code, b.code) << b.args << ": " << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << b.args << ": " << r.output;
  }
}

TEST_F(ZelRender, WarnsWhenLightOnlyRadiosityCouldCarryLightsNothing) {
  // The text stops inside the Wall surface, before its closing brace, so that each scene can add
  // its own shader there. On its own it is not valid JSON.
  const std::string lamp = R"({"render": {"width": 8, "height": 8},
    "surfaces": [{"name": "Lamp", "luminosity": 1}, {"name": "Wall")";
  const std::string objects = R"(],
    "objects": [{"name": "Lamp", "surface": "Lamp", "mesh": {"primitive": "plane"}},
                {"name": "Wall", "surface": "Wall", "mesh": {"primitive": "box"}}]})";
  write("dark.json", lamp + R"(, "shader": {"server": "ZEL_Vireon"}})" + objects);
  // The same scene with radiosity switched on in the wall's shader. Nothing else differs, so the
  // warning can only depend on that.
  write("lit.json", lamp + R"(, "shader": {"server": "ZEL_Vireon", "values":
      [["Radiosity quality", 1], ["Radiosity addition", 1]]}})" + objects);
  Outcome dark = run(path("dark.json") + " -o " + path("dark.png"));
  // It is a warning and not an error: the render still succeeds.
  EXPECT_EQ(dark.code, 0) << dark.output;
  EXPECT_NE(dark.output.find("zel-render: warning: luminous surface \"Lamp\" lights nothing: no "
                             "surface runs radiosity"),
            std::string::npos)
      << dark.output;
  Outcome lit = run(path("lit.json") + " -o " + path("lit.png"));
  EXPECT_EQ(lit.code, 0) << lit.output;
  // No warning of any kind is allowed here, not just the absence of the one above.
  EXPECT_EQ(lit.output.find("warning"), std::string::npos) << lit.output;
}

// An extra-light object's object light is as bright as the luminosity of
// the surface its rays hit: on an object without a luminous surface it
// lights nothing, which is said; on a luminous one it lights the floor, so
// neither that nor the radiosity warning is given.
TEST_F(ZelRender, WarnsWhenAnObjectLightSitsOnAnObjectThatIsNotLuminous) {
  // Both arguments are pasted into the JSON as they stand, so the luminosity must be a number and
  // the values a complete list, written as text.
  const auto scene = [](const char *luminosity, const char *values) {
    return std::string(R"({"render": {"width": 8, "height": 8},
    "surfaces": [{"name": "Floor", "shader": {"server": "ZEL_Vireon"}},
                 {"name": "Lamp", "luminosity": )") + luminosity + R"(}],
    "objects": [{"name": "Floor", "surface": "Floor", "mesh": {"primitive": "plane", "size": [4, 4]}},
                {"name": "Bulb", "surface": "Lamp", "position": [0, 0.5, 0], "mesh": {"primitive": "box"}}],
    "custom_objects": [{"server": "ZEL_Sorvik", "object": "Bulb", "values": )" + values + "}]}";
  };
  // The first two rows differ only in the lamp's luminosity. The last two keep it dark but switch
  // the light off, once by its intensity and once as a whole.
  const struct {
    const char *luminosity, *values;
    bool warned;
  } cases[] = {
      {"0", R"([["Object light/Light intensity", 2]])", true},
      {"1", R"([["Object light/Light intensity", 2]])", false},
      // Switched off, the object light promises nothing.
      {"0", R"([["Object light/Light intensity", 0]])", false},
      {"0", R"([["Enable", false]])", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.luminosity) + " " + c.values);
    // The same file is rewritten for each row, so the rows must run one after another.
    write("bulb.json", scene(c.luminosity, c.values));
    Outcome r = run(path("bulb.json") + " -o " + path("bulb.png"));
    EXPECT_EQ(r.code, 0) << r.output;
    // The whole sentence is searched for, including the object's name, and compared both ways: a
    // missing warning and a needless one both fail.
    const bool warned = r.output.find("zel-render: warning: the object light of \"Bulb\" gives no light: none of "
                                      "its surfaces is luminous") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << r.output;
    // For the luminous lamp every other warning is ruled out as well. The dark rows are not held
    // to that.
    if (!c.warned && std::string(c.luminosity) == "1") {
      EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
  }
}

// --stats says per frame what the rays and the time went to, by the
// shader's effects: a scene that runs every effect shows rays under each,
// and the effects' rays with the rest add up to the frame's rays; effects
// switched off have none.
TEST_F(ZelRender, StatsCountRaysByEffect) {
  // Only the shader's values change between the rows. The glass ball reflects and refracts in all
  // of them, so those two effects are expected to have rays every time.
  const auto scene = [](const char *values) {
    return std::string(R"({
  "render": {"width": 24, "height": 18, "samples": 1, "recursion_limit": 4},
  "camera": {"position": [0, 0.3, -3.2], "hfov": 50},
  "lights": [{"name": "Sun", "type": "distant", "rotation": [30, 40, 0]}],
  "surfaces": [
    {"name": "Glass", "color": [0.8, 0.4, 0.2], "reflection": 0.3, "reflection_options": 1,
     "transparency": 0.3, "refraction_index": 1.3, "refraction_options": 1,
     "shader": {"server": "ZEL_Vireon", "values": )") + values + R"(}},
    {"name": "Floor", "color": [0.7, 0.7, 0.7]},
    {"name": "Lamp", "luminosity": 1}
  ],
  "objects": [
    {"name": "Ball", "surface": "Glass", "mesh": {"primitive": "sphere", "radius": 0.6, "segments": [16, 8]}},
    {"name": "Floor", "surface": "Floor", "position": [0, -0.6, 0], "mesh": {"primitive": "plane", "size": [6, 6]}},
    {"name": "Bulb", "surface": "Lamp", "position": [1, 1, -1], "mesh": {"primitive": "box", "size": [0.2, 0.2, 0.2]}}
  ],
  "custom_objects": [{"server": "ZEL_Sorvik", "object": "Bulb"}]
})";
  };
  // All effects are looked up in every row, so one that is switched off must still be listed, with
  // zero rays.
  const char *names[] = {"direct", "caustics", "radiosity", "object light", "inside diffuse", "reflection",
                         "refraction"};
  const struct {
    const char *values;
    // Effects not named here must have no rays at all, since the check below works in both
    // directions.
    std::vector<const char *> running;  // the effects with rays
  } cases[] = {
      {R"([["Radiosity quality", 1], ["Radiosity addition", 1],
          ["Inside diffuse quality", 1], ["Inside diffuse depth", 0.5], ["Inside diffuse mixing", 0.5],
          ["Soft reflection quality", 1], ["Soft refraction quality", 1]])",
       {"direct", "radiosity", "object light", "inside diffuse", "reflection", "refraction"}},
      // With caustics the sun is sampled by the caustics engine, not the
      // light loop's own queries.
      {R"([["Caustics quality", 1], ["Recive Object light", false]])", {"caustics", "reflection", "refraction"}},
      {R"([["Recive Object light", false]])", {"direct", "reflection", "refraction"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.values);
    write("effects.json", scene(c.values));
    Outcome r = run(path("effects.json") + " -q --stats -o " + path("effects.png"));
    ASSERT_EQ(r.code, 0) << r.output;
    unsigned long long total = 0;
    const size_t frame = r.output.find("frame 1: ");
    ASSERT_NE(frame, std::string::npos) << r.output;
    // The search for "; " starts at the frame's heading and so skips its times, landing just
    // before the total number of rays.
    ASSERT_EQ(std::sscanf(r.output.c_str() + r.output.find("; ", frame), "; %llu rays", &total), 1) << r.output;
    const std::string head = "frame 1 by effect (rays, thread seconds):";
    const size_t at = r.output.find(head);
    ASSERT_NE(at, std::string::npos) << r.output;
    // Cut down to this one line, so that a name missing from it cannot be found further on in the
    // output.
    const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    unsigned long long sum = 0;
    for (const char *name : names) {
      // The spaces on both sides make it match the whole name and not a part of a longer word.
      const size_t n = line.find(std::string(" ") + name + " ");
      ASSERT_NE(n, std::string::npos) << name << ": " << line;
      unsigned long long rays = 0;
      double seconds = -1.0;
      // n is the space before the name, so n + 1 plus the name's length is the place right behind
      // it, where the two numbers start.
      ASSERT_EQ(std::sscanf(line.c_str() + n + 1 + std::string(name).size(), " %llu %lf s", &rays, &seconds), 2)
          << line;
      // The name is turned into a std::string so that the text is compared. Two char pointers
      // would be compared by address.
      const bool running = std::find(c.running.begin(), c.running.end(), std::string(name)) != c.running.end();
      EXPECT_EQ(rays > 0, running) << name << ": " << line;
      EXPECT_GE(seconds, 0.0) << name;
      sum += rays;
    }
    unsigned long long other = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(" other "), " other %llu", &other), 1) << line;
    EXPECT_GT(other, 0u) << line;  // the camera rays at least
    // Rays that belong to no effect are counted under "other", so nothing may be lost or counted
    // twice between this line and the frame's total.
    EXPECT_EQ(sum + other, total) << r.output;
    EXPECT_NE(line.find("; filters "), std::string::npos) << line;
  }
}

}  // namespace
