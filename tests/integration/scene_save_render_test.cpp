// End to end: the Cornell box scenes with "ZEL_Vireon" surfaces (one with a
// noise-reduction filter) and a scene with an extra-light object, saved with
// every instance's own data in both encodings and loaded back. A loaded
// scene renders bit-identically to the original, saves again to the same
// file, and damaged data is a clear scene error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "refhost/plugins/plugin_host_save.h"
#include "refhost/render/render_session.h"
#include "refhost/scene/scene_file.h"
#include "tests/support/file_text.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

// Fixture that gives each test its own directory of small scenes. The two helpers each open a new
// session from a file, so nothing but the file's contents passes from a save to the render or save
// that follows it.
class SceneSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one process
    // reuse the same path, so TearDown must empty it: copy_file below throws when its target
    // already exists.
    dir_ = fs::temp_directory_path() / ("zel_scene_save_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::path ex = fs::path(ZEL_SOURCE_DIR) / "examples" / "cornell_box";
    for (const char *f : {"cornell_box.obj", "cornell_box.mtl"}) fs::copy_file(ex / f, dir_ / f);
    // The examples at a test's size, all beside their OBJ.
    const fs::path examples = fs::path(ZEL_SOURCE_DIR) / "examples";
    for (const fs::path &f : {examples / "cornell_box" / "cornell_box.json",
                              examples / "cornell_box" / "cornell_vireon.json",
                              examples / "noise_reduction" / "cornell_noise_reduction.json"}) {
      J scene = J::parse(file_text(f));
      scene["render"]["width"] = 64;
      scene["render"]["height"] = 64;
      scene["render"]["samples"] = 1;
      // The scenes come from two example directories but are written into one, so a bare file name
      // finds the OBJ copied above. Objects whose mesh names no OBJ keep their mesh as it is.
      for (J &o : scene["objects"])
        if (o["mesh"].contains("obj")) o["mesh"]["obj"] = "cornell_box.obj";
      std::ofstream(dir_ / f.filename()) << scene.dump(2);
    }
    // Vireon walls lit by an extra-light object's vertices.
    std::ofstream(dir_ / "sorvik.json") << R"({
      "render": {"width": 64, "height": 64, "samples": 1, "recursion_limit": 4},
      "camera": {"position": [0, 0, 0], "hfov": 30},
      "ambient": {"intensity": 0},
      "surfaces": [{"name": "Wall", "color": [0.9, 0.8, 0.7], "diffuse": 1,
                    "shader": {"server": "ZEL_Vireon", "values": []}},
                   {"name": "Nothing", "color": [0, 0, 0]}],
      "objects": [{"name": "Wall", "position": [0, 0, 6.1],
                   "mesh": {"primitive": "box", "size": [20, 20, 0.2], "segments": [1, 1, 1],
                            "surface": "Wall"}},
                  {"name": "Bulbs",
                   "mesh": {"points": [[-0.5, 0, 5], [0, 0.4, 5], [0.5, 0, 5]],
                            "polygons": [[0, 1, 2]], "surface": "Nothing"}}],
      "custom_objects": [{"server": "ZEL_Sorvik", "object": "Bulbs",
                          "values": [["Object light/Light intensity", 0],
                                     ["Vertex light/Light intensity", 0.7],
                                     ["Vertex light/Shadow", false]]}]
    })";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Renders frame 1 on four threads and copies the buffers out in the callback, so they outlive
  // the session. The bitwise comparison of two such renders relies on the result not depending on
  // how the threads are scheduled.
  static RenderBuffers render(const fs::path &scene) {
    RenderSession session(scene.string(), ZEL_MODULE_PATH);
    RenderJob job = session.job(session.options(4, 0), 1, 1);
    RenderBuffers out;
    job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
    render_run(job);
    return out;
  }

  // Loads `from` with the module, so that the plug-in instances exist, and writes them out without
  // rendering anything.
  static void save(const fs::path &from, const fs::path &to, PluginDataEncoding encoding) {
    RenderSession session(from.string(), ZEL_MODULE_PATH);
    plugin_host_save_scene(session.plugins(), session.scene(), to.string(), encoding);
  }

  fs::path dir_;
};

// `name` serves twice: it goes into the output file names, and it must equal the "encoding" string
// that the saved file carries for `encoding`.
struct Case {
  const char *scene;
  PluginDataEncoding encoding;
  const char *name;
};

const Case kCases[] = {
    {"cornell_box.json", PluginDataEncoding::Text, "text"},
    {"cornell_box.json", PluginDataEncoding::Binary, "binary"},
    {"cornell_vireon.json", PluginDataEncoding::Text, "text"},
    {"cornell_vireon.json", PluginDataEncoding::Binary, "binary"},
    {"cornell_noise_reduction.json", PluginDataEncoding::Text, "text"},
    {"cornell_noise_reduction.json", PluginDataEncoding::Binary, "binary"},
    {"sorvik.json", PluginDataEncoding::Text, "text"},
    {"sorvik.json", PluginDataEncoding::Binary, "binary"},
};

TEST_F(SceneSave, LoadedScenesRenderBitIdenticallyAndSaveAgainTheSame) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.scene) + " " + c.name);
    const fs::path original = dir_ / c.scene;
    // Encoding and scene both go into the name, as in saved_text_sorvik.json, so no case
    // overwrites another's file, and the saved scene still lies beside the OBJ.
    const fs::path saved = dir_ / (std::string("saved_") + c.name + "_" + c.scene);
    const fs::path again = dir_ / (std::string("again_") + c.name + "_" + c.scene);
    save(original, saved, c.encoding);

    // Every plug-in entry now carries its data in place of panel values.
    J json = J::parse(file_text(saved));
    int with_data = 0;
    // `p` is const, and reading a missing key of a const JSON object is undefined, so the encoding
    // is looked at only once "data" is known to be there.
    auto check = [&](const J &p) {
      EXPECT_TRUE(p.contains("data")) << p.dump();
      EXPECT_FALSE(p.contains("values")) << p.dump();
      if (p.contains("data")) {
        EXPECT_EQ(p["data"]["encoding"], c.name);
      }
      // Counts each entry visited, whether or not it passed. The count must end above zero, or a
      // file that lost all its plug-in entries would pass unnoticed.
      ++with_data;
    };
    // The saved file lists a surface's shaders in an array, "shaders", where the hand-written
    // scenes may use a single "shader". A surface without any is passed over.
    for (const J &s : json["surfaces"])
      if (s.contains("shaders"))
        for (const J &p : s["shaders"]) check(p);
    for (const J &p : json["custom_objects"]) check(p);
    for (const J &p : json["filters"]) check(p);
    EXPECT_GT(with_data, 0);

    RenderBuffers a = render(original), b = render(saved);
    // The loops below read 64 x 64 values from a plane, so a picture of the wrong size ends the
    // test here.
    ASSERT_EQ(a.width(), 64);
    ASSERT_EQ(b.width(), 64);
    ASSERT_EQ(b.height(), 64);
    float brightest = 0.0f;  // a lit scene, not two black pictures
    for (int i = 0; i < 64 * 64; ++i) brightest = std::max(brightest, a.plane(0)[i]);
    EXPECT_GT(brightest, 0.05f);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
    for (int plane = 0; plane < kBufferPlanes; ++plane)
      EXPECT_EQ(std::memcmp(a.plane(plane), b.plane(plane), sizeof(float) * 64 * 64), 0)
          << "plane " << plane;

    // Saving what was loaded must reproduce the file character for character, which also catches
    // state that is lost or reordered without changing the picture.
    save(saved, again, c.encoding);
    EXPECT_EQ(file_text(saved), file_text(again));
  }
}

// The saved text scene with its first shader's data changed by `edit`.
std::string damaged(const std::string &saved, const std::function<void(J &data)> &edit,
                    std::string &place) {
  J json = J::parse(saved);
  J &surfaces = json["surfaces"];
  for (size_t k = 0; k < surfaces.size(); ++k)
    if (surfaces[k].contains("shaders")) {
      // `surfaces` refers into `json`, so the edit changes the document that is dumped below.
      edit(surfaces[k]["shaders"][0]["data"]);
      // With the first shader on the second surface, k is 1 and the place is
      // "/surfaces/1/shaders/0/data".
      place = "/surfaces/" + std::to_string(k) + "/shaders/0/data";
      break;
    }
  return json.dump(2);
}

// Each case spoils one saved shader entry and expects loading to throw a SceneError that names the
// file, the JSON path of the spoilt value and the kind of damage.
TEST_F(SceneSave, DamagedDataIsASceneErrorAtItsPlace) {
  const fs::path text = dir_ / "saved_text.json", binary = dir_ / "saved_binary.json";
  save(dir_ / "cornell_vireon.json", text, PluginDataEncoding::Text);
  save(dir_ / "cornell_vireon.json", binary, PluginDataEncoding::Binary);
  const std::string text_json = file_text(text), binary_json = file_text(binary);

  // `binary` picks the saved file to spoil, and `place_suffix` is added to the path that damaged()
  // reports.
  struct Damage {
    const char *name;
    bool binary;
    std::function<void(J &)> edit;
    const char *place_suffix;
    const char *expect;
  };
  // The expected texts tell the stages apart: state that cannot be decoded, decoded state that the
  // plug-in refuses, and fields of the wrong kind.
  const Damage cases[] = {
      {"text cut off", false,
       [](J &d) {
         std::string s = d["state"];
         d["state"] = s.substr(0, s.size() / 2);
       },
       "/state", "text state of \"ZEL_Vireon\" is damaged"},
      {"text garbage", false, [](J &d) { d["state"] = "ZELT 1\nI5 3\nend\n"; }, "/state",
       "is damaged"},
      {"base64 stray character", true,
       [](J &d) {
         std::string s = d["state"];
         // The length stays the same, so only the character itself, which is outside the base64
         // alphabet, can give the damage away.
         s[5] = '*';
         d["state"] = s;
       },
       "/state", "not valid base64"},
      {"base64 cut off", true,
       [](J &d) {
         std::string s = d["state"];
         // Padded base64 has a length that is a multiple of four. Taking off three leaves one
         // character over: 400 becomes 397, or 99 groups and 1.
         d["state"] = s.substr(0, s.size() - 3);
       },
       "/state", "not valid base64"},
      {"binary cut off", true,
       [](J &d) {
         std::string s = d["state"];
         // Rounds to whole groups of four, so the text stays valid base64 and the error has to
         // come from the shortened binary data: 1004 characters become 125 * 4 = 500, where a
         // plain half would be 502.
         d["state"] = s.substr(0, (s.size() / 8) * 4);
       },
       "/state", "binary state of \"ZEL_Vireon\" is damaged"},
      {"unknown version", false, [](J &d) { d["state"] = "ZELT 1\nI4 999\nend\n"; }, "/state",
       "\"ZEL_Vireon\" could not load its data for surface"},
      {"data ends early", false, [](J &d) { d["state"] = "ZELT 1\nI4 130\nI4 11\nend\n"; },
       "/state", "could not load its data"},
      {"unknown encoding", false, [](J &d) { d["encoding"] = "zip"; }, "/encoding",
       "expected one of \"text\", \"binary\""},
      {"state not a string", false, [](J &d) { d["state"] = 12; }, "/state",
       "expected a string"},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    std::string place;
    const fs::path bad = dir_ / "bad.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // session opens it. The same statement fills `place` for the checks below.
    std::ofstream(bad) << damaged(c.binary ? binary_json : text_json, c.edit, place);
    try {
      RenderSession session(bad.string(), ZEL_MODULE_PATH);
      // Reached only when the constructor did not throw. The failure is recorded and the remaining
      // cases still run.
      ADD_FAILURE() << "loaded without an error";
    } catch (const SceneError &e) {
      std::string what = e.what();
      EXPECT_NE(what.find("bad.json"), std::string::npos) << what;
      EXPECT_NE(what.find(place + c.place_suffix), std::string::npos) << what;
      EXPECT_NE(what.find(c.expect), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace refhost
