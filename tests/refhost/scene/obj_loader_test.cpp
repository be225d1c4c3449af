// OBJ meshes: the real assets, polygon kinds, maps, and bad files.
#include "refhost/scene/obj_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/object_info.h"

namespace refhost {
namespace {

// An asset from the examples (a clone's copy) or the shared asset folder.
std::string asset(const std::string &folder, const std::string &file) {
  // The roots are tried in order and the first that holds the file wins, so a copy under examples/
  // hides one in the shared folder.
  for (std::string root : {std::string(ZEL_SOURCE_DIR) + "/examples/",
                           std::string(ZEL_SOURCE_DIR) + "/../shared/assets/"}) {
    std::string p = root + folder + "/" + file;
    if (std::filesystem::exists(p)) return p;
  }
  // An empty path means the asset was found in neither place, which REQUIRE_ASSET turns into a
  // skip.
  return {};
}

// Has to be a macro because GTEST_SKIP returns from the function it stands in, which must be the
// test body. It also declares the path variable there. The folder and file must be string
// literals, since the message is built by joining adjacent literals.
#define REQUIRE_ASSET(var, folder, file)                            \
  std::string var = asset(folder, file);                            \
  if (var.empty())                                                  \
  GTEST_SKIP() << "asset " folder "/" file " is in neither examples/ nor ../shared/assets/"

TEST(ObjAssetTest, CornellBoxQuadsInMillimetres) {
  REQUIRE_ASSET(path, "cornell_box", "cornell_box.obj");
  std::vector<std::string> warnings;
  ObjOptions opt;
  opt.scale = {0.001, 0.001, 0.001};
  ObjMesh m = obj_load(path, opt, [&](const std::string &w) { warnings.push_back(w); });
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(m.mesh.polygons.size(), 17u);  // floor 3, ceiling, 3 walls, 2 blocks of 5
  for (const Polygon &p : m.mesh.polygons) EXPECT_EQ(p.count, 4);
  // The light and front-wall faces are commented out; their vertices stay.
  EXPECT_EQ(m.mesh.points.size(), 12u + 4 + 4 + 4 + 4 + 4 + 4 + 20 + 20);
  // The highest point is 548.8 in the file's units, so 0.5488 shows that the scale of 0.001 was
  // applied to the points.
  float maxy = 0;
  for (const auto &p : m.mesh.points) maxy = std::max(maxy, p[1]);
  EXPECT_NEAR(maxy, 0.5488f, 1e-6);
  std::vector<std::string> names;
  for (const auto &mat : m.materials) names.push_back(mat.name);
  // "light" is used (usemtl) though its face is commented out.
  EXPECT_EQ(names, (std::vector<std::string>{"white", "light", "blue", "green", "red"}));
  EXPECT_TRUE(m.materials[4].has_color);
  EXPECT_EQ(m.materials[4].color, (Vec3{1, 0, 0}));
  EXPECT_TRUE(m.materials[1].has_emission);
  EXPECT_TRUE(m.mesh.vmaps.empty());  // no texture coordinates
  // The floor (first face) faces up.
  const Polygon &floor = m.mesh.polygons[0];
  const auto &a = m.mesh.points[floor.v[0]], &b = m.mesh.points[floor.v[1]],
             &c = m.mesh.points[floor.v[2]];
  // The y part of the cross product (b - a) x (c - a). Its sign gives the side the face looks to,
  // so a reversed corner order would make it negative.
  double ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
  EXPECT_GT(ny, 0.0);
}

TEST(ObjAssetTest, MugUVsAndMissingMaterialLibrary) {
  REQUIRE_ASSET(path, "mug", "mug.obj");
  std::vector<std::string> warnings;
  ObjMesh m = obj_load(path, {}, [&](const std::string &w) { warnings.push_back(w); });
  EXPECT_EQ(m.mesh.points.size(), 12676u);
  EXPECT_EQ(m.mesh.polygons.size(), 24544u);
  // A material library that cannot be found costs one warning and the mesh still loads. The text
  // must name both the library and the OBJ line that asks for it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("mug.obj.mtl"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("mug.obj: line"), std::string::npos) << warnings[0];
  ASSERT_EQ(m.materials.size(), 1u);
  // The material exists by name even though no library describes it.
  EXPECT_EQ(m.materials[0].name, "material_0");
  const VMap *uv = mesh_find_vmap(m.mesh, HOST_VMAP_TXUV, "uv");
  ASSERT_NE(uv, nullptr);
  // Both start outside the range of a UV, so the first point replaces them.
  float vmin = 2, vmax = -1;
  for (uint32_t i = 0; i < m.mesh.points.size(); ++i) {
    float v[2];
    // The assertion stops the test at a point without a UV, before v is read unset.
    ASSERT_TRUE(vmap_point_value(*uv, i, v)) << "point " << i;
    vmin = std::min(vmin, v[1]);
    vmax = std::max(vmax, v[1]);
  }
  EXPECT_NEAR(vmin, 0.084, 0.01);
  EXPECT_NEAR(vmax, 1.0, 1e-6);
}

TEST(ObjAssetTest, HorseScan) {
  REQUIRE_ASSET(path, "horse", "horse.obj");
  ObjMesh m = obj_load(path);
  // The counts fit a closed triangle surface without handles, where faces = 2 * points - 4: 2 *
  // 48485 - 4 = 96966. A dropped or doubled vertex would break that.
  EXPECT_EQ(m.mesh.points.size(), 48485u);
  EXPECT_EQ(m.mesh.polygons.size(), 96966u);
  EXPECT_TRUE(m.mesh.vmaps.empty());
  ASSERT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.materials[0].name, "Default");
}

TEST(ObjParseTest, PolygonKindsIndicesAndMaps) {
  // The first three vertices carry a colour after their position and the last two do not, so the
  // colour map covers just part of the points.
  const char *text =
      "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0\nv 0.5 2 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
      "usemtl a\nf 1/1/1 2/2/1 3/3/1\n"
      "usemtl b\nf -5/1 -4/2 -3/3 -2/4\n"  // a quad by relative indices
      "f 1//1 2//1 3//1 5//1 4//1\n"        // a pentagon: three triangles
      "usemtl a\nf 1 2 4\n";
  std::vector<std::string> warnings;
  ObjMesh m = obj_parse(text, "t.obj", ".", {}, [&](const std::string &w) { warnings.push_back(w); });
  // One triangle, one quad, three triangles from the pentagon and a last triangle make six.
  ASSERT_EQ(m.mesh.polygons.size(), 6u);
  EXPECT_EQ(m.mesh.polygons[0].count, 3);
  EXPECT_EQ(m.mesh.polygons[1].count, 4);
  // Negative indices count back from the latest vertex. With five read, -5 is index 0 and -2 is
  // index 3.
  EXPECT_EQ(m.mesh.polygons[1].v, (std::array<uint32_t, 4>{0, 1, 2, 3}));
  // The pentagon's corners are points 0, 1, 2, 4, 3 in that order, so the fan is (0, 1, 2), (0, 2,
  // 4), (0, 4, 3). The middle one is checked in full below.
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(m.mesh.polygons[i].count, 3);
    EXPECT_EQ(m.mesh.polygons[i].v[0], 0u);  // fanned from the first corner
  }
  EXPECT_EQ(m.mesh.polygons[3].v[1], 2u);
  EXPECT_EQ(m.mesh.polygons[3].v[2], 4u);
  std::vector<uint32_t> surfaces;
  for (const Polygon &p : m.mesh.polygons) surfaces.push_back(p.surface);
  // The second "usemtl a" goes back to index 0 and does not add a third material.
  EXPECT_EQ(surfaces, (std::vector<uint32_t>{0, 1, 1, 1, 1, 0}));
  ASSERT_EQ(m.materials.size(), 2u);
  const VMap *uv = mesh_find_vmap(m.mesh, HOST_VMAP_TXUV, "uv");
  ASSERT_NE(uv, nullptr);
  // Room for three values because the same buffer takes the two-part UVs and then the three-part
  // colours.
  float v[3];
  // Corner 3 of the quad was written "-2/4", and the fourth texture coordinate is (0, 1).
  ASSERT_TRUE(vmap_corner_value(*uv, m.mesh, 1, 3, v));
  EXPECT_FLOAT_EQ(v[0], 0.0f);
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  // The last face gave no UVs: its corners fall back to the points' values.
  EXPECT_EQ(uv->corner_set[5 * 4 + 2], 0);
  ASSERT_TRUE(vmap_corner_value(*uv, m.mesh, 5, 2, v));
  EXPECT_FLOAT_EQ(v[1], 1.0f);  // point 4's first UV (0, 1)
  const VMap *rgb = mesh_find_vmap(m.mesh, HOST_VMAP_RGB, "color");
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->dim, 3);
  ASSERT_TRUE(vmap_point_value(*rgb, 1, v));
  EXPECT_EQ((std::array<float, 3>{v[0], v[1], v[2]}), (std::array<float, 3>{0, 1, 0}));
  EXPECT_FALSE(vmap_point_value(*rgb, 3, v));  // point 4 had no colour
  EXPECT_TRUE(warnings.empty());
}

TEST(ObjParseTest, BadFilesGiveErrorsNamingTheLine) {
  // The index cases cover each edge: 4 is past the three vertices read, 0 is refused because
  // indices start at 1, and -4 reaches back before the first vertex. Numbers that overflow, such
  // as 1e999 or a twenty-digit index, are reported as not being numbers.
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {"", "t.obj: no polygons"},
      {"# nothing\nv 0 0 0\n", "t.obj: no polygons"},
      {"v 0 0 x\n", "t.obj: line 1: expected a number for a vertex coordinate, got \"x\""},
      {"v 0 0\n", "t.obj: line 1: a vertex needs three coordinates"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
       "t.obj: line 4: vertex index 4 out of range (3 vertices so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n", "t.obj: line 4: vertex index 0 out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 2 3\n", "t.obj: line 4: vertex index -4 out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n",
       "t.obj: line 4: texture coordinate index 1 out of range (0 texture coordinates so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", "t.obj: line 4: a face needs at least three"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", "t.obj: line 4: expected a vertex index, got \"3x\""},
      {"v 1e999 0 0\n", "t.obj: line 1: expected a number"},
      {"v nan 0 0\n", "t.obj: line 1: expected a number"},
      {"bogus 1 2\n", "t.obj: line 1: unknown statement \"bogus\""},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n", "t.obj: line 4: expected a vertex index"},
  };
  for (const Case &c : cases) {
    try {
      obj_parse(c.text, "t.obj", ".");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const ObjError &e) {
      // A prefix match, which lets a case leave out the end of a long message.
      EXPECT_EQ(std::string(e.what()).rfind(c.expect, 0), 0u)
          << "got: " << e.what() << "\nwanted: " << c.expect;
    }
  }
}

TEST(ObjParseTest, WindowsLineEndsTabsCommentsAndByteOrderMark) {
  // The byte order mark comes right before a comment, so it has to be skipped for the first line
  // to be recognised. The group and smoothing statements must be accepted without adding anything.
  ObjMesh m = obj_parse("\xEF\xBB\xBF# made elsewhere\r\nv\t0 0 0\r\nv 1 0 0 # a comment\r\n"
                        "v 0 +1 0\r\n\r\ng group\r\ns off\r\nf 1 2 3\r\n",
                        "t.obj", ".");
  ASSERT_EQ(m.mesh.polygons.size(), 1u);
  // The third vertex was written "+1", so a leading plus sign counts as part of a number.
  EXPECT_FLOAT_EQ(m.mesh.points[2][1], 1.0f);
}

TEST(ObjParseTest, MissingFileIsAnError) {
  // An unreadable file throws the same type as a malformed one, so callers need a single handler.
  EXPECT_THROW(obj_load("/nonexistent/x.obj"), ObjError);
}

}  // namespace
}  // namespace refhost
