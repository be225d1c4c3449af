// Face and smoothed corner normals of two meshes: one OBJ face of 100 000
// corners (a fan of 99 998 triangles around one point, each point of the
// fan shared by every triangle), and a finely divided sphere (1024 triangles
// with distinct normals at each pole). Both must stay well under a second.
#include <benchmark/benchmark.h>

#include <string>

#include "refhost/render/mesh_normals.h"
#include "refhost/scene/obj_loader.h"
#include "refhost/scene/primitives.h"

namespace {

refhost::Mesh long_face_mesh() {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (int i = 0; i < 33334; ++i) text += " 1 2 3";
  text += "\n";
  return refhost::obj_parse(text, "long_face.obj", ".", refhost::ObjOptions{}).mesh;
}

std::vector<refhost::Surface> smoothing_surfaces(size_t count) {
  std::vector<refhost::Surface> s(count);  // every one smooths at 89.5 degrees
  return s;
}

void BM_MeshNormalsLongFace(benchmark::State &state) {
  const refhost::Mesh mesh = long_face_mesh();
  const auto surfaces = smoothing_surfaces(1);
  for (auto _ : state) benchmark::DoNotOptimize(refhost::mesh_normals(mesh, surfaces));
  state.counters["polygons"] = static_cast<double>(mesh.polygons.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.polygons.size()));
}
BENCHMARK(BM_MeshNormalsLongFace)->Unit(benchmark::kMillisecond);

void BM_MeshNormalsSphere(benchmark::State &state) {
  const refhost::Mesh mesh = refhost::primitive_sphere(1.0, 1024, 256, 0, "uv");
  const auto surfaces = smoothing_surfaces(1);
  for (auto _ : state) benchmark::DoNotOptimize(refhost::mesh_normals(mesh, surfaces));
  state.counters["polygons"] = static_cast<double>(mesh.polygons.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.polygons.size()));
}
BENCHMARK(BM_MeshNormalsSphere)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
