/*
 * Reads a mesh file through Assimp and rebuilds the result as one ObjMesh, the structure the OBJ
 * reader also returns. The scene's meshes are appended one after another to a single point list,
 * while side arrays with one entry per point gather UVs, colours and normals. Those arrays become
 * vertex maps and corner normals only after the last mesh, when their final size is known and
 * whether the file has such data at all. Materials become surfaces when a mesh first uses them,
 * and the file handler fills the list of extra files while Assimp is still reading.
 */
#include "refhost/scene/mesh_import.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "host/object_info.h"

namespace refhost {

namespace {

std::string base_name(const std::string &path) {
  return std::filesystem::path(path).filename().string();
}

// Accepts a null material: the result then has only a generated name and the default colour. The
// number in that name is the index plus one, so an unnamed material at index 2 becomes
// "Material-3".
ObjMaterial material_of(const aiMaterial *m, size_t index) {
  ObjMaterial out;
  aiString name;
  if (m && m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0)
    out.name = name.C_Str();
  // Importers name a material they made up themselves this way.
  if (out.name.empty() || out.name == AI_DEFAULT_MATERIAL_NAME)
    out.name = "Material-" + std::to_string(index + 1);
  if (!m) return out;
  aiColor4D c;
  // The base colour is asked for first, and the diffuse colour is read only when there is none.
  // Alpha is dropped.
  if (m->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS ||
      m->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) {
    out.has_color = true;
    out.color = {c.r, c.g, c.b};
  }
  aiColor3D e;
  if (m->Get(AI_MATKEY_COLOR_EMISSIVE, e) == AI_SUCCESS) {
    // Only the strongest channel survives as the emission strength: (0.2, 0.9, 0.4) gives 0.9. A
    // black emissive colour, which files may state explicitly, must not mark an emitter.
    const double peak = std::max({e.r, e.g, e.b});
    if (peak > 0.0) {
      out.has_emission = true;
      out.emission = peak;
    }
  }
  return out;
}

// Notes every file the library opens besides the mesh itself (a glTF's
// buffers), so that no render output may be written over them.
class RecordingFiles : public Assimp::DefaultIOSystem {
 public:
  RecordingFiles(std::string main, std::vector<std::string> &opened)
      : main_(std::move(main)), opened_(opened) {}
  Assimp::IOStream *Open(const char *file, const char *mode) override {
    Assimp::IOStream *stream = Assimp::DefaultIOSystem::Open(file, mode);
    // A failed open is not recorded, so files the library merely tried to find stay off the list.
    if (stream && file) {
      std::error_code ec;
      // Paths are compared as strings, so this must build them the same way as the path given for
      // main_. "a/../b.bin" and "b.bin" then count as one file.
      std::string full = std::filesystem::absolute(file, ec).lexically_normal().string();
      if (full != main_ && std::find(opened_.begin(), opened_.end(), full) == opened_.end())
        opened_.push_back(full);
    }
    return stream;
  }

 private:
  std::string main_;
  std::vector<std::string> &opened_;
};

}  // namespace

ObjMesh mesh_import(const std::string &path, const ObjOptions &options,
                    const std::function<void(const std::string &)> &warn) {
  const std::string name = base_name(path);
  ObjMesh out;
  Assimp::Importer importer;
  std::error_code ec;
  // The importer takes ownership of the handler and deletes it. The handler writes into
  // out.libraries, so `out` is declared before the importer and outlives it.
  importer.SetIOHandler(new RecordingFiles(
      std::filesystem::absolute(path, ec).lexically_normal().string(), out.libraries));
  // Points and lines are dropped; nothing is smoothed, split or made up.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // Pre-transforming bakes the node transforms into the vertices, which is why the loop below can
  // walk the mesh array without visiting nodes.
  const aiScene *scene = importer.ReadFile(
      path, aiProcess_PreTransformVertices | aiProcess_SortByPType | aiProcess_ValidateDataStructure);
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode)
    throw ObjError(name + ": " + (importer.GetErrorString()[0] ? importer.GetErrorString()
                                                               : "cannot be read as a mesh"));
  Mesh &mesh = out.mesh;
  std::map<unsigned, uint32_t> surface_of;  // material index -> out.materials
  // These arrays run parallel to mesh.points. Each vertex adds an entry to all of them, with a
  // zero value and a 0 flag where its mesh lacks the data, so that one point index fits them all.
  std::vector<std::array<float, 2>> uvs;
  std::vector<uint8_t> uv_set;
  std::vector<std::array<float, 3>> colors;
  std::vector<uint8_t> color_set;
  std::vector<std::array<float, 3>> normals;  // per point, when the file has them
  std::vector<uint8_t> normal_set;
  bool any_uv = false, any_color = false, any_normal = false;
  size_t skipped = 0;
  for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
    const aiMesh *m = scene->mMeshes[mi];
    if (!m || !m->mVertices || m->mNumVertices == 0) continue;
    // Face indices count from the start of their own mesh; adding this offset turns them into
    // indices into the joined point list.
    const size_t base = mesh.points.size();
    if (base + m->mNumVertices > UINT32_MAX / 2) throw ObjError(name + ": too many vertices");
    for (unsigned v = 0; v < m->mNumVertices; ++v) {
      const aiVector3D &p = m->mVertices[v];
      mesh.points.push_back({static_cast<float>(p.x * options.scale[0]),
                             static_cast<float>(p.y * options.scale[1]),
                             static_cast<float>(p.z * options.scale[2])});
      std::array<float, 2> uv{0.0f, 0.0f};
      const bool has_uv = m->mTextureCoords[0] != nullptr;
      if (has_uv) uv = {m->mTextureCoords[0][v].x, m->mTextureCoords[0][v].y};
      uvs.push_back(uv);
      uv_set.push_back(has_uv ? 1 : 0);
      any_uv = any_uv || has_uv;
      std::array<float, 3> col{0.0f, 0.0f, 0.0f};
      const bool has_color = m->mColors[0] != nullptr;
      if (has_color) col = {m->mColors[0][v].r, m->mColors[0][v].g, m->mColors[0][v].b};
      colors.push_back(col);
      color_set.push_back(has_color ? 1 : 0);
      any_color = any_color || has_color;
      std::array<float, 3> n{0.0f, 0.0f, 0.0f};
      const bool has_normal = m->mNormals != nullptr;
      // Dividing by the scale keeps normals perpendicular under uneven scaling. With scale (2, 1,
      // 1) the edge (1, -1, 0) becomes (2, -1, 0), and the normal (1, 1, 0) becomes (0.5, 1, 0):
      // their dot product stays 0. The length is not restored here.
      if (has_normal)
        n = {static_cast<float>(m->mNormals[v].x / options.scale[0]),
             static_cast<float>(m->mNormals[v].y / options.scale[1]),
             static_cast<float>(m->mNormals[v].z / options.scale[2])};
      normals.push_back(n);
      normal_set.push_back(has_normal ? 1 : 0);
      any_normal = any_normal || has_normal;
    }
    // The material is converted only the first time its index turns up; later meshes with that
    // index reuse the stored surface.
    auto [it, fresh] = surface_of.emplace(m->mMaterialIndex, 0);
    if (fresh) {
      const aiMaterial *mat =
          m->mMaterialIndex < scene->mNumMaterials ? scene->mMaterials[m->mMaterialIndex] : nullptr;
      ObjMaterial om = material_of(mat, m->mMaterialIndex);
      // Two materials of one name are one surface.
      uint32_t found = UINT32_MAX;
      // At most one entry can match, since a name is added only when it was not found. The first
      // material of a name supplies the colour and emission.
      for (size_t k = 0; k < out.materials.size(); ++k)
        if (out.materials[k].name == om.name) found = static_cast<uint32_t>(k);
      if (found == UINT32_MAX) {
        out.materials.push_back(om);
        found = static_cast<uint32_t>(out.materials.size() - 1);
      }
      it->second = found;
    }
    const uint32_t surface = it->second;
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace &face = m->mFaces[f];
      if (face.mNumIndices < 3) {
        ++skipped;
        continue;
      }
      bool ok = true;
      // Checked against this mesh's own vertex count, because once the offset is added a bad index
      // could land on a point of another mesh.
      for (unsigned k = 0; k < face.mNumIndices; ++k) ok = ok && face.mIndices[k] < m->mNumVertices;
      if (!ok) throw ObjError(name + ": mesh " + std::to_string(mi) + ", face " + std::to_string(f) +
                              ": a vertex index out of range");
      auto add = [&](std::initializer_list<unsigned> corners) {
        Polygon p;
        p.count = static_cast<uint8_t>(corners.size());
        p.surface = surface;
        int c = 0;
        for (unsigned k : corners) p.v[c++] = static_cast<uint32_t>(base + face.mIndices[k]);
        mesh.polygons.push_back(p);
      };
      // Larger faces become a fan around corner 0: five corners give (0, 1, 2), (0, 2, 3) and (0,
      // 3, 4).
      if (face.mNumIndices == 3) add({0, 1, 2});
      else if (face.mNumIndices == 4) add({0, 1, 2, 3});
      else
        for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) add({0, k, k + 1});
    }
  }
  if (mesh.polygons.empty())
    throw ObjError(name + ": no polygons (" + std::to_string(mesh.points.size()) + " vertices)");
  if (skipped && warn)
    warn(name + ": " + std::to_string(skipped) + " faces with fewer than three corners left out");

  const size_t np = mesh.points.size();
  if (any_uv) {
    VMap uv{HOST_VMAP_TXUV, options.uv_name, 2, {}, {}, {}, {}};
    uv.point_values.resize(np * 2);
    uv.point_set = uv_set;
    for (size_t i = 0; i < np; ++i) uv.point_values[i * 2] = uvs[i][0], uv.point_values[i * 2 + 1] = uvs[i][1];
    mesh.vmaps.push_back(std::move(uv));
  }
  if (any_color) {
    VMap rgb{HOST_VMAP_RGB, options.color_name, 3, {}, {}, {}, {}};
    rgb.point_values.resize(np * 3);
    rgb.point_set = color_set;
    for (size_t i = 0; i < np; ++i)
      for (int k = 0; k < 3; ++k) rgb.point_values[i * 3 + k] = colors[i][k];
    mesh.vmaps.push_back(std::move(rgb));
  }
  if (any_normal) {
    // Corner arrays hold four slots per polygon, so corner c of polygon p is at p * 4 + c. A
    // triangle's fourth slot stays unset.
    mesh.corner_normals.assign(mesh.polygons.size() * 4, {0.0f, 0.0f, 0.0f});
    mesh.corner_normal_set.assign(mesh.polygons.size() * 4, 0);
    for (size_t p = 0; p < mesh.polygons.size(); ++p)
      for (int c = 0; c < mesh.polygons[p].count; ++c) {
        const uint32_t pt = mesh.polygons[p].v[c];
        if (!normal_set[pt]) continue;
        mesh.corner_normals[p * 4 + c] = normals[pt];
        mesh.corner_normal_set[p * 4 + c] = 1;
      }
  }
  return out;
}

}  // namespace refhost
