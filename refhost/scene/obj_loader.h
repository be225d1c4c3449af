// Wavefront OBJ meshes for the scene loader.
//
// Reads v (with optional vertex colours as three extra values), vt, vn and
// f (v, v/t, v//n, v/t/n; negative indices count back from the last
// vertex), usemtl and mtllib; o, g, s and l lines are accepted and ignored.
// Triangles and quads are kept; larger polygons are fan-triangulated.
// Texture coordinates become a "TXUV" map (per polygon corner, and per point
// from the first corner that names the point), vertex colours an "RGB " map.
// Normals named by faces are kept per polygon corner (Mesh::corner_normals);
// corners without one are smoothed by the surface's smoothing angle. A `mtllib` whose file is missing is a warning and the
// materials keep default values; bad numbers, indices out of range and
// files without polygons are errors naming the file and line.
//
// OBJ files keep this reader rather than going to the mesh library
// (mesh_import.h), whose OBJ importer falls short of it: its fast number
// parser is off in the last bit for some values, so meshes move; it gives
// every face corner a vertex of its own, so the smoothing by angle would
// need a weld by position that joins vertices the file keeps apart; its
// errors name no line, a bad number reads as 0 or as "vertex index out of
// range", and unknown statements and corners without a normal pass in
// silence.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/scene/scene.h"

namespace refhost {

struct ObjMaterial {
  std::string name;
  bool has_color = false;  // Kd given in a material library
  Vec3 color{0.8, 0.8, 0.8};
  bool has_emission = false;  // Ka or Ke above 1 marks an emitter
  double emission = 0.0;
};

struct ObjOptions {
  std::string uv_name = "uv";
  std::string color_name = "color";
  Vec3 scale{1.0, 1.0, 1.0};  // applied to the positions as they are read
};

struct ObjMesh {
  Mesh mesh;  // Polygon::surface indexes `materials`
  std::vector<ObjMaterial> materials;  // in order of first use
  std::vector<std::string> warnings;
  std::vector<std::string> libraries;  // paths of the material libraries read
};

class ObjError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `warn` receives each warning as it happens (besides ObjMesh::warnings);
// the default prints it to stderr.
ObjMesh obj_load(const std::string &path, const ObjOptions &options = {},
                 const std::function<void(const std::string &)> &warn = {});
// The same over text in memory; `name` stands for the file in messages and
// `folder` is where material libraries are looked for.
ObjMesh obj_parse(const std::string &text, const std::string &name,
                  const std::string &folder, const ObjOptions &options = {},
                  const std::function<void(const std::string &)> &warn = {});

// Reads a material library's text into `library` (by material name; a name
// given again edits the material it already has). `file` names the library
// in errors, which are ObjErrors naming its line.
void obj_read_materials(const std::string &text, const std::string &file,
                        std::map<std::string, ObjMaterial> &library);

}  // namespace refhost
