// Command-line edits of a scene's JSON: where each lands, how its value
// reads, and what is refused.
#include "refhost/scene/scene_overrides.h"

#include <gtest/gtest.h>

#include "refhost/scene/scene_file.h"

namespace refhost {
namespace {

using J = nlohmann::ordered_json;

// One small scene serves all the tests, with surfaces in three shapes: a single shader whose
// values are a list of pairs, a list of shaders whose values are an object, and no shader at all.
// Dotted edits walk down the JSON by key, name or index, while edits with a slash reach a shader
// control of a named surface. The two table tests parse a fresh copy for each case, so no edit
// sees the result of another. The last test works on whole texts and several edits.
const char *kScene = R"({
  "render": {"width": 64},
  "lights": [{"name": "Key", "intensity": 1}, {"name": "Fill"}],
  "surfaces": [{"name": "Ball", "shader": {"server": "ZEL_Vireon", "values": [["Specular gain", 0.2]]}},
               {"name": "Cube", "shaders": [{"server": "ZEL_Vireon", "values": {"Specular gain": 0.1}}]},
               {"name": "Plain", "color": [1, 1, 1]}]
})";

TEST(SceneOverrides, EditsLandWhereTheirNamesSay) {
  struct Case {
    std::string edit;
    std::string pointer;  // where the value lands
    J value;
  };
  // In a list of pairs an edit adds a pair: Ball already has "Specular gain" at index 0, and the
  // new value is expected at index 1. Quotes keep "0.5" a string, where a bare 0.7 becomes a
  // number. The name ends at the first '=', so "render.width==3" leaves "=3" as its value.
  const Case cases[] = {
      {"render.width=320", "/render/width", 320},
      {"render.height=240", "/render/height", 240},                 // a new key
      {"render.shadows=false", "/render/shadows", false},
      {"camera.position=[0, 1, -4]", "/camera/position", J::array({0, 1, -4})},  // a new group
      {"lights.Fill.intensity=0.5", "/lights/1/intensity", 0.5},    // by name
      {"lights.0.intensity=2", "/lights/0/intensity", 2},           // by index
      {"surfaces.Plain.color=[0.5, 0.5, 0.5]", "/surfaces/2/color", J::array({0.5, 0.5, 0.5})},
      {"Ball/Specular layer=Layer-2", "/surfaces/0/shader/values/1", J::array({"Specular layer", "Layer-2"})},
      {"Ball/Specular gain=\"0.5\"", "/surfaces/0/shader/values/1", J::array({"Specular gain", "0.5"})},
      {"Cube/Specular gain=0.7", "/surfaces/1/shaders/0/values/Specular gain", 0.7},
      {"render.width==3", "/render/width", "=3"},                   // not JSON: the text
  };
  for (const Case &c : cases) {
    J root = J::parse(kScene);
    scene_apply_override(root, c.edit);
    // at() throws when the pointer leads nowhere, whereas operator[] could create the missing
    // entry and hide that the edit landed elsewhere.
    EXPECT_EQ(root.at(J::json_pointer(c.pointer)), c.value) << c.edit << "\n" << root.dump();
  }
}

TEST(SceneOverrides, RefusedEditsNameThemselvesAndWhatDidNotFit) {
  struct Case {
    std::string edit, says;
  };
  // An index past the end is refused like an unknown name: there are two lights, so "7" finds
  // none.
  const Case cases[] = {
      {"render.width", "expected name=value"},
      {"=3", "expected name=value"},
      {"lights.Rim.intensity=1", "lights has no entry named \"Rim\""},
      {"lights.7.intensity=1", "lights has no entry named \"7\""},
      {"render.width.x=1", "render.width is a value"},
      {"render..width=1", "an empty name"},
      {"Nope/Gain=1", "no surface named \"Nope\""},
      {"Plain/Gain=1", "surface \"Plain\" has no shader"},
      {"/Gain=1", "expected Surface/Control=value"},
  };
  for (const Case &c : cases) {
    J root = J::parse(kScene);
    try {
      scene_apply_override(root, c.edit);
      ADD_FAILURE() << c.edit << " was taken";
    } catch (const SceneError &e) {
      const std::string what = e.what();
      // The message must open with the edit as typed, for example --set "=3": and then the reason.
      EXPECT_EQ(what.rfind("--set \"" + c.edit + "\": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << c.edit << ": " << what;
    }
  }
}

// Without edits, or over text that is not JSON, the text is left for the
// scene reader (which says where it is broken).
TEST(SceneOverrides, TextPassesThroughUnlessEdited) {
  EXPECT_EQ(scene_text_with_overrides("{\"render\": }", {"render.width=3"}), "{\"render\": }");
  EXPECT_EQ(scene_text_with_overrides(kScene, {}), kScene);
  // Both edits hit the same key and are applied in the order given, so width goes from 64 to 3 to
  // 4.
  const J edited = J::parse(scene_text_with_overrides(kScene, {"render.width=3", "render.width=4"}));
  EXPECT_EQ(edited["render"]["width"], 4);
}

}  // namespace
}  // namespace refhost
