// JSON scene files: what a good file gives, that saving round-trips, and
// that every bad file names the file, the place and what was expected.
#include "refhost/scene/scene_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/object_info.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;
// Scene files give angles in degrees and the model holds radians, so expected angles are
// multiplied by this.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

class SceneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the running test's name, so tests of this fixture do not share files.
    dir_ = fs::path(::testing::TempDir()) /
           ("scene_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, so a test cannot pass on an old file.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "meshes");
    // Two triangles sharing an edge, one in material "paint" and one in "chrome", with a UV for
    // each vertex. The error cases below quote these two names in this order.
    write("meshes/tri.obj",
          "mtllib tri.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
          "usemtl paint\nf 1/1 2/2 3/3\nusemtl chrome\nf 2/2 4/4 3/3\n");
    write("meshes/tri.mtl", "newmtl paint\nKd 0.5 0.25 1\nnewmtl chrome\nKd 1 1 1\n");
    // Fails on its first line, which lets the scene tests check that an OBJ error is passed on
    // with its own file name and line.
    write("bad.obj", "v 0 0 x\n");
    write("sky.hdr", "not really an image; the loader only needs the file to exist");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The folder in the name must already exist, as "meshes" does from SetUp, because opening a
  // stream does not create one.
  void write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string path(const std::string &name = "scene.json") const { return (dir_ / name).string(); }
  // Parses text under the name scene.json without writing that file. The path serves to resolve
  // relative names and to begin messages. Warnings are dropped when no list is given.
  Scene parse(const std::string &text, std::vector<std::string> *warnings = nullptr) {
    SceneLoadOptions opt;
    opt.warn = [warnings](const std::string &w) {
      if (warnings) warnings->push_back(w);
    };
    return scene_parse(text, path(), opt);
  }

  fs::path dir_;
};

// The names refer across sections, and some point forward: the light's parent "Ball" comes later
// in the text, so names can be resolved only after everything is read. "Glass" is used by two
// objects, the "paint" entry is limited to one, and the first polygon of "Tri" names no surface at
// all.
const char *kGoodScene = R"({
  "comment": "a scene with one of everything",
  "render": {"width": 320, "height": 200, "samples": 4, "frames": [1, 10], "fps": 25,
             "shadows": false, "recursion_limit": 5, "threads": 4},
  "cameras": [{"name": "Cam", "position": [0, 1, -4], "rotation": [0, 10, 0], "hfov": 60},
              {"name": "Side", "zoom": 2}],
  "render_camera": "Side",
  "ambient": {"color": [1, 0.5, 0.25], "intensity": 0.2},
  "backdrop": {"color": [0.1, 0.2, 0.3], "environment": "sky.hdr", "heading": 90},
  "images": [{"name": "sky", "path": "sky.hdr"}],
  "lights": [{"name": "Key", "type": "spot", "position": [1, 2, 3], "rotation": [45, 30, 0],
              "color": [1, 0.9, 0.8], "intensity": [[0, 1], [1, 2, "stepped"], [2, 0.5]],
              "falloff": "inverse_square", "range": 4, "cone_angle": 20, "cone_edge": 5,
              "shadows": false, "affect_specular": false, "parent": "Ball"}],
  "surfaces": [
    {"name": "Glass", "transparency": 0.9, "refraction_index": 1.5, "sidedness": "both",
     "smoothing_angle": 30, "reflection_options": 2, "reflection_image": "sky",
     "reflection_seam_angle": 45,
     "shader": {"server": "ZEL_Vireon", "values": [["Specular layer", "Layer-2"],
                                                     ["Specular gain", 0.5]]}},
    {"name": "paint", "object": "Mesh", "color": [1, 0, 0]},
    {"name": "Floor", "diffuse": 0.7}],
  "objects": [
    {"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [8, 4]},
     "surface": "Glass", "position": [0, 0.5, 0], "shadows": {"self": false},
     "particles": [{"position": [[0, 0, 0], [1, 1, 1]], "age": [0.5, 1.5]}]},
    {"name": "Mesh", "mesh": {"obj": "meshes/tri.obj", "units": "cm",
                               "materials": {"chrome": "Glass"}},
     "parent": "Ball", "scale": [2, 2, 2]},
    {"name": "Ground", "mesh": {"primitive": "plane", "size": [10, 10], "segments": [2, 2],
                                "surface": "Floor", "uv_name": "ground_uv"}},
    {"name": "Tri", "mesh": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
                              "polygons": [[0, 1, 2], {"points": [1, 3, 2], "surface": "Floor"}],
                              "vmaps": [{"type": "WGHT", "name": "w", "values": [1, 0.5, null, 0]}]}}],
  "custom_objects": [{"server": "ZEL_Sorvik", "object": "Ball", "values": {"Enable": true}}],
  "filters": [{"server": "ZEL_NoiseReduction"}, {"server": "ZEL_BufferRecover"}]
})";

TEST_F(SceneFileTest, GoodSceneGivesTheModel) {
  Scene s = parse(kGoodScene);
  EXPECT_EQ(s.render.width, 320);
  EXPECT_EQ(s.render.frame_end, 10);
  EXPECT_FALSE(s.render.shadows);
  // The file does not mention reflection, so this checks that an absent key keeps its default.
  EXPECT_TRUE(s.render.reflection);
  EXPECT_EQ(s.render.threads, 4);
  ASSERT_EQ(s.cameras.size(), 2u);
  EXPECT_NEAR(s.cameras[0].hfov, 60 * kDeg, 1e-12);
  EXPECT_NEAR(s.cameras[0].item.rotation[1].value, 10 * kDeg, 1e-12);
  // The render camera is held as an item id, not as an index into the camera list.
  EXPECT_EQ(s.render_camera, s.cameras[1].item.id);
  EXPECT_NEAR(s.backdrop.environment_heading, 90 * kDeg, 1e-12);
  ASSERT_EQ(s.images.size(), 1u);  // the environment names the listed image
  // The environment and the listed image have the same path, so they share one entry, held here as
  // index 0.
  EXPECT_EQ(s.backdrop.environment, 0);
  // Relative image paths are joined to the scene's folder when the file is read.
  EXPECT_EQ(s.images[0].path, (dir_ / "sky.hdr").lexically_normal().string());

  ASSERT_EQ(s.lights.size(), 1u);
  const Light &l = s.lights[0];
  EXPECT_EQ(l.type, LightType::Spot);
  EXPECT_EQ(l.falloff, Falloff::InvDist2);
  EXPECT_NEAR(track_at(l.cone_angle, 0), 20 * kDeg, 1e-12);
  // The stepped key at time 1 holds its value of 2 until the key at time 2, so 1.5 still gives 2.
  EXPECT_DOUBLE_EQ(track_at(l.intensity, 1.5), 2.0);  // stepped
  // Between the keys (0, 1) and (1, 2) the value is linear, giving 1.5 halfway. The "stepped" mark
  // on the later key acts on the span after it, not on this one.
  EXPECT_DOUBLE_EQ(track_at(l.intensity, 0.5), 1.5);
  EXPECT_FALSE(l.shadows);
  EXPECT_FALSE(l.affect_specular);
  // Parents are stored as ids, and this one belongs to an object that stands after the light in
  // the file.
  EXPECT_EQ(l.item.parent, s.objects[0].item.id);

  // Surfaces: one per object and name, in object order.
  std::vector<std::pair<std::string, std::string>> owners;
  // Pairs each surface with its owner's name, since the surface name alone is not unique in the
  // list.
  for (const Surface &sf : s.surfaces)
    owners.push_back({sf.name, scene_item(s, sf.object)->name});
  // "Glass" appears twice because Ball and Mesh each get their own copy, the second one through
  // the mapping of "chrome". "Default" stands for the polygon of Tri that names no surface, and
  // "Floor" likewise appears once for each object using it.
  EXPECT_EQ(owners, (std::vector<std::pair<std::string, std::string>>{
                        {"Glass", "Ball"}, {"paint", "Mesh"}, {"Glass", "Mesh"},
                        {"Floor", "Ground"}, {"Default", "Tri"}, {"Floor", "Tri"}}));
  const Surface &glass = s.surfaces[0];
  // "both" is stored as 3.
  EXPECT_EQ(glass.sidedness, 3);
  EXPECT_NEAR(glass.smoothing_angle, 30 * kDeg, 1e-12);
  EXPECT_EQ(glass.reflection_image, 0);
  EXPECT_NEAR(glass.reflection_seam_angle, 45 * kDeg, 1e-12);
  ASSERT_EQ(glass.shaders.size(), 1u);
  EXPECT_EQ(glass.shaders[0].server, "ZEL_Vireon");
  ASSERT_EQ(glass.shaders[0].values.size(), 2u);
  EXPECT_EQ(glass.shaders[0].values[0].control, "Specular layer");
  EXPECT_EQ(glass.shaders[0].values[1].value, 0.5);
  // The place is a JSON pointer to the entry in the scene text. The values were given as a list
  // here, so it ends in an index.
  EXPECT_EQ(glass.shaders[0].values[1].place, "/surfaces/0/shader/values/1");
  // Each surface has its own shader entry (one instance per surface later).
  EXPECT_EQ(s.surfaces[2].shaders.size(), 1u);
  EXPECT_EQ(s.surfaces[1].color, (Vec3{1, 0, 0}));  // the object's own entry
  EXPECT_EQ(s.surfaces[4].color, (Vec3{0.8, 0.8, 0.8}));  // host default

  const Object &ball = s.objects[0], &mesh = s.objects[1], &tri = s.objects[3];
  // Turning "self" off leaves casting and receiving on, so the two options the file does not name
  // keep their defaults.
  EXPECT_EQ(ball.shadow_opts, HOST_OSHAD_CAST | HOST_OSHAD_RECEIVE);
  ASSERT_EQ(ball.particles.size(), 1u);
  EXPECT_FLOAT_EQ(ball.particles[0].age[1], 1.5f);
  // The file gives no velocities, yet the array is filled to one entry for each of the two
  // particles.
  EXPECT_EQ(ball.particles[0].velocity.size(), 2u);
  EXPECT_FLOAT_EQ(mesh.mesh.points[1][0], 0.01f);  // centimetres
  // Polygon surfaces index the scene-wide list checked above: "paint" of Mesh is 1 and its
  // "chrome", mapped to "Glass", is 2.
  EXPECT_EQ(mesh.mesh.polygons[0].surface, 1u);
  EXPECT_EQ(mesh.mesh.polygons[1].surface, 2u);
  EXPECT_NE(mesh_find_vmap(mesh.mesh, HOST_VMAP_TXUV, "uv"), nullptr);
  // The map has the name given by "uv_name" in place of the usual "uv".
  EXPECT_NE(mesh_find_vmap(s.objects[2].mesh, HOST_VMAP_TXUV, "ground_uv"), nullptr);
  EXPECT_EQ(tri.mesh.polygons[1].surface, 5u);
  const VMap *w = mesh_find_vmap(tri.mesh, HOST_VMAP_WGHT, "w");
  ASSERT_NE(w, nullptr);
  float v;
  // The null in the values list means that the point is not in the map, which differs from a
  // weight of 0.
  EXPECT_FALSE(vmap_point_value(*w, 2, &v));
  ASSERT_TRUE(vmap_point_value(*w, 1, &v));
  EXPECT_FLOAT_EQ(v, 0.5f);
  // The child of Ball: world placement follows it.
  EXPECT_NEAR(item_transform(s, mesh.item.id, 0).position[1], 0.5, 1e-12);

  ASSERT_EQ(s.custom_objects.size(), 1u);
  EXPECT_EQ(s.custom_objects[0].object, ball.item.id);
  EXPECT_EQ(s.custom_objects[0].plugin.values[0].control, "Enable");
  // These values came as an object, so the place ends in the control's name where the list form
  // has an index.
  EXPECT_EQ(s.custom_objects[0].plugin.values[0].place, "/custom_objects/0/values/Enable");
  ASSERT_EQ(s.filters.size(), 2u);
  // Filters keep the order of the file.
  EXPECT_EQ(s.filters[1].server, "ZEL_BufferRecover");
}

TEST_F(SceneFileTest, SavedSceneReadsBackTheSame) {
  Scene a = parse(kGoodScene);
  scene_save(a, path("saved.json"));
  Scene b = scene_load(path("saved.json"));
  // Saving the reread scene gives the same text: nothing was lost or moved.
  nlohmann::ordered_json ja = scene_to_json(a, dir_.string());
  // Both scenes are turned back into JSON against the same folder, so any difference comes from
  // the saving and reading and not from the paths.
  nlohmann::ordered_json jb = scene_to_json(b, dir_.string());
  // Comparing the printed text also catches a change of order, because ordered_json keeps keys as
  // they were inserted.
  EXPECT_EQ(ja.dump(1), jb.dump(1));
  // Paths are written relative to the file's folder.
  EXPECT_EQ(ja["objects"][1]["mesh"]["obj"], "meshes/tri.obj");
  // The model holds a full path for the image, so saving has to make it relative again.
  EXPECT_EQ(ja["images"][0]["path"], "sky.hdr");
  // And the model agrees where it matters.
  ASSERT_EQ(b.surfaces.size(), a.surfaces.size());
  for (size_t i = 0; i < a.surfaces.size(); ++i) {
    EXPECT_EQ(b.surfaces[i].name, a.surfaces[i].name);
    // Ids are handed out afresh on loading. They agree here because both scenes hold the same
    // items in the same order.
    EXPECT_EQ(b.surfaces[i].object, a.surfaces[i].object);
    // The angle goes from radians to degrees and back, which can cost the last digits, so it is
    // compared with a tolerance.
    EXPECT_NEAR(b.surfaces[i].smoothing_angle, a.surfaces[i].smoothing_angle, 1e-12);
    EXPECT_EQ(b.surfaces[i].shaders.size(), a.surfaces[i].shaders.size());
  }
  // Points are compared exactly: their float values must survive being written as text.
  EXPECT_EQ(b.objects[3].mesh.points, a.objects[3].mesh.points);
  EXPECT_EQ(b.lights[0].intensity.keys.size(), 3u);
  // Keys keep their own interpolation, so the mark must come back on the middle key of the three.
  EXPECT_TRUE(b.lights[0].intensity.keys[1].stepped);
  EXPECT_EQ(b.render_camera, a.render_camera);
  // A control value is kept as JSON, so true comes back as a boolean and not as a number or a
  // string.
  EXPECT_EQ(b.custom_objects[0].plugin.values[0].value, true);
}

TEST_F(SceneFileTest, AreaAndLinearLightsKeepTheirSizeThroughASave) {
  // One light with two dimensions, one with a single length and one with none, so each set of size
  // keys is written at least once and left out at least once.
  Scene a = parse(R"({"lights": [
      {"name": "Panel", "type": "area", "width": 0.5, "height": 0.25, "samples": 9},
      {"name": "Tube", "type": "linear", "length": 1.5},
      {"name": "Bulb", "type": "point"}]})");
  scene_save(a, path("saved.json"));
  Scene b = scene_load(path("saved.json"));
  ASSERT_EQ(b.lights.size(), 3u);
  EXPECT_EQ(b.lights[0].type, LightType::Area);
  EXPECT_EQ(b.lights[0].width, 0.5);
  EXPECT_EQ(b.lights[0].height, 0.25);
  EXPECT_EQ(b.lights[0].samples, 9);
  EXPECT_EQ(b.lights[1].type, LightType::Linear);
  EXPECT_EQ(b.lights[1].length, 1.5);
  // The tube gives no sample count. Comparing with a fresh Light keeps the test right if the
  // default changes.
  EXPECT_EQ(b.lights[1].samples, Light{}.samples);
  // A light without a size is saved without the keys it would refuse.
  nlohmann::ordered_json j = scene_to_json(b, dir_.string());
  EXPECT_FALSE(j["lights"][2].contains("width"));
  EXPECT_FALSE(j["lights"][2].contains("samples"));
  EXPECT_FALSE(j["lights"][0].contains("length"));
}

TEST_F(SceneFileTest, PluginDataIsReadAndSavedBackAsItCame) {
  // The shader has data and no values, while the custom object has both, which covers the two ways
  // a plug-in's state may be given.
  Scene a = parse(R"({
    "surfaces": [{"name": "Default",
                  "shader": {"server": "ZEL_Vireon",
                             "data": {"encoding": "text", "state": "ZELT 1\nI4 130\nend\n"}}}],
    "objects": [{"name": "P", "mesh": {"primitive": "plane"}}],
    "custom_objects": [{"server": "ZEL_Sorvik", "object": "P",
                        "data": {"encoding": "binary", "state": "WkVMQgEAAAAA"},
                        "values": [["Enable", true]]}]})");
  const PluginData &d = a.surfaces[0].shaders[0].data;
  EXPECT_TRUE(d.present);
  EXPECT_EQ(d.encoding, PluginDataEncoding::Text);
  // The state is held as the decoded JSON string, with real line ends. For the binary encoding it
  // is likewise handed through as text.
  EXPECT_EQ(d.state, "ZELT 1\nI4 130\nend\n");
  // The data has a place of its own, beside those of the control values.
  EXPECT_EQ(d.place, "/surfaces/0/shader/data");
  EXPECT_TRUE(a.surfaces[0].shaders[0].values.empty());
  EXPECT_EQ(a.custom_objects[0].plugin.data.encoding, PluginDataEncoding::Binary);
  scene_save(a, path("saved.json"));
  // Goes through the file and back to JSON, so what is checked was both written and read again.
  nlohmann::ordered_json j = scene_to_json(scene_load(path("saved.json")), dir_.string());
  // A single "shader" object is accepted on reading, while saving writes a "shaders" list.
  const auto &shader = j["surfaces"][0]["shaders"][0];
  EXPECT_EQ(shader["data"]["state"], "ZELT 1\nI4 130\nend\n");
  EXPECT_FALSE(shader.contains("values"));  // data alone: no empty values beside it
  const auto &co = j["custom_objects"][0];
  EXPECT_EQ(co["data"]["encoding"], "binary");
  // Values are saved as [control, value] pairs, here the first part of the first pair.
  EXPECT_EQ(co["values"][0][0], "Enable");
}

TEST_F(SceneFileTest, SceneBuiltByCodeSavesItsMeshInline) {
  // This scene has no source file or primitive to refer back to, so its points and polygons must
  // be written out in full.
  Scene s;
  Object o;
  o.item.name = "Quad";
  o.mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The fields are the four corner indices, the number of corners in use and the surface index.
  o.mesh.polygons = {Polygon{{0, 1, 2, 3}, 4, 0}};
  // The list takes a copy, so the id given later must be read from s.objects and not from o.
  s.objects.push_back(o);
  Surface sf;
  sf.name = "Paint";
  sf.color = {0.25, 0.5, 1};
  s.surfaces.push_back(sf);
  s.cameras.push_back(Camera{});
  // Must run after the items are added and before the next lines, which link the surface to its
  // object and choose the render camera by id.
  scene_assign_ids(s);
  s.surfaces[0].object = s.objects[0].item.id;
  s.render_camera = s.cameras[0].item.id;
  scene_save(s, path("built.json"));
  Scene b = scene_load(path("built.json"));
  ASSERT_EQ(b.objects.size(), 1u);
  // Exact equality, since the saved numbers must give back the same floats.
  EXPECT_EQ(b.objects[0].mesh.points, s.objects[0].mesh.points);
  EXPECT_EQ(b.objects[0].mesh.polygons[0].count, 4);
  ASSERT_EQ(b.surfaces.size(), 1u);
  EXPECT_EQ(b.surfaces[0].color, sf.color);
}

TEST_F(SceneFileTest, BadScenesNameFilePlaceAndExpectation) {
  // A surface that no object uses is itself an error, as the "Glass" case shows. The surface cases
  // therefore add this plane, whose surface is "Default", so that the error under test is the one
  // reported.
  const std::string plane = R"({"name": "P", "mesh": {"primitive": "plane"}})";
  // Each case has one mistake and the start of the message it must give: a JSON pointer to the
  // place, then what was expected and often what was found. List places count from 0, so
  // "/render/frames/1" is the second frame number. Syntax errors have no such place and give a
  // line and column: in the first of the last two cases, column 24 is the brace after the stray
  // comma.
  struct Case {
    std::string text, expect;  // expect follows "<file>: "
  } cases[] = {
      {R"({"lights": [{"type": "area2"}]})",
       R"(/lights/0/type: expected one of "distant", "point", "spot", "linear", "area", got "area2")"},
      {R"({"lights": [{"type": "point", "width": 2}]})",
       R"(/lights/0/width: "width" does not apply to this type of light)"},
      {R"({"lights": [{"type": "area", "length": 2}]})",
       R"(/lights/0/length: "length" does not apply to this type of light)"},
      {R"({"lights": [{"type": "spot", "samples": 4}]})",
       R"(/lights/0/samples: "samples" does not apply to this type of light)"},
      {R"({"lights": [{"type": "area", "height": 0}]})", "/lights/0/height: expected a number above 0, got 0"},
      {R"({"lights": [{"type": "linear", "samples": 0}]})",
       "/lights/0/samples: expected a whole number from 1 to 1024, got 0"},
      {"[1, 2]", "/: expected a JSON object, got an array of 2"},
      {R"({"render": {"width": 0}})", "/render/width: expected a whole number from 1 to 16384, got 0"},
      {R"({"render": {"threads": 257}})", "/render/threads: expected a whole number from 0 to 256, got 257"},
      {R"({"render": {"samples": 2.5}})", "/render/samples: expected a whole number, got 2.5"},
      {R"({"render": {"widht": 5}})", R"(/render/widht: unknown key; expected one of "width", )"},
      {R"({"render": {"frames": [5, 2]}})", "/render/frames/1: expected the last frame at or after the first"},
      {R"({"objects": [{"name": "a"}]})", R"(/objects/0: expected a "mesh")"},
      {R"({"objects": [{"mesh": {"primitive": "cone"}}]})",
       R"(/objects/0/mesh/primitive: expected one of "plane", "box", "sphere", got "cone")"},
      {R"({"objects": [{"mesh": {"primitive": "sphere", "segments": [2, 4]}}]})",
       "/objects/0/mesh/segments/0: expected a whole number from 3 to 4096, got 2"},
      {R"({"objects": [{"mesh": {"primitive": "box", "segments": [1, 1]}}]})",
       "/objects/0/mesh/segments: expected an array of 3 entries, got an array of 2"},
      {R"({"objects": [{"mesh": {"primitive": "box", "radius": 1}}]})",
       R"(/objects/0/mesh/radius: unknown key)"},
      {R"({"objects": [{"mesh": {"primitive": "plane", "size": [1, -2]}}]})",
       "/objects/0/mesh/size/1: expected a number above 0, got -2"},
      {R"({"objects": [{"mesh": {"teapot": true}}]})",
       R"(/objects/0/mesh: expected a mesh with "primitive", "obj", "file" or "points")"},
      {R"({"objects": [{"mesh": {"obj": "missing.obj"}}]})", "/objects/0/mesh/obj: file not found: "},
      {R"({"objects": [{"mesh": {"obj": "bad.obj"}}]})",
       "/objects/0/mesh/obj: bad.obj: line 1: expected a number for a vertex coordinate, got \"x\""},
      {R"({"objects": [{"mesh": {"obj": "meshes/tri.obj", "materials": {"nope": "X"}}}]})",
       R"(/objects/0/mesh/materials/nope: the OBJ uses no material "nope"; it uses "paint", "chrome")"},
      {R"({"objects": [{"mesh": {"obj": "meshes/tri.obj", "materials": {"paint": "P"}}, "surface": "S"}]})",
       "/objects/0/surface: expected either \"surface\" (one surface for the whole mesh) or the mesh's \"materials\""},
      {R"({"objects": [{"mesh": {"obj": "meshes/tri.obj", "surface": "S", "materials": {"paint": "P"}}}]})",
       "/objects/0/mesh/surface: expected either \"surface\" (one surface for the whole mesh) or \"materials\""},
      {R"({"objects": [{"mesh": {"file": "meshes/tri.obj", "obj": "meshes/tri.obj"}}]})",
       "/objects/0/mesh/file: expected either \"obj\" or \"file\", not both"},
      {R"({"objects": [{"mesh": {"file": "bad.obj"}}]})",
       "/objects/0/mesh/file: bad.obj: line 1: expected a number for a vertex coordinate, got \"x\""},
      {R"({"objects": [{"mesh": {"obj": "meshes/tri.obj", "units": "ft"}}]})",
       R"(/objects/0/mesh/units: expected one of "m", "cm", "mm", got "ft")"},
      {R"({"objects": [{"mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1,3]]}}]})",
       "/objects/0/mesh/polygons/0/2: expected a whole number from 0 to 2, got 3"},
      {R"({"objects": [{"mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1]]}}]})",
       "/objects/0/mesh/polygons/0: expected an array of 3 to 4 entries, got an array of 2"},
      {R"({"objects": [{"mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1,2]],
           "vmaps": [{"type": "TXUV", "name": "uv", "values": [[0, 0]]}]}}]})",
       "/objects/0/mesh/vmaps/0/values: expected an array of 3 entries, got an array of 1"},
      {R"({"surfaces": [{"name": "Glass"}]})", R"(/surfaces/0: no object uses surface "Glass")"},
      {R"({"surfaces": [{"name": "Default", "object": "Nobody"}], "objects": [)" + plane + "]}",
       R"(/surfaces/0/object: no object named "Nobody")"},
      {R"({"surfaces": [{"name": "Default"}, {"name": "Default"}], "objects": [)" + plane + "]}",
       R"(/surfaces/1: a second surface "Default")"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "position": [0, "up", 0]}]})",
       R"(/objects/0/position/1: expected a number or a list of keys [[time, value], ...], got "up")"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "position": [[[1, 0], [0, 1]], 0, 0]}]})",
       "/objects/0/position/0/1: expected keys in increasing time order"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "rotation": [[[0, 1, "smooth"]], 0, 0]}]})",
       R"(/objects/0/rotation/0/0/2: expected one of "linear", "stepped", got "smooth")"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "parent": "Nobody"}]})",
       R"(/objects/0/parent: no item named "Nobody")"},
      {R"({"objects": [{"name": "a", "parent": "b", "mesh": {"primitive": "plane"}},
                       {"name": "b", "parent": "a", "mesh": {"primitive": "plane"}}]})",
       R"(/objects/0/parent: the parent chain of "a" loops)"},
      {R"({"objects": [{"name": "a", "mesh": {"primitive": "plane"}},
                       {"name": "a", "mesh": {"primitive": "plane"}}]})",
       R"(/objects/1: a second item named "a" (the first is at /objects/0); item names must be unique)"},
      {R"({"lights": [{"falloff": "cubic"}]})",
       R"(/lights/0/falloff: expected one of "none", "linear", "inverse_distance", "inverse_square", got "cubic")"},
      {R"({"lights": [{"color": [1, 1]}]})", "/lights/0/color: expected an array of 3 entries, got an array of 2"},
      {R"({"backdrop": {"color": [1, -1, 0]}})", "/backdrop/color/1: expected a colour component of 0 or more"},
      {R"({"backdrop": {"environment": "nowhere.exr"}})", "/backdrop/environment: file not found: "},
      {R"({"surfaces": [{"name": "Default", "shader": {"values": []}}], "objects": [)" + plane + "]}",
       R"(/surfaces/0/shader: expected a "server" naming the plug-in)"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "ZEL_Vireon", "values": [["a"]]}}], "objects": [)" +
           plane + "]}",
       R"(/surfaces/0/shader/values/0: expected ["control label", value], got an array of 1)"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "ZEL_Vireon", "values": 3}}], "objects": [)" +
           plane + "]}",
       "/surfaces/0/shader/values: expected a list of [control, value] pairs or an object, got 3"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "ZEL_Vireon", "data": {"encoding": "text"}}}], "objects": [)" +
           plane + "]}",
       R"(/surfaces/0/shader/data: expected "encoding" ("text" or "binary") and "state")"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "ZEL_Vireon", "data": {"encoding": "zip", "state": ""}}}], "objects": [)" +
           plane + "]}",
       R"(/surfaces/0/shader/data/encoding: expected one of "text", "binary", got "zip")"},
      {R"({"filters": [{"server": "ZEL_NoiseReduction", "data": {"encoding": "binary", "state": [1]}}]})",
       "/filters/0/data/state: expected a string, got an array of 1"},
      {R"({"filters": [{"server": "ZEL_NoiseReduction", "data": {"encoding": "binary", "state": "", "size": 3}}]})",
       "/filters/0/data/size: unknown key"},
      {R"({"surfaces": [{"name": "Default", "reflection_image": "sky"}], "objects": [)" + plane + "]}",
       R"(/surfaces/0/reflection_image: no image named "sky" (the scene has no "images"))"},
      {R"({"surfaces": [{"name": "Default", "refraction_index": 0}], "objects": [)" + plane + "]}",
       "/surfaces/0/refraction_index: expected a number above 0, got 0"},
      {R"({"custom_objects": [{"server": "ZEL_Sorvik", "object": "Lamp"}]})",
       R"(/custom_objects/0/object: no object named "Lamp")"},
      {R"({"custom_objects": [{"server": "ZEL_Sorvik"}]})",
       R"(/custom_objects/0: expected an "object" to attach to)"},
      {R"({"render_camera": "Cam2"})", R"(/render_camera: no camera named "Cam2")"},
      {R"({"camera": {"zoom": 2, "hfov": 40}})", R"(/camera/hfov: expected either "zoom" or "hfov", not both)"},
      {R"({"images": [{"name": "a"}]})", R"(/images/0: expected a "path")"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "particles": [{"position": [[0,0,0]], "age": [1, 2]}]}]})",
       "/objects/0/particles/0/age: expected an array of 1 entries, got an array of 2"},
      {"{\"render\": {\"width\": 5,}}", "line 1, column 24: invalid JSON (syntax error"},
      {"{\"render\":\n  {\"width\": 5", "line 2, column 14: invalid JSON (syntax error while parsing object - unexpected end of input"},
  };
  // A case that parses without error is reported and the loop goes on. An exception of another
  // type is not caught here and ends the test as a failure.
  for (const Case &c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const SceneError &e) {
      std::string want = path() + ": " + c.expect;
      // The message must begin with the scene's path, so the path, the separator and the place are
      // all tested together. What follows the expected text is free.
      EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u)
          << "got:    " << e.what() << "\nwanted: " << want;
    }
  }
}

// Numbers too large for a double stop the JSON parser itself; they and
// wrong types deep inside lists and objects are scene errors with a place.
TEST_F(SceneFileTest, HugeNumbersAndWrongTypesAtAnyDepthAreLocated) {
  // Has no name, unlike the plane of the test above, which shows that an object may leave it out.
  const std::string plane = R"({"mesh": {"primitive": "plane"}})";
  // An unfinished scene: each case using it adds the values and closes the brackets that are open
  // here.
  const std::string shaded = R"({"surfaces": [{"name": "Default", "shader": {"server": "ZEL_Vireon", "values": )";
  struct Case {
    std::string text, expect;
  };
  // The part of the message shared by the cases with a number beyond a double's range. It stands
  // between the position and the number as it was written.
  const std::string huge = ": expected a number a double can hold (at most about 1.8e308 in size), got ";
  // Numbers beyond a double are reported with both the place and the line and column, where 1e999
  // in the first case starts at column 20. In a place, "/" inside a key is written "~1" and "~" is
  // written "~0", so "a/b~" becomes "a~1b~0". The 23-digit width fits a double, so it gets past
  // the parser and fails the range check.
  const Case cases[] = {
      {R"({"render":{"width":1e999}})", "/render/width: line 1, column 20" + huge + "1e999"},
      {"{\"render\": {\"frames\": [1,\n -1e999]}}", "/render/frames/1: line 2, column 2" + huge + "-1e999"},
      {R"({"objects": [{"mesh": {"points": [[0, 0, 0], [0, 0, 2e400]]}}]})",
       "/objects/0/mesh/points/1/2: line 1, column 53" + huge + "2e400"},
      {shaded + R"([["Radiosity quality", 1e999]]}}], "objects": [)" + plane + "]}",
       "/surfaces/0/shader/values/0/1: line 1, column 103" + huge + "1e999"},
      {shaded + R"({"Specular gain": 1E+999}}}], "objects": [)" + plane + "]}",
       "/surfaces/0/shader/values/Specular gain: line 1, column 98" + huge + "1E+999"},
      {R"({"surfaces": [{"a/b~": [{}, 9e9999]}]})", "/surfaces/0/a~1b~0/1: line 1, column 29" + huge + "9e9999"},
      {R"({"render": {"width": 99999999999999999999999}})",
       "/render/width: expected a whole number from 1 to 16384, got "},
      {R"({"render": {"width": 2.5}})", "/render/width: expected a whole number, got 2.5"},
      {R"({"objects": [{"mesh": {"primitive": "sphere", "segments": [24, [12]]}}]})",
       "/objects/0/mesh/segments/1: expected a whole number, got an array of 1"},
      {R"({"lights": [{"intensity": [[0, 1], [1, "bright"]]}]})",
       R"(/lights/0/intensity/1/1: expected a number, got "bright")"},
      {R"({"camera": {"position": {"keys": [[0, [0, null, 0]]]}}})",
       "/camera/position/keys/0/1/1: expected a number, got null"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "shadows": {"cast": 1}}]})",
       "/objects/0/shadows/cast: expected true or false, got 1"},
      {R"({"objects": [{"mesh": {"primitive": "plane"}, "particles": [{"position": [[0, 0, 0]], "alive": ["yes"]}]}]})",
       R"(/objects/0/particles/0/alive/0: expected true or false, got "yes")"},
      {R"({"objects": [{"mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [{"points": [0, 1, 2], "surface": 7}]}}]})",
       "/objects/0/mesh/polygons/0/surface: expected a string, got 7"},
      {R"({"objects": [{"mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygons": [[0,1,2]],
           "vmaps": [{"type": "WGHT", "name": "w", "values": [1, true, null]}]}}]})",
       "/objects/0/mesh/vmaps/0/values/1: expected an array, got true"},
      {"{\"render\": {\"width\": 5,}}", "line 1, column 24: invalid JSON (syntax error"},
  };
  // Besides scene errors, this loop catches other standard exceptions, so an error of the JSON
  // library that slips through is reported with its text and its case, and the remaining cases
  // still run.
  for (const Case &c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const SceneError &e) {
      std::string want = path() + ": " + c.expect;
      EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u)
          << "got:    " << e.what() << "\nwanted: " << want;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "not a scene error: " << e.what() << "\nfor: " << c.text;
    }
  }
}

TEST_F(SceneFileTest, FileLevelErrors) {
  // A file that does not exist gives the same exception type as one with bad content.
  EXPECT_THROW(scene_load(path("absent.json")), SceneError);
  // Blank space alone counts as empty and gets its own message, not a syntax error at some column.
  write("empty.json", "  \n");
  try {
    scene_load(path("empty.json"));
    ADD_FAILURE();
  } catch (const SceneError &e) {
    // The whole message is compared here, so nothing may follow it.
    EXPECT_EQ(std::string(e.what()), path("empty.json") + ": the scene file is empty");
  }
}

// The shared assets through scene files: the Cornell box in millimetres and
// the mug whose material library is missing.
std::string asset(const std::string &folder, const std::string &file) {
  // The first root that has the file is used, so the copy under examples/ comes before the shared
  // one.
  for (std::string root : {std::string(ZEL_SOURCE_DIR) + "/examples/",
                           std::string(ZEL_SOURCE_DIR) + "/../shared/assets/"}) {
    std::string p = root + folder + "/" + file;
    // Made absolute because the scene lies in a temporary folder, against which a relative path
    // would be resolved.
    if (fs::exists(p)) return fs::absolute(p).lexically_normal().string();
  }
  return {};
}

TEST_F(SceneFileTest, AssetScenes) {
  std::string cornell = asset("cornell_box", "cornell_box.obj");
  std::string mug = asset("mug", "mug.obj");
  // The scene needs both assets, so lacking either one skips the test.
  if (cornell.empty() || mug.empty()) GTEST_SKIP() << "assets not found";
  // In these nested braces the JSON library turns a list of pairs that begin with a string into an
  // object and other lists into arrays. The extra pair of braces round the single surface is what
  // makes "surfaces" a list.
  nlohmann::ordered_json j = {
      {"surfaces", {{{"name", "white"}, {"diffuse", 0.75}}}},
      {"objects",
       {{{"name", "Box"}, {"mesh", {{"obj", cornell}, {"units", "mm"}}}},
        {{"name", "Mug"}, {"mesh", {{"obj", mug}, {"materials", {{"material_0", "Glaze"}}}}}}}}};
  std::vector<std::string> warnings;
  // The JSON is printed and parsed again so that it takes the same way in as a file's text.
  Scene s = parse(j.dump(), &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // The loader's own warning, which starts at "mug.obj: line", is preceded by the scene's path and
  // the place of the mesh that asked for the file.
  EXPECT_EQ(warnings[0].rfind(path() + ": /objects/1/mesh/obj: mug.obj: line ", 0), 0u) << warnings[0];
  std::vector<std::string> names;
  for (const Surface &sf : s.surfaces) names.push_back(sf.name);
  // The box's five materials come first in their order of use, then the mug's single one under the
  // name it was mapped to. Materials with no entry in the scene still become surfaces.
  EXPECT_EQ(names, (std::vector<std::string>{"white", "light", "blue", "green", "red", "Glaze"}));
  // The scene's entry for "white" is applied to the surface made from the OBJ material of that
  // name.
  EXPECT_DOUBLE_EQ(s.surfaces[0].diffuse, 0.75);
  EXPECT_EQ(s.surfaces[4].color, (Vec3{1, 0, 0}));  // from the material library
  EXPECT_DOUBLE_EQ(s.surfaces[1].luminosity, 1.0);  // the emitting material
  // The first vertex is at 552.8 in the file, and "mm" brings it to metres.
  EXPECT_NEAR(s.objects[0].mesh.points[0][0], 0.5528f, 1e-6);
  EXPECT_NE(mesh_find_vmap(s.objects[1].mesh, HOST_VMAP_TXUV, "uv"), nullptr);
}

}  // namespace
}  // namespace refhost
