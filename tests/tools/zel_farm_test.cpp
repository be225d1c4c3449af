// zel-farm without a cluster: the job folder that `submit --prepare-only`
// writes, its scripts run by bash as Slurm would run them (one call per
// array task), and the merge. The frames and tiles it joins must be the
// files one zel-render run writes; names must never reach shell text; the
// merge must refuse missing and unfitting pieces and name them.
// tests/farm/slurm_farm_test.sh runs the same on a real Slurm cluster.
#include <gtest/gtest.h>

#include <ImfAttribute.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "refhost/render/render_output.h"
#include "tools/zel_farm/job_script.h"
#include "tools/zel_farm/run_command.h"
#include "tools/zel_farm/tile_grid.h"

namespace {

namespace fs = std::filesystem;
using zel_farm::CommandResult;
using zel_farm::run_command;

std::string program(const char *name) { return std::string(ZEL_BINARY_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, so two missing files would compare equal.
// The tests that compare two rendered files therefore assert first that the runs writing them
// succeeded.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "" when the two OpenEXR files hold the same windows, channels (name,
// type and every stored value) and attributes, "renderTime" aside; else
// what differs.
std::string exr_difference(const std::string &a_path, const std::string &b_path) {
  Imf::InputFile a(a_path.c_str()), b(b_path.c_str());
  // Turns a header into a map from attribute name to type name plus serialised value. Two maps are
  // equal only when names, types and stored bytes agree; the order of the attributes plays no
  // part.
  auto attributes = [](const Imf::Header &h) {
    std::map<std::string, std::string> m;
    for (auto it = h.begin(); it != h.end(); ++it) {
      Imf::StdOSStream s;
      it.attribute().writeValueTo(s, 2);
      // The render time is left out of the comparison, since two runs need not take equally long.
      // That both files carry it as a float is checked separately below.
      if (std::string(it.name()) != "renderTime") m[it.name()] = std::string(it.attribute().typeName()) + s.str();
    }
    return m;
  };
  if (attributes(a.header()) != attributes(b.header())) return "the attributes differ";
  if (!a.header().findTypedAttribute<Imf::FloatAttribute>("renderTime") ||
      !b.header().findTypedAttribute<Imf::FloatAttribute>("renderTime"))
    return "renderTime is missing";
  // The data window is itself a header attribute and has just compared equal, so the window of the
  // first file also gives the plane size and the rows to read for the second. Its maximum corner
  // is inclusive, hence the + 1.
  const Imath::Box2i w = a.header().dataWindow();
  const size_t width = static_cast<size_t>(w.max.x - w.min.x + 1), height = static_cast<size_t>(w.max.y - w.min.y + 1);
  std::vector<std::string> names_a, names_b;
  for (auto c = a.header().channels().begin(); c != a.header().channels().end(); ++c) names_a.push_back(c.name());
  for (auto c = b.header().channels().begin(); c != b.header().channels().end(); ++c) names_b.push_back(c.name());
  if (names_a != names_b) return "the channels differ";
  for (auto c = a.header().channels().begin(); c != a.header().channels().end(); ++c) {
    // OpenEXR stores a half in 2 bytes; its other two pixel types, float and unsigned int, take 4.
    // Reading in the stored type avoids a conversion that could hide a difference.
    const size_t px = c.channel().type == Imf::HALF ? 2 : 4;
    std::vector<char> pa(width * height * px), pb(pa.size());
    for (auto [file, plane] : {std::pair{&a, &pa}, std::pair{&b, &pb}}) {
      Imf::FrameBuffer fb;
      // OpenEXR finds pixel (x, y) at base + x * xStride + y * yStride with absolute coordinates,
      // so the base is moved back by the window's minimum corner. For a window starting at (32,
      // 0), 32 pixels wide with 4-byte values, it lies (32 + 0 * 32) * 4 = 128 bytes before the
      // plane, and pixel (32, 0) lands on its first byte.
      char *origin = plane->data() - (static_cast<ptrdiff_t>(w.min.x) + static_cast<ptrdiff_t>(w.min.y) * static_cast<ptrdiff_t>(width)) *
                                         static_cast<ptrdiff_t>(px);
      fb.insert(c.name(), Imf::Slice(c.channel().type, origin, px, px * width));
      file->setFrameBuffer(fb);
      file->readPixels(w.min.y, w.max.y);
    }
    if (pa != pb) return std::string("channel ") + c.name() + " differs";
  }
  return "";
}

// Gives a test its own temporary folder with a copy of the farm scene, and the steps of a job as
// calls: prepare makes the job folder, run_tasks renders its pieces, and farm with "merge" joins
// them. The result of render is what the merged files are compared with.
class ZelFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time apart. Process ids are
    // reused, so a folder left by an earlier run is removed before this one is made.
    dir_ = fs::temp_directory_path() / ("zel_farm_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(ZEL_SOURCE_DIR) / "tests/farm/farm_scene.json", dir_ / "scene.json");
  }
  void TearDown() override {
    // run_tasks sets this variable in the test process itself, so it would otherwise stay set for
    // the tests that follow.
    unsetenv("SLURM_ARRAY_TASK_ID");
    fs::remove_all(dir_);
  }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  CommandResult farm(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {program("zel-farm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, true);
  }
  // The job folder of `submit --prepare-only` with `args`.
  std::string prepare(const std::vector<std::string> &args) const {
    std::vector<std::string> a = {"submit", "--prepare-only", "--threads", "2"};
    a.insert(a.end(), args.begin(), args.end());
    const CommandResult r = farm(a);
    // A fatal assertion cannot be used in a function that returns a value, so a failed submit is
    // reported here and the test goes on with whatever was printed.
    EXPECT_EQ(r.code, 0) << r.output;
    // The command prints the folder and a line break. Cutting at the last line break rather than
    // the first keeps a folder whose own name holds one, as in NamesNeverReachShellText.
    return r.output.substr(0, r.output.rfind('\n'));
  }
  // Runs the array tasks `indices` of the folder's render.sh as Slurm does.
  static void run_tasks(const std::string &folder, const std::vector<int> &indices) {
    for (int i : indices) {
      // The child bash inherits this process's environment, which is how the script learns its
      // array index. The tasks run one after another in the order given, so a test can leave some
      // out or shuffle them.
      setenv("SLURM_ARRAY_TASK_ID", std::to_string(i).c_str(), 1);
      const CommandResult r = run_command({"bash", folder + "/render.sh"}, true);
      // A fatal failure returns from this helper only: the remaining tasks are skipped, but the
      // calling test continues.
      ASSERT_EQ(r.code, 0) << "task " << i << ": " << r.output;
    }
  }
  static CommandResult render(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {program("zel-render"), "-q", "--threads", "2"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, true);
  }

  fs::path dir_;
};

TEST(TileEdges, FallOnBlocksOfSixteenAsNearAsTheyCanToAnEvenSplit) {
  struct Case {
    int size, count;
    std::vector<int> edges;
  };
  // The expected edges follow an even split counted in 16-pixel blocks, a partial last block
  // included. 100 pixels are 7 blocks; a third and two thirds of 7 are 2.33 and 4.67, rounded to 2
  // and 5, which puts the edges at 32 and 80.
  const Case cases[] = {
      {64, 2, {0, 32, 64}},  {48, 2, {0, 32, 48}},   {100, 3, {0, 32, 80, 100}}, {16, 1, {0, 16}},
      {17, 2, {0, 16, 17}},  {640, 5, {0, 128, 256, 384, 512, 640}}, {33, 3, {0, 16, 32, 33}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zel_farm::tile_edges(c.size, c.count), c.edges) << c.size << " / " << c.count;
  }
  // The largest count tried is the number of blocks, partial one included, because a tile needs at
  // least one: a size of 17 gives (17 + 15) / 16 = 2 tiles, a size of 16 only one.
  for (int size = 1; size <= 200; ++size)
    for (int count = 1; count <= (size + 15) / 16; ++count) {
      const std::vector<int> e = zel_farm::tile_edges(size, count);
      // Fatal, because the checks below use the first and last element and would read outside an
      // empty list.
      ASSERT_EQ(e.size(), static_cast<size_t>(count) + 1);
      EXPECT_EQ(e.front(), 0);
      EXPECT_EQ(e.back(), size);
      for (size_t i = 1; i < e.size(); ++i) {
        // Strictly rising edges mean that no tile is empty. The last edge is the image size
        // itself, so it alone may fall off the 16-pixel grid.
        EXPECT_LT(e[i - 1], e[i]) << size << " / " << count;
        if (i + 1 < e.size()) {
          EXPECT_EQ(e[i] % 16, 0) << size << " / " << count;
        }
      }
    }
  // Refused are more tiles than blocks (16 pixels are one block, 40 are three), an image without
  // pixels, and a split into no tiles.
  for (auto [size, count] : {std::pair{16, 2}, {0, 1}, {64, 0}, {40, 4}}) {
    EXPECT_THROW(zel_farm::tile_edges(size, count), std::runtime_error) << size << " / " << count;
  }
}

TEST(ShellQuote, EveryTextComesBackFromBashAsItWas) {
  const std::string texts[] = {"plain",        "it's",         "a b  c",      "$(touch INJECTED)", "`touch INJECTED`",
                               "line\nbreak",  "back\\slash",  "'",           "''\"",              "%A_%a",
                               "*",            "",             "a;b|c&d>e",   "\"$HOME\"",         "-n"};
  for (const std::string &t : texts) {
    // With '%s' as its format, printf writes its argument unchanged and adds no line break, so the
    // output must equal the text exactly, the empty one included. An unquoted character with a
    // meaning to bash would change or lose part of it.
    const CommandResult r = run_command({"bash", "-c", "printf '%s' " + zel_farm::shell_quote(t)}, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, t);
  }
  // The script passes the folder to the program as one argument, whatever
  // it holds.
  for (const std::string &t : texts) {
    const std::string folder = "/jobs/" + t;
    // With echo as the program, the output shows the arguments joined by single spaces. A folder
    // that the shell had split into words would lose its double spaces or its line break and no
    // longer match.
    const CommandResult r = run_command({"bash", "-c", zel_farm::job_script("/bin/echo", "task", folder)}, true);
    EXPECT_EQ(r.output, "task " + folder + "\n");
  }
  // In sbatch file names a percent sign starts a pattern such as %A, so a literal one has to be
  // doubled: one becomes two, and two become four.
  EXPECT_EQ(zel_farm::slurm_filename("/a%b/%%/logs/"), "/a%%b/%%%%/logs/");
}

TEST_F(ZelFarm, TiledFrameIsTheFrameRenderedWhole) {
  ASSERT_EQ(render({path("scene.json"), "--frames", "2", "-o", path("whole.png"), "-o", path("whole.exr")}).code, 0);
  const std::string folder =
      prepare({path("scene.json"), "-o", path("tiled.png"), "-o", path("tiled.exr"), "--frames", "2", "--tiles", "2x2"});
  // One frame in 2 x 2 tiles makes four array tasks, indices 0 to 3.
  run_tasks(folder, {0, 1, 2, 3});
  const CommandResult m = farm({"merge", folder});
  ASSERT_EQ(m.code, 0) << m.output;
  // PNG files must match byte for byte. OpenEXR files cannot be held to that because of their
  // render time, so they go through exr_difference.
  EXPECT_EQ(file_bytes(path("tiled.png")), file_bytes(path("whole.png")));
  EXPECT_EQ(exr_difference(path("tiled.exr"), path("whole.exr")), "");
  EXPECT_FALSE(fs::exists(folder + "/pieces"));
}

TEST_F(ZelFarm, FramesAreTheRangeRenderedInOneRun) {
  ASSERT_EQ(render({path("scene.json"), "--frames", "1-4", "-o", path("one.png"), "-o", path("one.exr")}).code, 0);
  // Submit is given no --frames here, yet the merged files must be the same frames 1 to 4 that the
  // single run above asked for explicitly.
  const std::string folder = prepare({path("scene.json"), "-o", path("farm.png"), "-o", path("farm.exr")});
  // With one tile per frame, task 3 is frame 4. The shuffled order stands for a cluster, where
  // array tasks may finish in any order, and must not show in the result.
  run_tasks(folder, {3, 1, 0, 2});
  const CommandResult m = farm({"merge", folder});
  ASSERT_EQ(m.code, 0) << m.output;
  for (const char *n : {"_0001", "_0002", "_0003", "_0004"}) {
    EXPECT_EQ(file_bytes(path(std::string("farm") + n + ".png")), file_bytes(path(std::string("one") + n + ".png")))
        << n;
    EXPECT_EQ(exr_difference(path(std::string("farm") + n + ".exr"), path(std::string("one") + n + ".exr")), "") << n;
  }
  // The frames differ: the ball moves.
  EXPECT_NE(file_bytes(path("farm_0001.png")), file_bytes(path("farm_0004.png")));
}

TEST_F(ZelFarm, EveryTaskRendersWithTheJobsSettings) {
  // A wider frame (so other tiles), more samples, 16-bit PNG, half-float
  // OpenEXR with another compression, an exposure: the merged frames are
  // those of one zel-render run with the same options.
  const std::vector<std::string> settings = {"--set", "render.width=96", "--set", "lights.Lamp.intensity=1.5",
                                             "--samples", "2", "--png-depth", "16", "--exr-half",
                                             "--exr-compression", "piz", "--exposure", "0.5"};
  std::vector<std::string> one = {path("scene.json"), "--frames", "1-2", "-o", path("one.png"), "-o", path("one.exr")};
  one.insert(one.end(), settings.begin(), settings.end());
  ASSERT_EQ(render(one).code, 0);
  std::vector<std::string> args = {path("scene.json"), "-o", path("farm.png"), "-o", path("farm.exr"), "--frames",
                                   "1-2", "--tiles", "3x2"};
  args.insert(args.end(), settings.begin(), settings.end());
  const std::string folder = prepare(args);
  // Two frames of 3 x 2 tiles make 12 tasks, indices 0 to 11.
  run_tasks(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const CommandResult m = farm({"merge", folder});
  ASSERT_EQ(m.code, 0) << m.output;
  for (const char *n : {"_0001", "_0002"}) {
    EXPECT_EQ(file_bytes(path(std::string("farm") + n + ".png")), file_bytes(path(std::string("one") + n + ".png")))
        << n;
    EXPECT_EQ(exr_difference(path(std::string("farm") + n + ".exr"), path(std::string("one") + n + ".exr")), "") << n;
  }
  // Equality alone would also hold if both programs ignored the options, so two of them are
  // checked in the file itself. The window's maximum is inclusive, so a width of 96 ends at x =
  // 95.
  Imf::InputFile exr(path("farm_0001.exr").c_str());
  EXPECT_EQ(exr.header().dataWindow().max.x, 95);
  EXPECT_EQ(exr.header().compression(), Imf::PIZ_COMPRESSION);
}

TEST_F(ZelFarm, SubmitRefusesSettingsThatZelRenderRefuses) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
    int code;  // 2 a usage error, 1 the scene does not take it
  };
  const Case cases[] = {
      {{"--png-depth", "12"}, "--png-depth", 2},
      {{"--exr-compression", "rle"}, "--exr-compression", 2},
      {{"--samples", "0"}, "--samples", 2},
      {{"--exposure", "100"}, "--exposure", 2},
      {{"--set", "no equals sign"}, "expected name=value", 2},
      {{"--set", "Walls/No such control=1"}, "no control is named \"No such control\"", 1},
      {{"--set", "render.width=-5"}, "width", 1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> a = {"submit", "--prepare-only", "--job-folder", path("job"), path("scene.json"), "-o",
                                  path("out.png")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    const CommandResult r = farm(a);
    EXPECT_EQ(r.code, c.code) << c.says << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // A refused submit must leave no job folder behind. The cases share this one path, so a folder
    // left by one of them would also disturb the next.
    EXPECT_FALSE(fs::exists(path("job"))) << c.says;
  }
}

TEST_F(ZelFarm, SetValuesReachZelRenderAsTheyStand) {
  const std::string odd = "lights.Lamp.name=it's \"odd\" $(touch INJECTED) `touch INJECTED` ; touch INJECTED\nline";
  // A stand-in zel-render keeps its arguments, NUL-separated, one call after another.
  const std::string log = path("render.log");
  // The script ends each argument with NUL, because the odd value holds a line break and lines
  // could not separate the arguments. After the last argument it writes "--" as the mark that ends
  // the call.
  std::ofstream(path("render.sh")) << "#!/bin/bash\nprintf '%s\\0' \"$@\" -- >> " << zel_farm::shell_quote(log) << "\n";
  fs::permissions(path("render.sh"), fs::perms::owner_all);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);  // where an injected relative `touch` would land
  const std::string folder = prepare({path("scene.json"), "-o", path("out.png"), "--frames", "2", "--render",
                                      path("render.sh"), "--set", odd});
  run_tasks(folder, {0});
  fs::current_path(cwd);
  const std::string text = file_bytes(log);
  // Splits the log back into calls. The list starts with one empty call and each "--" opens
  // another, so two logged calls leave three entries, the last of them empty; the pop_back below
  // drops it.
  std::vector<std::vector<std::string>> calls(1);
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
    if (text.compare(at, end - at, "--") == 0) calls.emplace_back();
    else calls.back().push_back(text.substr(at, end - at));
  }
  calls.pop_back();
  ASSERT_EQ(calls.size(), 2u);  // submit's check of the settings, then the task
  for (const auto &c : calls) {
    // The test hands submit the option and its value as two arguments, but zel-render gets them as
    // one, "--set=" followed by the value. Finding that exact string shows that no shell split or
    // expanded it on the way.
    EXPECT_NE(std::find(c.begin(), c.end(), "--set=" + odd), c.end());
  }
  for (const auto &e : fs::recursive_directory_iterator(dir_))
    EXPECT_NE(e.path().filename(), "INJECTED") << e.path();
  // The real zel-render renders the scene with the odd light name.
  ASSERT_EQ(render({path("scene.json"), "--frames", "2", "--set", odd, "-o", path("one.png")}).code, 0);
  const std::string real = prepare({path("scene.json"), "-o", path("farm.png"), "--frames", "2", "--tiles", "2x1",
                                    "--set", odd, "--job-folder", path("real")});
  run_tasks(real, {0, 1});
  ASSERT_EQ(farm({"merge", real}).code, 0);
  EXPECT_EQ(file_bytes(path("farm.png")), file_bytes(path("one.png")));
}

TEST_F(ZelFarm, MergeRefusesPiecesRenderedWithOtherSettings) {
  const std::string a = prepare({path("scene.json"), "-o", path("a.png"), "--frames", "2", "--tiles", "2x1", "--set",
                                 "lights.Lamp.intensity=0.8", "--job-folder", path("a")});
  const std::string b = prepare({path("scene.json"), "-o", path("b.png"), "--frames", "2", "--tiles", "2x1", "--set",
                                 "lights.Lamp.intensity=2", "--job-folder", path("b")});
  run_tasks(a, {0, 1});
  // Only tile 1 of the second job is needed, as it is the one copied into the first.
  run_tasks(b, {1});
  // A tile of another job (other --set), its marker with it: the PNG text
  // entries are alike, the settings are not.
  for (const char *f : {"/pieces/frame2_tile1.png", "/pieces/frame2_tile1.ok"})
    fs::copy_file(b + f, a + f, fs::copy_options::overwrite_existing);
  const CommandResult m = farm({"merge", a});
  EXPECT_EQ(m.code, 1);
  // The frame is 64 x 48 pixels, so two columns meet at x = 32 and tile 1, the right one, covers x
  // 32-64 over the full height.
  EXPECT_NE(m.output.find("frame 2 tile 1 (x 32-64, y 0-48)"), std::string::npos) << m.output;
  EXPECT_NE(m.output.find("lights.Lamp.intensity=2"), std::string::npos) << m.output;
  EXPECT_NE(m.output.find("different renders"), std::string::npos) << m.output;
  EXPECT_FALSE(fs::exists(path("a.png")));
  // job.json changed after the tasks ran: every piece is refused.
  run_tasks(a, {1});
  std::string record = file_bytes(a + "/job.json");
  // The replacement has the same 13 characters in length, so only the value changes. If job.json
  // did not hold the setting in this form, replace would throw and the test would fail.
  record.replace(record.find("intensity=0.8"), 13, "intensity=0.9");
  std::ofstream(a + "/job.json", std::ios::binary) << record;
  const CommandResult edited = farm({"merge", a});
  EXPECT_EQ(edited.code, 1);
  // Tile 0 was never exchanged, so naming it shows that pieces are checked against the job's
  // record and not merely against one another.
  EXPECT_NE(edited.output.find("frame 2 tile 0"), std::string::npos) << edited.output;
  EXPECT_FALSE(fs::exists(path("a.png")));
}

TEST_F(ZelFarm, NamesNeverReachShellText) {
  const std::string odd = "it's \"odd\" $(touch INJECTED) `touch INJECTED` ; touch INJECTED\nline";
  // The odd text goes into the scene's folder and file name, the output name and the job folder,
  // so each path the job handles carries quotes, command substitutions, a semicolon and a line
  // break.
  fs::create_directories(dir_ / odd);
  fs::copy_file(dir_ / "scene.json", dir_ / odd / (odd + ".json"));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);  // where an injected relative `touch` would land
  const std::string folder = prepare({path(odd + "/" + odd + ".json"), "-o", path(odd + "/" + odd + ".png"), "--frames",
                                      "2", "--tiles", "2x1", "--job-folder", path(odd + "/job " + odd)});
  run_tasks(folder, {0, 1});
  const CommandResult m = farm({"merge", folder});
  fs::current_path(cwd);
  ASSERT_EQ(m.code, 0) << m.output;
  EXPECT_TRUE(fs::exists(dir_ / odd / (odd + ".png")));
  for (const auto &e : fs::recursive_directory_iterator(dir_))
    EXPECT_NE(e.path().filename(), "INJECTED") << e.path();
  // The scripts name only the program and the folder, quoted.
  for (const char *script : {"/render.sh", "/merge.sh"}) {
    const std::string text = file_bytes(folder + script);
    EXPECT_EQ(text.find(odd + ".json"), std::string::npos) << text;
    EXPECT_NE(text.find(zel_farm::shell_quote(folder)), std::string::npos) << text;
  }
}

TEST_F(ZelFarm, MergeNamesEveryMissingPieceAndWritesNothing) {
  const std::string folder =
      prepare({path("scene.json"), "-o", path("out.png"), "-o", path("out.exr"), "--frames", "2", "--tiles", "2x2"});
  // Task 2 is left out, so tile 2 has no files at all. Tile 0 loses only its OpenEXR file below,
  // and must still count as missing although its PNG is there, which makes 2 of 4.
  run_tasks(folder, {0, 1, 3});
  fs::remove(folder + "/pieces/frame2_tile0.exr");  // rendered, then lost
  const CommandResult m = farm({"merge", folder});
  EXPECT_EQ(m.code, 1);
  EXPECT_NE(m.output.find("cannot merge: 2 of 4 pieces missing"), std::string::npos) << m.output;
  EXPECT_NE(m.output.find("frame 2 tile 0 (x 0-32, y 0-32)"), std::string::npos) << m.output;
  // Tiles are numbered left to right and then down, so tile 2 starts the second row. The frame's
  // 48 rows split at 32, which leaves 16 for that row.
  EXPECT_NE(m.output.find("frame 2 tile 2 (x 0-32, y 32-48): " + folder + "/pieces/frame2_tile2.png"),
            std::string::npos)
      << m.output;
  // Tile 1 was rendered in both formats and must not be listed among the missing.
  EXPECT_EQ(m.output.find("tile 1"), std::string::npos) << m.output;
  EXPECT_FALSE(fs::exists(path("out.png")));
  EXPECT_FALSE(fs::exists(path("out.exr")));
  EXPECT_TRUE(fs::exists(folder + "/pieces/frame2_tile1.png"));  // nothing rendered is lost
  // Once the missing tasks have run, the same folder merges.
  run_tasks(folder, {0, 2});
  EXPECT_EQ(farm({"merge", folder}).code, 0);
}

TEST_F(ZelFarm, MergeRunAgainKeepsTheFramesItMergedBefore) {
  const std::string folder = prepare({path("scene.json"), "-o", path("out.png"), "--frames", "1-2", "--tiles", "2x1"});
  run_tasks(folder, {0, 1, 2, 3});
  // Only the image is overwritten; the tile's .ok marker stays. The damage therefore does not show
  // as a missing piece, and the merge reaches frame 2 after it has finished frame 1.
  std::ofstream(folder + "/pieces/frame2_tile0.png") << "damaged";
  const CommandResult failed = farm({"merge", folder});
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.output.find("frame 2 tile 0 (x 0-32, y 0-48)"), std::string::npos) << failed.output;
  EXPECT_TRUE(fs::exists(path("out_0001.png")));  // merged before frame 2 failed; its pieces are gone
  // With two tiles per frame, tasks 0 and 1 belong to frame 1, so task 2 is frame 2, tile 0, the
  // damaged one.
  run_tasks(folder, {2});
  // The second merge has to accept frame 1 as done, since its pieces no longer exist, and must not
  // report them as missing.
  const CommandResult again = farm({"merge", folder});
  EXPECT_EQ(again.code, 0) << again.output;
  EXPECT_TRUE(fs::exists(path("out_0002.png")));
}

TEST_F(ZelFarm, MergeRefusesPiecesThatDoNotFit) {
  struct Case {
    const char *damage, *from, *over, *says;
  };
  // Tile 2 is 32 x 16 pixels and cannot fill the 32 x 32 place of tile 0. Tile 1 of frame 3 has
  // the right size for tile 1 of frame 2, so only what the file records about its render can give
  // it away.
  const Case cases[] = {
      {"another tile's size", "frame2_tile2", "frame2_tile0", "frame 2 tile 0 (x 0-32, y 0-32)"},
      {"another frame", "frame3_tile1", "frame2_tile1", "different renders"},
  };
  for (const char *ext : {".png", ".exr"}) {
    const std::string out = path(std::string("out") + ext);
    const std::string folder = prepare({path("scene.json"), "-o", out, "--frames", "2-3", "--tiles", "2x2",
                                        "--job-folder", path(std::string("job") + ext)});
    run_tasks(folder, {0, 1, 2, 3, 4, 5, 6, 7});
    const fs::path pieces = folder + "/pieces", kept = folder + "/kept";
    // A copy of the untouched pieces is kept, because a merge may delete the pieces of a frame it
    // completes. Each case ends by restoring the folder, so the next one starts with a single
    // wrong piece.
    fs::copy(pieces, kept);
    for (const Case &c : cases) {
      // Only the image is replaced; the .ok marker next to it remains that of the tile being
      // covered.
      fs::copy_file(pieces / (std::string(c.from) + ext), pieces / (std::string(c.over) + ext),
                    fs::copy_options::overwrite_existing);
      const CommandResult m = farm({"merge", folder});
      EXPECT_EQ(m.code, 1) << ext << " " << c.damage;
      EXPECT_NE(m.output.find(c.says), std::string::npos) << ext << " " << c.damage << ": " << m.output;
      EXPECT_NE(m.output.find(std::string(c.over) + ext), std::string::npos) << ext << " " << c.damage << ": " << m.output;
      EXPECT_FALSE(fs::exists(refhost::render_output_path(out, 2, true))) << ext << " " << c.damage;
      fs::remove_all(pieces);
      fs::copy(kept, pieces);
    }
  }
}

// A stand-in sbatch on the PATH: it keeps each call's arguments, one a
// line, and answers with job ids 101, 102, ... (or fails with `fail`).
class ZelFarmSbatch : public ZelFarm {
 protected:
  void SetUp() override {
    ZelFarm::SetUp();
    fs::create_directories(dir_ / "bin");
    // The old value is copied before setenv changes the variable, and TearDown puts it back. The
    // fallback keeps bash and the usual tools reachable when PATH is unset.
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The test's folder comes first so that its sbatch is found before a real one; the rest of
    // PATH is kept because the script itself needs bash and grep.
    setenv("PATH", (path("bin") + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    ZelFarm::TearDown();
  }
  void fake_sbatch(bool fail) {
    const std::string log = zel_farm::shell_quote(path("sbatch.log"));
    // The job id is 101 plus the number of "--" lines already logged, so the first call answers
    // 101 and the fifth 105. Before the first call there is no log: grep prints nothing, its error
    // is hidden, and the sum is just + 101. The failing variant exits before it logs anything.
    std::ofstream(path("bin/sbatch")) << "#!/bin/bash\n"
                                      << (fail ? "echo 'sbatch: error: no cluster here' >&2; exit 1\n" : "")
                                      << "n=$(( $(grep -c '^--$' " << log << " 2>/dev/null) + 101 ))\n"
                                      << "printf '%s\\n' \"$@\" -- >> " << log << "\n"
                                      << "echo \"$n\"\n";
    fs::permissions(path("bin/sbatch"), fs::perms::owner_all);
  }
  // Each call's arguments.
  std::vector<std::vector<std::string>> calls() const {
    // Same reading as for an end mark after each call: every "--" line opens a new entry, and the
    // empty one left at the end is dropped. Without a log file the result is empty. An argument
    // with a line break would come back as two.
    std::vector<std::vector<std::string>> out(1);
    std::ifstream in(path("sbatch.log"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }
  std::string path_;
};

TEST_F(ZelFarmSbatch, SubmitHandsSbatchItsOptionsAsArguments) {
  fake_sbatch(false);
  const std::string folder = path("job; $(touch INJECTED)");
  const CommandResult r = farm({"submit", path("scene.json"), "-o", path("out.png"), "--frames", "2", "--tiles", "2x2",
                                "--threads", "3", "--partition", "render farm", "--job-folder", folder});
  ASSERT_EQ(r.code, 0) << r.output;
  // The first line of the output is the id of the array job, so a caller can pick it up.
  EXPECT_EQ(r.output.substr(0, 4), "101\n");
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  auto has = [](const std::vector<std::string> &args, const std::string &a) {
    return std::find(args.begin(), args.end(), a) != args.end();
  };
  for (const char *a : {"--parsable", "--array=0-3", "--cpus-per-task=3", "--partition=render farm"})
    EXPECT_TRUE(has(c[0], a)) << a;
  EXPECT_TRUE(has(c[0], "--comment=" + folder));
  // Here %A and %a must reach Slurm undoubled, as it replaces them with the array job's id and the
  // task index. The folder holds no percent sign, so it appears unchanged.
  EXPECT_TRUE(has(c[0], "--output=" + folder + "/logs/render_%A_%a.log"));
  EXPECT_EQ(c[0].back(), folder + "/render.sh");
  // Slurm's afterany releases the merge once the listed tasks have ended, whether or not they
  // succeeded. A failed task thus still leads to a merge, which can report the missing piece.
  EXPECT_TRUE(has(c[1], "--dependency=afterany:101_0:101_1:101_2:101_3"));
  const std::vector<std::string> script(c[1].end() - 3, c[1].end());
  EXPECT_EQ(script, (std::vector<std::string>{folder + "/merge.sh", "--frame", "2"}));
  // A line of this file holds the array job's id, then frame:job for the merge that belongs to it.
  EXPECT_EQ(file_bytes(folder + "/slurm_jobs.txt"), "101 2:102\n");
  EXPECT_FALSE(fs::exists(path("INJECTED")));
}

TEST_F(ZelFarmSbatch, EachFrameMergesAfterItsOwnTasksAndRetriesThemAlone) {
  fake_sbatch(false);
  const std::string folder = path("job");
  const CommandResult r = farm({"submit", path("scene.json"), "-o", path("out.png"), "--frames", "1-3", "--tiles",
                                "2x1", "--threads", "2", "--retries", "1", "--job-folder", folder});
  ASSERT_EQ(r.code, 0) << r.output;
  auto dependency = [](const std::vector<std::string> &args) {
    std::vector<std::string> d;
    for (const std::string &a : args)
      if (a.rfind("--dependency=", 0) == 0) d.push_back(a.substr(13));
    return d;
  };
  auto tail = [](const std::vector<std::string> &args) {
    return std::vector<std::string>(args.end() - 3, args.end());
  };
  std::vector<std::vector<std::string>> c = calls();
  ASSERT_EQ(c.size(), 4u);  // the array, then one merge per frame
  EXPECT_TRUE(dependency(c[0]).empty());
  // With two tiles per frame, frame f owns tasks 2(f - 1) and 2(f - 1) + 1. Frame 2 therefore
  // waits for tasks 2 and 3 of job 101 and not for the rest of the array.
  const std::pair<const char *, const char *> merges[] = {
      {"afterany:101_0:101_1", "1"}, {"afterany:101_2:101_3", "2"}, {"afterany:101_4:101_5", "3"}};
  for (size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(dependency(c[f + 1]), std::vector<std::string>{merges[f].first}) << f;
    EXPECT_EQ(tail(c[f + 1]), (std::vector<std::string>{folder + "/merge.sh", "--frame", merges[f].second})) << f;
  }
  EXPECT_EQ(file_bytes(folder + "/slurm_jobs.txt"), "101 1:102 2:103 3:104\n");

  // Frame 2 loses a tile: its merge resubmits that tile alone, with a new
  // merge of frame 2 after it; frame 1 is final meanwhile.
  run_tasks(folder, {0, 1, 2, 4, 5});
  const CommandResult retried = farm({"merge", "--retry", folder, "--frame", "2"});
  // A merge that resubmits missing tiles exits with 0 although it has written no frame; the frame
  // is left to the new merge job.
  ASSERT_EQ(retried.code, 0) << retried.output;
  // Four calls are in the log by now, so the fifth, which resubmits the tile, is answered with 101
  // + 4 = 105, and the merge that follows it gets 106.
  EXPECT_NE(retried.output.find("resubmitted as job 105"), std::string::npos) << retried.output;
  ASSERT_EQ(farm({"merge", "--retry", folder, "--frame", "1"}).code, 0);
  EXPECT_TRUE(fs::exists(path("out_0001.png")));
  EXPECT_FALSE(fs::exists(path("out_0002.png")));
  c = calls();
  ASSERT_EQ(c.size(), 6u);
  // The resubmitted task keeps its index in the whole job, 3, and so renders the same frame and
  // tile as before. The new dependency names it as 105_3.
  EXPECT_NE(std::find(c[4].begin(), c[4].end(), "--array=3"), c[4].end());
  EXPECT_EQ(dependency(c[5]), std::vector<std::string>{"afterany:105_3"});
  EXPECT_EQ(tail(c[5]), (std::vector<std::string>{folder + "/merge.sh", "--frame", "2"}));
  // The retry adds a line and leaves the first one as it was.
  EXPECT_EQ(file_bytes(folder + "/slurm_jobs.txt"), "101 1:102 2:103 3:104\n105 2:106\n");
  // The tile fails again: frame 2's one retry is spent, frame 3's is not.
  const CommandResult failed = farm({"merge", "--retry", folder, "--frame", "2"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.output.find("cannot merge frame 2: 1 of 2 pieces missing after 1 retry"), std::string::npos)
      << failed.output;
  EXPECT_NE(failed.output.find("frame 2 tile 1 (x 32-64, y 0-48)"), std::string::npos) << failed.output;
  // Without its marker a tile counts as missing even though its PNG is still there.
  fs::remove(folder + "/pieces/frame3_tile0.ok");
  EXPECT_EQ(farm({"merge", "--retry", folder, "--frame", "3"}).code, 0);
  // Two more calls than the six before, for frame 3's tile and its merge. The refused retry of
  // frame 2 has therefore submitted nothing.
  EXPECT_EQ(calls().size(), 8u);
  EXPECT_FALSE(fs::exists(path("out_0003.png")));
  // The pieces of frames still to merge stay.
  EXPECT_TRUE(fs::exists(folder + "/pieces/frame3_tile1.png"));
  // Frame 1 has been merged, so its pieces are deleted while those of the other frames remain.
  EXPECT_FALSE(fs::exists(folder + "/pieces/frame1_tile0.png"));
}

TEST_F(ZelFarmSbatch, SubmitThatSbatchRefusesSaysWhyAndLeavesNoFolder) {
  fake_sbatch(true);
  // Without --prepare-only the job goes on to sbatch, whose own error text must appear in the
  // message. The job folder must be gone afterwards, so the same command can be given again.
  const CommandResult r = farm({"submit", path("scene.json"), "-o", path("out.png"), "--job-folder", path("job")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("sbatch refused the job: sbatch: error: no cluster here"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("job")));
}

TEST_F(ZelFarm, SubmitRefusesWhatCannotBeMergedExactly) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
  };
  const std::string nr = std::string(ZEL_SOURCE_DIR) + "/examples/noise_reduction/cornell_noise_reduction.json";
  // These are usage errors with exit code 2. Noise reduction works on neighbouring pixels, which a
  // tile lacks beyond its edges, so that scene cannot be tiled. The farm scene is 64 pixels wide,
  // which is four blocks of 16 and too few for five columns.
  const Case cases[] = {
      {{nr, "-o", path("nr.png"), "--tiles", "2x2"}, "pixel filters"},
      {{path("scene.json"), "-o", path("a.png"), "--tiles", "5x1"}, "too few for 5 tiles"},
      {{path("scene.json"), "-o", path("a.png"), "--tiles", "0x2"}, "expected CxR"},
      {{path("scene.json"), "-o", path("a.hdr")}, "expected a .png or .exr"},
      {{path("scene.json"), "-o", path("a.png"), "-o", path("b.png")}, "one output of each format"},
      {{path("scene.json"), "-o", path("a.png"), "--frames", "4-2"}, "ends before it starts"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> a = {"submit", "--prepare-only", "--job-folder", path("job")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    const CommandResult r = farm(a);
    EXPECT_EQ(r.code, 2) << c.says << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(path("job"))) << c.says;
  }
  // An output that is one of the render's inputs is refused before anything is written.
  const std::string courtyard = std::string(ZEL_SOURCE_DIR) + "/examples/courtyard/";
  // The command line is well formed here, and only the scene shows that the output is also one of
  // its inputs, so the exit code is 1 and not 2.
  const CommandResult input = farm({"submit", "--prepare-only", "--job-folder", path("job"), courtyard + "courtyard.json",
                                    "-o", courtyard + "courtyard.exr"});
  EXPECT_EQ(input.code, 1) << input.output;
  EXPECT_NE(input.output.find("courtyard.exr"), std::string::npos) << input.output;
  EXPECT_FALSE(fs::exists(path("job")));
  // Whole frames of a scene with pixel filters are merged as they are.
  EXPECT_EQ(farm({"submit", "--prepare-only", "--job-folder", path("job"), nr, "-o", path("nr.png")}).code, 0);
}

}  // namespace
