/*
 * Holds the accepted key names for each kind of scene-file object in one list, and finds a kind's
 * entry by walking that list. The list is built on the first call and lives until the program
 * ends, so references handed out by either function stay valid and can be shared between threads
 * for reading. Tables do not inherit from one another: the placement keys common to cameras,
 * lights and objects are repeated in each.
 */
#include "refhost/scene/scene_keys.h"

#include <stdexcept>

namespace refhost {

const std::vector<SceneKeyTable> &scene_key_tables() {
  using K = SceneKeyKind;
  // A key that the scene writer emits must be listed here too, or a saved file would be refused on
  // loading. Singular and plural forms such as "camera" and "cameras" or "shader" and "shaders"
  // are both accepted, though the writer emits only the plural. Each mesh form has its own table,
  // so "radius" is accepted for a sphere but not for a box.
  static const std::vector<SceneKeyTable> tables = {
      {K::Root, "scene",
       {"render", "camera", "cameras", "render_camera", "ambient", "backdrop", "images", "lights",
        "surfaces", "objects", "custom_objects", "filters"}},
      {K::Render, "render",
       {"width", "height", "pixel_aspect", "samples", "frames", "frame_step", "fps", "shadows",
        "reflection", "refraction", "recursion_limit", "threads"}},
      {K::Image, "image", {"name", "path"}},
      {K::Ambient, "ambient", {"color", "intensity"}},
      {K::Backdrop, "backdrop", {"color", "environment", "intensity", "heading"}},
      {K::Surface, "surface",
       {"name", "object", "color", "luminosity", "diffuse", "specular", "glossiness",
        "reflection", "transparency", "refraction_index", "translucency", "color_highlights",
        "color_filter", "additive_transparency", "diffuse_sharpness", "roughness", "sidedness",
        "smoothing_angle", "reflection_options", "refraction_options", "reflection_image",
        "refraction_image", "reflection_seam_angle", "refraction_seam_angle", "color_texture",
        "color_texture_uv", "shader", "shaders"}},
      {K::Camera, "camera",
       {"name", "position", "rotation", "scale", "parent", "zoom", "hfov", "target", "up",
        "focal_distance", "fstop", "aperture"}},
      {K::Light, "light",
       {"name", "position", "rotation", "scale", "parent", "type", "color", "intensity",
        "falloff", "range", "cone_angle", "cone_edge", "shadows", "affect_diffuse",
        "affect_specular", "width", "height", "length", "samples"}},
      {K::Object, "object",
       {"name", "position", "rotation", "scale", "parent", "mesh", "surface", "shadows",
        "dissolve", "particles"}},
      {K::ObjectShadows, "object.shadows", {"self", "cast", "receive"}},
      {K::Particles, "particles", {"position", "velocity", "size", "age", "alive"}},
      {K::MeshPlane, "mesh.plane", {"primitive", "size", "segments", "uv_name", "surface"}},
      {K::MeshBox, "mesh.box", {"primitive", "size", "segments", "uv_name", "surface"}},
      {K::MeshSphere, "mesh.sphere", {"primitive", "radius", "segments", "uv_name", "surface"}},
      {K::MeshObj, "mesh.obj", {"obj", "scale", "units", "uv_name", "materials", "surface"}},
      {K::MeshFile, "mesh.file", {"file", "scale", "units", "uv_name", "materials", "surface"}},
      {K::MeshInline, "mesh.points", {"points", "polygons", "vmaps", "surface"}},
      {K::InlinePolygon, "polygon", {"points", "surface"}},
      {K::InlineVMap, "vmap", {"type", "name", "values"}},
      {K::VectorKeys, "vector_keys", {"keys"}},
      {K::Plugin, "plugin", {"server", "data", "values", "textures"}},
      {K::PluginData, "plugin.data", {"encoding", "state"}},
      {K::PluginTexture, "plugin.texture", {"control", "gradients"}},
      {K::TextureGradient, "texture.gradient", {"input", "item", "weight_map", "opacity", "keys"}},
      {K::CustomObject, "custom_object", {"server", "object", "data", "values"}},
  };
  return tables;
}

const SceneKeyTable &scene_keys(SceneKeyKind kind) {
  for (const SceneKeyTable &t : scene_key_tables())
    if (t.kind == kind) return t;
  // Reached only when an enum value was added without a table. That is a mistake in the program,
  // not in a scene file, hence a logic_error and not a scene error.
  throw std::logic_error("scene_keys: a kind without a table");
}

}  // namespace refhost
