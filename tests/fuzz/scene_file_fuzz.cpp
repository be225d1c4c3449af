// libFuzzer target: any text either reads as a scene (JSON scene file, or
// OBJ mesh when the first byte is odd) or gives the loader's error;
// nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "refhost/scene/obj_loader.h"
#include "refhost/scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  try {
    if (data[0] & 1) {
      refhost::ObjMesh m = refhost::obj_parse(text, "fuzz.obj", "/nonexistent",
                                              {}, [](const std::string &) {});
      for (const refhost::Polygon &p : m.mesh.polygons)
        for (int i = 0; i < p.count; ++i)
          if (p.v[i] >= m.mesh.points.size()) __builtin_trap();
    } else {
      refhost::SceneLoadOptions opt;
      opt.warn = [](const std::string &) {};
      refhost::Scene s = refhost::scene_parse(text, "/nonexistent/fuzz.json", opt);
      for (const refhost::Object &o : s.objects)
        for (const refhost::Polygon &p : o.mesh.polygons)
          if (p.surface >= s.surfaces.size()) __builtin_trap();
    }
  } catch (const refhost::ObjError &) {
  } catch (const refhost::SceneError &) {
  }
  return 0;
}
