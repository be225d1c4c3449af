// Fuzzes the whole scene loader over JSON text: any text either reads as a
// scene whose references all hold, or gives the loader's SceneError.
// Anything else that leaves the loader aborts the run.
//
// The scene lies in a folder of this process that holds small meshes
// under the names the example scenes use, so that their mesh entries load
// real OBJ and material files (with the examples' own paths).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "refhost/scene/scene_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string g_scene_path;

void make_scene_folder() {
  namespace fs = std::filesystem;
  const fs::path root = zelfuzz::temp_folder();
  const fs::path scenes = root / "scenes";
  fs::create_directories(scenes);
  fs::create_directories(root / "cornell_box");
  const std::string box = zelfuzz::read_file(zelfuzz::example_path("cornell_box/cornell_box.obj"));
  const std::string materials = zelfuzz::read_file(zelfuzz::example_path("cornell_box/cornell_box.mtl"));
  for (const fs::path &dir : {scenes, root / "cornell_box"}) {
    zelfuzz::write_file((dir / "cornell_box.obj").string(), box);
    zelfuzz::write_file((dir / "cornell_box.mtl").string(), materials);
  }
  // A stand-in for the large mug: a textured quad whose library is missing.
  zelfuzz::write_file((scenes / "mug.obj").string(),
                      "mtllib ./mug.obj.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Mug\nf 1/1 2/2 3/3 4/4\n");
  g_scene_path = (scenes / "fuzz.json").string();
}

void check(const refhost::Scene &s) {
  for (const refhost::Object &o : s.objects)
    for (const refhost::Polygon &p : o.mesh.polygons) {
      if (p.surface >= s.surfaces.size() || p.count < 1 || p.count > 4) std::abort();
      for (int i = 0; i < p.count; ++i)
        if (p.v[i] >= o.mesh.points.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  make_scene_folder();
  for (const char *scene : {"cornell_box/cornell_box.json", "cornell_box/cornell_vireon.json",
                            "courtyard/courtyard.json", "mug/mug.json",
                            "noise_reduction/cornell_noise_reduction.json", "preview/preview.json",
                            "specular/specular_beams.json"})
    zelfuzz::copy_example_seed(scene);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  refhost::SceneLoadOptions options;
  options.warn = [](const std::string &) {};
  try {
    check(refhost::scene_parse(text, g_scene_path, options));
  } catch (const refhost::SceneError &) {
  }
  return 0;
}
