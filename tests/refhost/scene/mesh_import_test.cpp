// Meshes from files: authored normals kept (OBJ, glTF) and used for
// shading in place of the re-smoothing; PLY with colours and glTF with
// materials through the mesh library; a "surface" for a whole file mesh;
// errors that name the file.
#include "refhost/scene/mesh_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/object_info.h"
#include "refhost/scene/scene_file.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that need real files on disk: each test writes its meshes into one temporary
// folder and loads them by path. Names inside a scene, such as "tri.gltf", are found there because
// the tests pass a scene path in the same folder.
class MeshFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Tests within one process reuse the name in turn, which works because TearDown removes the
    // folder after each of them.
    dir_ = fs::temp_directory_path() / ("zel_mesh_files_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps line ends and raw buffer bytes unchanged. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before its path is returned.
  // Writing a name twice replaces the earlier file.
  std::string write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// A unit square as one four-cornered face, its vertices coloured red, green, blue and white in
// bytes from 0 to 255.
const char *kPly = R"(ply
format ascii 1.0
element vertex 4
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
element face 1
property list uchar int vertex_indices
end_header
0 0 0 255 0 0
1 0 0 0 255 0
1 1 0 0 0 255
0 1 0 255 255 255
4 0 1 2 3
)";

// One triangle facing +Z whose normals all lean toward -Z and +Y, in a
// material named "Paint".
const char *kGltf = R"({"asset": {"version": "2.0"},
  "buffers": [{"byteLength": 80, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAJqZGT/NzEy/AAAAAJqZGT/NzEy/AAAAAJqZGT/NzEy/AAABAAIAAAA="}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 72, "byteLength": 6}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}],
  "materials": [{"name": "Paint", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6, 1]}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
  "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";

// One polygon with count 4 shows that the face was not cut into two triangles.
TEST_F(MeshFiles, PlyKeepsQuadsAndColours) {
  const ObjMesh m = mesh_import(write("quad.ply", kPly));
  ASSERT_EQ(m.mesh.polygons.size(), 1u);
  EXPECT_EQ(m.mesh.polygons[0].count, 4);
  ASSERT_EQ(m.mesh.points.size(), 4u);
  const VMap *rgb = mesh_find_vmap(m.mesh, HOST_VMAP_RGB, "color");
  ASSERT_NE(rgb, nullptr);
  float c[3];
  // Looks the colour up through the polygon's second corner, so the check holds even if the points
  // are reordered. That vertex is "0 255 0" in the file and must read as (0, 1, 0), bytes divided
  // by 255.
  ASSERT_TRUE(vmap_point_value(*rgb, m.mesh.polygons[0].v[1], c));
  EXPECT_NEAR(c[0], 0.0f, 1e-6f);
  EXPECT_NEAR(c[1], 1.0f, 1e-6f);
  EXPECT_TRUE(m.mesh.corner_normals.empty()) << "the file gives no normals";
}

TEST_F(MeshFiles, GltfKeepsNormalsAndMaterials) {
  // The options are, in order, the UV map's name, the colour map's name and the scale, here 2 on
  // each axis.
  const ObjMesh m = mesh_import(write("tri.gltf", kGltf), ObjOptions{"uv", "color", {2.0, 2.0, 2.0}});
  ASSERT_EQ(m.mesh.polygons.size(), 1u);
  ASSERT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.materials[0].name, "Paint");
  EXPECT_TRUE(m.materials[0].has_color);
  EXPECT_NEAR(m.materials[0].color[2], 0.6, 1e-6);
  float maxx = 0.0f;
  for (const auto &p : m.mesh.points) maxx = std::max(maxx, p[0]);
  EXPECT_FLOAT_EQ(maxx, 2.0f);  // scaled
  // Corner data has four slots per polygon, triangles included, so one triangle gives four flags
  // of which the first three are set.
  ASSERT_EQ(m.mesh.corner_normal_set.size(), 4u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(m.mesh.corner_normal_set[c]);
    const auto &n = m.mesh.corner_normals[c];
    // Comparing the ratio of two components tests the normal's direction and leaves its length
    // free. An equal scale on all axes must not turn it.
    EXPECT_NEAR(n[2] / n[1], -0.8 / 0.6, 1e-5);
  }
}

TEST_F(MeshFiles, GltfBuffersInFilesAreInputsOfTheScene) {
  // The same triangle with its buffer beside it.
  std::string gltf = kGltf;
  // Cuts out the whole data URI, from "data:" up to the quote that closes it. This relies on that
  // quote being the first one in kGltf followed by "}]".
  const std::string data_uri = gltf.substr(gltf.find("data:"), gltf.find("\"}]") - gltf.find("data:"));
  const std::string base64 = data_uri.substr(data_uri.find(',') + 1);
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  int bits = 0, value = 0;
  for (char ch : base64) {
    // The padding ends the data. 80 bytes take 107 digits, which is 642 bits, and the 2 bits left
    // over are dropped.
    if (ch == '=') break;
    value = value << 6 | static_cast<int>(digits.find(ch));
    // A byte is taken as soon as 8 bits are waiting, and the reduced count is also the shift. Over
    // four digits the count runs 6, 12 to 4, 10 to 2, 8 to 0, giving three bytes.
    if ((bits += 6) >= 8) bytes += static_cast<char>((value >> (bits -= 8)) & 0xFF);
  }
  // 80 is the buffer's byteLength in kGltf. Stopping here keeps a decoding slip in the test from
  // looking like an importer error.
  ASSERT_EQ(bytes.size(), 80u);
  const std::string bin = write("tri.bin", bytes);
  gltf.replace(gltf.find(data_uri), data_uri.size(), "tri.bin");
  write("tri.gltf", gltf);
  // The second argument is the scene's own path, against whose folder "tri.gltf" is resolved. No
  // scene.json has to exist for this.
  const Scene s = scene_parse(R"({"objects": [{"name": "G", "mesh": {"file": "tri.gltf"}}]})",
                              (dir_ / "scene.json").string());
  bool listed = false;
  // fs::equivalent asks whether two paths lead to the same file, so the spelling of the listed
  // path does not matter. Once a match is found the remaining inputs are not looked up.
  for (const SceneInput &in : s.inputs)
    listed = listed || fs::equivalent(in.path, bin);
  EXPECT_TRUE(listed) << "the buffer file is an input no output may replace";
  EXPECT_EQ(s.objects[0].mesh.polygons.size(), 1u);
}

TEST_F(MeshFiles, ObjKeepsFaceNormalsUnderScale) {
  const std::string path = write("n.obj",
                                 "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0.6 -0.8\nvn 1 0 0\n"
                                 "f 1//1 2//1 3//2\n");
  ObjOptions opt;
  // Points are multiplied by the scale while normals are divided by it, so a normal's y of 0.6
  // becomes 0.6 / 2 = 0.3. The result is not brought back to unit length, which would have given
  // about 0.35.
  opt.scale = {1.0, 2.0, 1.0};
  const ObjMesh m = obj_load(path, opt);
  ASSERT_EQ(m.mesh.corner_normal_set.size(), 4u);
  EXPECT_TRUE(m.mesh.corner_normal_set[0] && m.mesh.corner_normal_set[2]);
  // The fourth slot belongs to no corner of a triangle and must stay unset.
  EXPECT_FALSE(m.mesh.corner_normal_set[3]);
  // Stretched along Y, the normal leans less toward Y.
  EXPECT_NEAR(m.mesh.corner_normals[0][1], 0.3f, 1e-6f);
  // This normal lies along X, where the scale is 1, so it comes through unchanged.
  EXPECT_NEAR(m.mesh.corner_normals[2][0], 1.0f, 1e-6f);
}

TEST_F(MeshFiles, BadFilesNameTheFile) {
  const struct {
    const char *name, *text, *says;
  } cases[] = {
      {"empty.ply", "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n", "empty.ply: "},
      {"junk.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": 7}", "junk.gltf: "},
      {"lines.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n1 1 1\n",
       "lines.ply: "},
  };
  // ADD_FAILURE records the failure and lets the loop go on to the other files. An exception other
  // than ObjError is not caught here and fails the test.
  for (const auto &c : cases) {
    const std::string path = write(c.name, c.text);
    try {
      mesh_import(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const ObjError &e) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the message
      // must begin with the bare file name, not the temporary folder.
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

TEST_F(MeshFiles, SceneFileMeshesMapMaterialsOrTakeOneSurface) {
  write("tri.gltf", kGltf);
  write("quad.ply", kPly);
  write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 2 4 3\n");
  const Scene s = scene_parse(R"({"surfaces": [{"name": "Paint", "specular": 0.5}],
    "objects": [{"name": "G", "mesh": {"file": "tri.gltf"}},
                {"name": "P", "mesh": {"file": "quad.ply", "surface": "Floor"}},
                {"name": "O", "surface": "Whole", "mesh": {"obj": "two.obj"}}]})",
                              (dir_ / "scene.json").string());
  // One surface per object: "Paint" from the glTF material, "Floor" from the mesh's "surface", and
  // "Whole" from the object's "surface", which replaces both OBJ materials.
  ASSERT_EQ(s.surfaces.size(), 3u);
  EXPECT_EQ(s.surfaces[0].name, "Paint");
  EXPECT_DOUBLE_EQ(s.surfaces[0].specular, 0.5);  // the scene's entry for the material
  EXPECT_EQ(s.surfaces[1].name, "Floor");
  EXPECT_EQ(s.surfaces[2].name, "Whole");
  // A polygon's surface is an index into the scene's list, so the faces of materials a and b both
  // hold 2.
  for (const Polygon &p : s.objects[2].mesh.polygons) EXPECT_EQ(p.surface, 2u);
}

// A roof of two quads meeting at a ridge, every corner's authored normal
// straight up: with them both slopes shade alike under a light from above,
// where re-smoothing at angle 0 would shade each slope by its own tilt.
TEST_F(MeshFiles, AuthoredNormalsShadeSmoothWhereSmoothingWouldFacet) {
  // The ridge runs along Z at x = 0 and height 0.5, and the slopes fall to height 0 at x = -1 and
  // x = 1. Both files share these lines and differ just in whether their faces refer to the
  // normal.
  const std::string roof =
      "v -1 0 -1\nv 0 0.5 -1\nv 1 0 -1\nv -1 0 1\nv 0 0.5 1\nv 1 0 1\nvn 0 1 0\n";
  zeltest::SceneRender render("authored_normals");
  std::ofstream(render.folder() / "smooth.obj") << roof << "f 1//1 4//1 5//1 2//1\nf 2//1 5//1 6//1 3//1\n";
  std::ofstream(render.folder() / "facets.obj") << roof << "f 1 4 5 2\nf 2 5 6 3\n";
  // Renders the roof from above with no ambient light, so brightness comes from the distant light
  // alone. The file name is spliced in between two raw strings.
  auto render_roof = [&](const char *file) {
    return render.render(std::string(R"({"render": {"width": 16, "height": 8},
      "camera": {"position": [0, 3, 0], "rotation": [0, 90, 0], "hfov": 60},
      "ambient": {"intensity": 0},
      "lights": [{"type": "distant", "rotation": [90, 60, 0]}],
      "surfaces": [{"name": "Roof", "smoothing_angle": 0}],
      "objects": [{"name": "Roof", "surface": "Roof", "mesh": {"obj": ")") + file + R"("}}]})")
        .rgb();
  };
  const std::vector<float> smooth = render_roof("smooth.obj");
  const std::vector<float> facets = render_roof("facets.obj");
  // Red value in row 4 of the 16-pixel-wide image. Columns 3 and 12 mirror each other about the
  // middle (3 + 12 = 15), so they fall on opposite slopes.
  auto at = [](const std::vector<float> &rgb, int x) { return rgb[(4 * 16 + x) * 3]; };
  // Two black pixels would also be equal, so the slope must first be shown to be lit.
  EXPECT_GT(at(smooth, 3), 0.1f);
  EXPECT_NEAR(at(smooth, 3), at(smooth, 12), 1e-5f) << "both slopes take the authored normal";
  EXPECT_GT(std::fabs(at(facets, 3) - at(facets, 12)), 0.05f) << "the light is off-centre";
}

}  // namespace
}  // namespace refhost
