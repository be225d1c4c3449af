// Fuzzes the OBJ mesh reader: any text either reads as a mesh whose
// indices, materials and maps all hold, or gives an ObjError. Material
// libraries are looked for in a folder of this process that holds the
// Cornell box's, so "mtllib cornell_box.mtl" reads a real one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "refhost/scene/obj_loader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string g_folder;

void check(const refhost::ObjMesh &m) {
  const size_t points = m.mesh.points.size(), polygons = m.mesh.polygons.size();
  for (const refhost::Polygon &p : m.mesh.polygons) {
    if (p.surface >= m.materials.size() || p.count < 3 || p.count > 4) std::abort();
    for (int i = 0; i < p.count; ++i)
      if (p.v[i] >= points) std::abort();
  }
  for (const refhost::VMap &map : m.mesh.vmaps) {
    const size_t dim = static_cast<size_t>(map.dim);
    if (map.point_values.size() != points * dim || map.point_set.size() != points) std::abort();
    if (!map.corner_set.empty() &&
        (map.corner_set.size() != polygons * 4 || map.corner_values.size() != polygons * 4 * dim))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  g_folder = zelfuzz::temp_folder();
  zelfuzz::write_file(g_folder + "/cornell_box.mtl",
                      zelfuzz::read_file(zelfuzz::example_path("cornell_box/cornell_box.mtl")));
  zelfuzz::copy_example_seed("cornell_box/cornell_box.obj");
  // The mug's texture coordinates and negative indices, in a few lines.
  zelfuzz::write_seed("uv_colour.obj",
                      "# texture coordinates, vertex colours, normals\nmtllib missing.mtl\n"
                      "o quad\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1 1 1\n"
                      "vt 0 0\nvt 1 0\nvt 1 1 0\nvn 0 0 1\ng side\ns 1\nusemtl paint\n"
                      "f 1/1/1 2/2/1 3/3/1 4/1/1\nf -4//1 -3//1 -2//1\nf 1 2 3 4 1 2\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    check(refhost::obj_parse(text, "fuzz.obj", g_folder, {}, [](const std::string &) {}));
  } catch (const refhost::ObjError &) {
  }
  return 0;
}
