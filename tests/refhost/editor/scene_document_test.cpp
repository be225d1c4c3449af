// Values written back into a scene document: the form kept where it can
// be, entries that may change what later ones address kept, and every
// other key of the file untouched.
#include "refhost/editor/scene_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace refhost {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

TEST(SceneValuesWith, KeepsTheFormAndWhatLaterEntriesDependOn) {
  const struct {
    const char *name;
    const char *values;
    const char *control;
    const char *value;
    // True means a later entry of the same name replaces the earlier one, which is then removed.
    // False keeps the earlier one, because entries between the two depend on it; an object cannot
    // hold a name twice, so it is turned into a list of pairs.
    bool overrides;
    const char *expected;
  } cases[] = {
      {"absent: a list of one", "null", "Specular gain", "0.5", true, R"([["Specular gain",0.5]])"},
      {"object, new name appended", R"({"A":1})", "B", "2", true, R"({"A":1,"B":2})"},
      {"object, number moved to the end", R"({"A":1,"B":2})", "A", "3", true, R"({"B":2,"A":3})"},
      // A pop-up chooses what later entries edit: its old entry stays, so
      // the object becomes pairs.
      {"object, pop-up kept", R"({"Specular layer":"Layer-1","Specular gain":1})", "Specular layer",
       R"("Layer-2")", false,
       R"([["Specular layer","Layer-1"],["Specular gain",1],["Specular layer","Layer-2"]])"},
      {"list, number duplicate dropped", R"([["A",1],["B",2],["A",4]])", "A", "5", true,
       R"([["B",2],["A",5]])"},
      {"list, pop-up appended", R"([["Specular layer","Layer-1"],["Specular gain",1]])",
       "Specular layer", R"("Layer-3")", false,
       R"([["Specular layer","Layer-1"],["Specular gain",1],["Specular layer","Layer-3"]])"},
      {"list, scoped name leaves the unscoped one", R"([["Specular gain",1]])", "Layer-2/Specular gain",
       "0.8", true, R"([["Specular gain",1],["Layer-2/Specular gain",0.8]])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const J got = scene_values_with(J::parse(c.values), c.control, J::parse(c.value), c.overrides);
    // Comparing the text makes the order of entries count, and the order is what decides which
    // layer an unscoped entry edits.
    EXPECT_EQ(got.dump(), J::parse(c.expected).dump());
  }
}

class SceneDocumentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zel_scene_document_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary and closes here, so the returned path can be read at once.
    std::ofstream(path) << text;
    return path;
  }
  fs::path dir_;
};

TEST_F(SceneDocumentFile, AnEditChangesOnlyThatPluginsValues) {
  const J original = J::parse(R"({
    "comment": "kept", "render": {"width": 64, "height": 48, "comment": "also kept"},
    "surfaces": [{"name": "A", "shader": {"server": "ZEL_Vireon", "comment": "c",
                  "values": {"Specular gain": 0.25, "Edge width": [[0, 0.1], [1, 0.3]]}}}],
    "objects": [{"name": "O", "mesh": {"primitive": "sphere", "surface": "A"}}]})");
  const std::string path = write("a.json", original.dump(2));
  SceneDocument doc(path);
  // with_value() builds the edited document and replace() puts it in place. Until then doc is
  // unchanged, so a caller can drop a result it does not want. changed() stays true until save()
  // has run.
  doc.replace(doc.with_value("/surfaces/0/shader", "Specular gain", 0.75, true));
  EXPECT_TRUE(doc.changed());
  doc.save();
  EXPECT_FALSE(doc.changed());

  std::ifstream in(path);
  const J saved = J::parse(in);
  J expected = original;
  // The object form survives. "Specular gain" goes from 0.25 to 0.75 and moves behind "Edge
  // width", whose keys are untouched.
  expected["surfaces"][0]["shader"]["values"] = J::parse(R"({"Edge width": [[0, 0.1], [1, 0.3]], "Specular gain": 0.75})");
  EXPECT_EQ(saved, expected);
  // No temporary file is left beside it.
  size_t files = 0;
  for (const auto &e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(SceneDocumentFile, RefusesPlacesThatAreNoPlugin) {
  SceneDocument doc(write("b.json", R"({"surfaces": [{"name": "A"}], "objects": []})"));
  // In turn: an index past the end of the array, a surface without a shader, text that is no JSON
  // pointer because it lacks the leading slash, and a place that exists but holds a string.
  for (const char *place : {"/surfaces/5/shader", "/surfaces/0/shader", "not a pointer", "/surfaces/0/name"})
    EXPECT_THROW(doc.with_value(place, "X", 1, true), std::runtime_error) << place;
  // A refused edit must not mark the document as changed, or an untouched file would seem to need
  // saving.
  EXPECT_FALSE(doc.changed());
}

}  // namespace
}  // namespace refhost
