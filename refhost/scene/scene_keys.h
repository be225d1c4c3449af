// The keys each kind of JSON object in a scene file accepts: the loader
// checks every object against its kind's table (any other key is an error,
// so a misspelt name is never silently ignored), and the format reference
// (docs/scene-format.md) is tested to document every key of every table.
// "comment" is accepted in every object and is not listed.
#pragma once

#include <string>
#include <vector>

namespace refhost {

enum class SceneKeyKind {
  Root,
  Render,
  Image,
  Ambient,
  Backdrop,
  Surface,
  Camera,
  Light,
  Object,
  ObjectShadows,
  Particles,
  MeshPlane,
  MeshBox,
  MeshSphere,
  MeshObj,
  MeshFile,
  MeshInline,
  InlinePolygon,
  InlineVMap,
  VectorKeys,
  Plugin,
  PluginData,
  PluginTexture,
  TextureGradient,
  CustomObject,
};

struct SceneKeyTable {
  SceneKeyKind kind;
  const char *name;  // as the reference names the table: "light", "mesh.obj"
  std::vector<const char *> keys;
};

// Every table, in the order the reference lists them.
const std::vector<SceneKeyTable> &scene_key_tables();
const SceneKeyTable &scene_keys(SceneKeyKind kind);

}  // namespace refhost
