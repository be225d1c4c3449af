// Meshes in the formats a mesh library reads (PLY, glTF 2 as .gltf or .glb,
// and others by their extension), for the scene loader's {"file": ...}
// meshes; OBJ files keep their own reader (obj_loader.h), whose errors name
// the line.
//
// The file's node transforms are applied, so the mesh is in the file's
// root frame, its coordinates taken as written (as OBJ's are): a polygon's
// front faces along (p1 - p0) x (p2 - p0). Triangles and quads are kept,
// larger polygons fan-triangulated, points and lines left out. The file's
// vertex normals are kept per polygon corner (Mesh::corner_normals), its
// first texture coordinates become a "TXUV" map and its first vertex
// colours an "RGB " map, per point. Each material becomes a surface name
// (its own name, or "Material-n" without one) with its diffuse (or base)
// colour and whether it emits. ObjMesh::libraries lists the other files
// the library read for it (a glTF's buffers). Errors name the file and
// what the library found wrong.
#pragma once

#include <functional>
#include <string>

#include "refhost/scene/obj_loader.h"

namespace refhost {

ObjMesh mesh_import(const std::string &path, const ObjOptions &options = {},
                    const std::function<void(const std::string &)> &warn = {});

}  // namespace refhost
