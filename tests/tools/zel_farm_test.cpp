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

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "" when the two OpenEXR files hold the same windows, channels (name,
// type and every stored value) and attributes, "renderTime" aside; else
// what differs.
std::string exr_difference(const std::string &a_path, const std::string &b_path) {
  Imf::InputFile a(a_path.c_str()), b(b_path.c_str());
  auto attributes = [](const Imf::Header &h) {
    std::map<std::string, std::string> m;
    for (auto it = h.begin(); it != h.end(); ++it) {
      Imf::StdOSStream s;
      it.attribute().writeValueTo(s, 2);
      if (std::string(it.name()) != "renderTime") m[it.name()] = std::string(it.attribute().typeName()) + s.str();
    }
    return m;
  };
  if (attributes(a.header()) != attributes(b.header())) return "the attributes differ";
  if (!a.header().findTypedAttribute<Imf::FloatAttribute>("renderTime") ||
      !b.header().findTypedAttribute<Imf::FloatAttribute>("renderTime"))
    return "renderTime is missing";
  const Imath::Box2i w = a.header().dataWindow();
  const size_t width = static_cast<size_t>(w.max.x - w.min.x + 1), height = static_cast<size_t>(w.max.y - w.min.y + 1);
  std::vector<std::string> names_a, names_b;
  for (auto c = a.header().channels().begin(); c != a.header().channels().end(); ++c) names_a.push_back(c.name());
  for (auto c = b.header().channels().begin(); c != b.header().channels().end(); ++c) names_b.push_back(c.name());
  if (names_a != names_b) return "the channels differ";
  for (auto c = a.header().channels().begin(); c != a.header().channels().end(); ++c) {
    const size_t px = c.channel().type == Imf::HALF ? 2 : 4;
    std::vector<char> pa(width * height * px), pb(pa.size());
    for (auto [file, plane] : {std::pair{&a, &pa}, std::pair{&b, &pb}}) {
      Imf::FrameBuffer fb;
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

class ZelFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("zel_farm_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(ZEL_SOURCE_DIR) / "tests/farm/farm_scene.json", dir_ / "scene.json");
  }
  void TearDown() override {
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
    EXPECT_EQ(r.code, 0) << r.output;
    return r.output.substr(0, r.output.rfind('\n'));
  }
  // Runs the array tasks `indices` of the folder's render.sh as Slurm does.
  static void run_tasks(const std::string &folder, const std::vector<int> &indices) {
    for (int i : indices) {
      setenv("SLURM_ARRAY_TASK_ID", std::to_string(i).c_str(), 1);
      const CommandResult r = run_command({"bash", folder + "/render.sh"}, true);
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
  const Case cases[] = {
      {64, 2, {0, 32, 64}},  {48, 2, {0, 32, 48}},   {100, 3, {0, 32, 80, 100}}, {16, 1, {0, 16}},
      {17, 2, {0, 16, 17}},  {640, 5, {0, 128, 256, 384, 512, 640}}, {33, 3, {0, 16, 32, 33}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zel_farm::tile_edges(c.size, c.count), c.edges) << c.size << " / " << c.count;
  }
  for (int size = 1; size <= 200; ++size)
    for (int count = 1; count <= (size + 15) / 16; ++count) {
      const std::vector<int> e = zel_farm::tile_edges(size, count);
      ASSERT_EQ(e.size(), static_cast<size_t>(count) + 1);
      EXPECT_EQ(e.front(), 0);
      EXPECT_EQ(e.back(), size);
      for (size_t i = 1; i < e.size(); ++i) {
        EXPECT_LT(e[i - 1], e[i]) << size << " / " << count;
        if (i + 1 < e.size()) {
          EXPECT_EQ(e[i] % 16, 0) << size << " / " << count;
        }
      }
    }
  for (auto [size, count] : {std::pair{16, 2}, {0, 1}, {64, 0}, {40, 4}}) {
    EXPECT_THROW(zel_farm::tile_edges(size, count), std::runtime_error) << size << " / " << count;
  }
}

TEST(ShellQuote, EveryTextComesBackFromBashAsItWas) {
  const std::string texts[] = {"plain",        "it's",         "a b  c",      "$(touch INJECTED)", "`touch INJECTED`",
                               "line\nbreak",  "back\\slash",  "'",           "''\"",              "%A_%a",
                               "*",            "",             "a;b|c&d>e",   "\"$HOME\"",         "-n"};
  for (const std::string &t : texts) {
    const CommandResult r = run_command({"bash", "-c", "printf '%s' " + zel_farm::shell_quote(t)}, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, t);
  }
  // The script passes the folder to the program as one argument, whatever
  // it holds.
  for (const std::string &t : texts) {
    const std::string folder = "/jobs/" + t;
    const CommandResult r = run_command({"bash", "-c", zel_farm::job_script("/bin/echo", "task", folder)}, true);
    EXPECT_EQ(r.output, "task " + folder + "\n");
  }
  EXPECT_EQ(zel_farm::slurm_filename("/a%b/%%/logs/"), "/a%%b/%%%%/logs/");
}

TEST_F(ZelFarm, TiledFrameIsTheFrameRenderedWhole) {
  ASSERT_EQ(render({path("scene.json"), "--frames", "2", "-o", path("whole.png"), "-o", path("whole.exr")}).code, 0);
  const std::string folder =
      prepare({path("scene.json"), "-o", path("tiled.png"), "-o", path("tiled.exr"), "--frames", "2", "--tiles", "2x2"});
  run_tasks(folder, {0, 1, 2, 3});
  const CommandResult m = farm({"merge", folder});
  ASSERT_EQ(m.code, 0) << m.output;
  EXPECT_EQ(file_bytes(path("tiled.png")), file_bytes(path("whole.png")));
  EXPECT_EQ(exr_difference(path("tiled.exr"), path("whole.exr")), "");
  EXPECT_FALSE(fs::exists(folder + "/pieces"));
}

TEST_F(ZelFarm, FramesAreTheRangeRenderedInOneRun) {
  ASSERT_EQ(render({path("scene.json"), "--frames", "1-4", "-o", path("one.png"), "-o", path("one.exr")}).code, 0);
  const std::string folder = prepare({path("scene.json"), "-o", path("farm.png"), "-o", path("farm.exr")});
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

TEST_F(ZelFarm, NamesNeverReachShellText) {
  const std::string odd = "it's \"odd\" $(touch INJECTED) `touch INJECTED` ; touch INJECTED\nline";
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
  run_tasks(folder, {0, 1, 3});
  fs::remove(folder + "/pieces/frame2_tile0.exr");  // rendered, then lost
  const CommandResult m = farm({"merge", folder});
  EXPECT_EQ(m.code, 1);
  EXPECT_NE(m.output.find("cannot merge: 2 of 4 pieces missing"), std::string::npos) << m.output;
  EXPECT_NE(m.output.find("frame 2 tile 0 (x 0-32, y 0-32)"), std::string::npos) << m.output;
  EXPECT_NE(m.output.find("frame 2 tile 2 (x 0-32, y 32-48): " + folder + "/pieces/frame2_tile2.png"),
            std::string::npos)
      << m.output;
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
  std::ofstream(folder + "/pieces/frame2_tile0.png") << "damaged";
  const CommandResult failed = farm({"merge", folder});
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.output.find("frame 2 tile 0 (x 0-32, y 0-48)"), std::string::npos) << failed.output;
  EXPECT_TRUE(fs::exists(path("out_0001.png")));  // merged before frame 2 failed; its pieces are gone
  run_tasks(folder, {2});
  const CommandResult again = farm({"merge", folder});
  EXPECT_EQ(again.code, 0) << again.output;
  EXPECT_TRUE(fs::exists(path("out_0002.png")));
}

TEST_F(ZelFarm, MergeRefusesPiecesThatDoNotFit) {
  struct Case {
    const char *damage, *from, *over, *says;
  };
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
    fs::copy(pieces, kept);
    for (const Case &c : cases) {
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
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (path("bin") + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    ZelFarm::TearDown();
  }
  void fake_sbatch(bool fail) {
    const std::string log = zel_farm::shell_quote(path("sbatch.log"));
    std::ofstream(path("bin/sbatch")) << "#!/bin/bash\n"
                                      << (fail ? "echo 'sbatch: error: no cluster here' >&2; exit 1\n" : "")
                                      << "n=$(( $(grep -c '^--$' " << log << " 2>/dev/null) + 101 ))\n"
                                      << "printf '%s\\n' \"$@\" -- >> " << log << "\n"
                                      << "echo \"$n\"\n";
    fs::permissions(path("bin/sbatch"), fs::perms::owner_all);
  }
  // Each call's arguments.
  std::vector<std::vector<std::string>> calls() const {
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
  EXPECT_EQ(r.output.substr(0, 4), "101\n");
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  auto has = [](const std::vector<std::string> &args, const std::string &a) {
    return std::find(args.begin(), args.end(), a) != args.end();
  };
  for (const char *a : {"--parsable", "--array=0-3", "--cpus-per-task=3", "--partition=render farm"})
    EXPECT_TRUE(has(c[0], a)) << a;
  EXPECT_TRUE(has(c[0], "--comment=" + folder));
  EXPECT_TRUE(has(c[0], "--output=" + folder + "/logs/render_%A_%a.log"));
  EXPECT_EQ(c[0].back(), folder + "/render.sh");
  EXPECT_TRUE(has(c[1], "--dependency=afterany:101"));
  EXPECT_EQ(c[1].back(), folder + "/merge.sh");
  EXPECT_EQ(file_bytes(folder + "/slurm_jobs.txt"), "101 102\n");
  EXPECT_FALSE(fs::exists(path("INJECTED")));
}

TEST_F(ZelFarmSbatch, SubmitThatSbatchRefusesSaysWhyAndLeavesNoFolder) {
  fake_sbatch(true);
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
  const CommandResult input = farm({"submit", "--prepare-only", "--job-folder", path("job"), courtyard + "courtyard.json",
                                    "-o", courtyard + "courtyard.exr"});
  EXPECT_EQ(input.code, 1) << input.output;
  EXPECT_NE(input.output.find("courtyard.exr"), std::string::npos) << input.output;
  EXPECT_FALSE(fs::exists(path("job")));
  // Whole frames of a scene with pixel filters are merged as they are.
  EXPECT_EQ(farm({"submit", "--prepare-only", "--job-folder", path("job"), nr, "-o", path("nr.png")}).code, 0);
}

}  // namespace
