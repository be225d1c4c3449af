// Fuzzes the OBJ material-library reader: any text either reads as
// materials with finite colours and emission, or gives an ObjError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "refhost/scene/obj_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  zelfuzz::copy_example_seed("cornell_box/cornell_box.mtl");
  zelfuzz::write_seed("lamp.mtl",
                      "# an exporter's lamp\nnewmtl Lamp Shade\nKa 4 4 4\nKd 0.5 0.5 0.5\nNs 10\n"
                      "newmtl glow\nKe 0 2.5 0\nillum 2\nmap_Kd wood.png\nnewmtl Lamp Shade\nKd 1 0 0\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::map<std::string, refhost::ObjMaterial> library;
  try {
    refhost::obj_read_materials(text, "fuzz.mtl", library);
  } catch (const refhost::ObjError &) {
  }
  for (const auto &[name, m] : library) {
    if (m.name != name || !std::isfinite(m.emission)) std::abort();
    for (double c : m.color)
      if (!std::isfinite(c)) std::abort();
  }
  return 0;
}
