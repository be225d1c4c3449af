// The reference host's scene model: plain data that the scene file loader
// fills, the host services answer from, and the tracer and render loop read.
//
// Conventions (the host's own): a left-handed frame with +X right, +Y up and
// +Z forward; rotations are heading (about +Y, turning +Z toward +X), pitch
// (about the item's +X, tilting +Z toward -Y) and bank (about the item's +Z),
// in radians, applied bank first, then pitch, then heading. Distances are in
// metres, times in seconds, colours linear RGB. Items (objects, lights,
// cameras) and surfaces carry small non-zero 32-bit identifiers, never raw
// pointers: the module keeps some of them in 32-bit fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_types.h"

namespace refhost {

using Vec3 = std::array<double, 3>;
using ItemRef = uint32_t;     // an item identifier; 0 = none
using SurfaceRef = uint32_t;  // a surface identifier; 0 = none

// ---------------------------------------------------------------- animation

// One key of an animated value. A stepped key holds its value until the
// next key; otherwise values are interpolated linearly between keys.
struct Key {
  double time = 0.0;
  double value = 0.0;
  bool stepped = false;
};

// An animatable scalar: a constant `value` while `keys` is empty, else the
// keys (sorted by time; held constant before the first and after the last).
struct Track {
  double value = 0.0;
  std::vector<Key> keys;
};

double track_at(const Track &track, double time);
bool track_animated(const Track &track);

enum class ItemType { Object = 0, Light = 1, Camera = 2 };  // = HOST_ITEM_*

// What every item has: identity, name, parent and its animated motion.
struct Item {
  ItemRef id = 0;
  ItemType type = ItemType::Object;
  std::string name;
  ItemRef parent = 0;
  std::array<Track, 3> position;  // in the parent's frame
  std::array<Track, 3> rotation;  // heading, pitch, bank (radians)
  std::array<Track, 3> scale{Track{1.0, {}}, Track{1.0, {}}, Track{1.0, {}}};
};

// An item's world placement at a time. `right`, `up`, `forward` are unit
// world axes (rotation only); `linear` is the full world linear map of the
// item frame including scale, column c being the image of object axis c.
struct ItemXform {
  Vec3 position{0.0, 0.0, 0.0};
  Vec3 right{1.0, 0.0, 0.0};
  Vec3 up{0.0, 1.0, 0.0};
  Vec3 forward{0.0, 0.0, 1.0};
  std::array<Vec3, 3> linear{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0},
                             Vec3{0.0, 0.0, 1.0}};
};

// Object-space point or direction to world space.
Vec3 xform_point(const ItemXform &x, const Vec3 &p);
Vec3 xform_vector(const ItemXform &x, const Vec3 &v);
// Rotation axes of (heading, pitch, bank): right, up, forward.
std::array<Vec3, 3> rotation_axes(double heading, double pitch, double bank);

// ---------------------------------------------------------------- meshes

// A triangle (count 3) or quad (count 4); `surface` indexes Scene::surfaces.
// The polygon's front faces along (p1 - p0) x (p2 - p0), the cross product
// taken on the components as written (OBJ's counter-clockwise order).
struct Polygon {
  std::array<uint32_t, 4> v{0, 0, 0, 0};
  uint8_t count = 3;
  uint32_t surface = 0;
};

// A vertex map ("TXUV" UVs, "WGHT" weights, "RGB " colours). Values are kept
// per point (`point_values`, dim per point, `point_set` saying which points
// have one) and optionally per polygon corner (`corner_values`, dim per
// corner at index (polygon * 4 + corner), `corner_set`), which override the
// point's value on that polygon (UV seams, OBJ texture coordinates).
struct VMap {
  uint32_t type = 0;  // HOST_VMAP_*
  std::string name;
  int dim = 2;
  std::vector<float> point_values;
  std::vector<uint8_t> point_set;
  std::vector<float> corner_values;
  std::vector<uint8_t> corner_set;
};

struct Mesh {
  std::vector<std::array<float, 3>> points;  // base positions, object space
  std::vector<Polygon> polygons;
  std::vector<VMap> vmaps;
  // Normals the mesh's file gives for polygon corners (index polygon * 4 +
  // corner, object space; `corner_normal_set` says which corners have
  // one). Empty when it gives none; corners without one are smoothed by
  // the surface's smoothing angle.
  std::vector<std::array<float, 3>> corner_normals;
  std::vector<uint8_t> corner_normal_set;
};

const VMap *mesh_find_vmap(const Mesh &mesh, uint32_t type,
                           const std::string &name);
// The map's value at a point; false (and `out` untouched) when it has none.
bool vmap_point_value(const VMap &map, uint32_t point, float *out);
// The value at a polygon corner: the corner's own, else its point's.
bool vmap_corner_value(const VMap &map, const Mesh &mesh, uint32_t polygon,
                       int corner, float *out);

// Particles, positions in world space.
struct ParticleSystem {
  std::vector<std::array<float, 3>> position;
  std::vector<std::array<float, 3>> velocity;
  std::vector<float> size;
  std::vector<float> age;  // seconds
  std::vector<char> alive;
};

// ---------------------------------------------------------------- plug-ins

// One control value set through a plug-in's panel, as a user would: the
// control's label (qualified "Tab/Label" where a label repeats) and its value
// in panel units (a number, a string for a pop-up entry, [r, g, b], or a
// list of keys [[time, value], ...] for an enveloped control).
struct PluginSetting {
  std::string control;
  nlohmann::ordered_json value;
  std::string place;  // JSON place in the scene file, for errors
};

// A plug-in instance's saved data as the scene file stores it: the bytes
// its handler's save wrote, in the host's text encoding or as base64 of the
// binary encoding.
enum class PluginDataEncoding { Text, Binary };

struct PluginData {
  bool present = false;
  PluginDataEncoding encoding = PluginDataEncoding::Text;
  std::string state;  // the text encoding, or base64 of the binary one
  std::string place;  // JSON place of the "data" entry, for errors
};

// One gradient layer of a texture set up by the scene: the gradient input
// it reads (by its name in the texture's input list), the item the input
// measures from and the weight map it reads, as a user picks them in the
// gradient editor, and its keys (position, value; one value or [r, g, b]).
struct PluginGradientKey {
  double position = 0.0;
  double value[3] = {0.0, 0.0, 0.0};
};
struct PluginGradient {
  std::string input;
  std::string item;        // empty: none chosen
  std::string weight_map;  // empty: none chosen
  double opacity = 1.0;
  std::vector<PluginGradientKey> keys;
  std::string place;
};

// A texture on one of a plug-in's enveloped controls, made of gradients.
// It replaces whatever texture the control had (from saved data too).
struct PluginTexture {
  std::string control;
  std::vector<PluginGradient> gradients;
  nlohmann::ordered_json source;  // as written, for saving the scene back
  std::string place;
};

// A plug-in attached somewhere: server name, saved data when the scene was
// saved with it, values in order and textures on its controls.
struct PluginRef {
  std::string server;
  std::vector<PluginSetting> values;
  std::vector<PluginTexture> textures;
  std::string place;
  PluginData data;
};

// A custom object plug-in attached to an object item.
struct CustomObject {
  PluginRef plugin;
  ItemRef object = 0;
};

// ---------------------------------------------------------------- scene parts

struct RenderSettings {
  int width = 640, height = 480;
  double pixel_aspect = 1.0;
  int samples = 1;  // anti-aliasing samples per pixel
  int frame_start = 1, frame_end = 1, frame_step = 1;
  double fps = 30.0;
  bool shadows = true, reflection = true, refraction = true;  // ray traced
  int recursion_limit = 16;
  int threads = 0;  // 1 to 256; 0: every core of the machine
};

struct Camera {
  Item item;
  // Horizontal field of view in radians when > 0; otherwise from the zoom
  // factor: horizontal fov = 2 atan(1 / zoom).
  double hfov = 0.0;
  double zoom = 3.2;
  // Look-at: with a target the camera's +Z points at `target` (world
  // space) and its +X stays square to `up`, whatever its rotation says.
  bool has_target = false;
  Vec3 target{0.0, 0.0, 0.0};
  Vec3 up{0.0, 1.0, 0.0};
  // Thin lens: the lens radius in metres (0, a pinhole: everything sharp)
  // or, when `fstop` > 0, the radius of the f-number's opening of a lens
  // whose focal length fills a 36 mm film width at the camera's field of
  // view; points at `focal_distance` (metres, along +Z) are sharp.
  double aperture_radius = 0.0;
  double fstop = 0.0;
  double focal_distance = 0.0;
};
double camera_hfov(const Camera &camera);
// The lens radius in metres that the camera's aperture or f-number gives.
double camera_lens_radius(const Camera &camera);

enum class LightType { Distant = 0, Point = 1, Spot = 2, Linear = 3, Area = 4 };  // HOST_LIGHT_*
enum class Falloff { None = 0, Linear = 1, InvDist = 2, InvDist2 = 3 };

struct Light {
  Item item;
  LightType type = LightType::Distant;
  Vec3 color{1.0, 1.0, 1.0};
  Track intensity{1.0, {}};
  Falloff falloff = Falloff::None;
  Track range{1.0, {}};          // metres (falloff reaches its end there)
  Track cone_angle{0.5235987755982988, {}};  // spot half-angle, radians
  Track cone_edge{0.08726646259971647, {}};  // soft edge width, radians
  bool shadows = true;  // ray-traced shadows
  bool affect_diffuse = true;
  bool affect_specular = true;
  int shadow_type = 1;  // 0 off, 1 ray traced
  // Lights with a size: an area light is a rectangle centred on the item,
  // `width` along its right axis and `height` along its up axis, shining
  // toward its forward side; a linear light is a segment of `length` along
  // its right axis. Their soft shadows take `samples` shadow rays per lit
  // point.
  double width = 1.0, height = 1.0, length = 1.0;  // metres
  int samples = 16;
};

// An image the scene uses; `path` is absolute. `host_id` is the image
// list's identifier once the image is loaded there (0 before).
struct SceneImage {
  std::string name;
  std::string path;
  uint32_t host_id = 0;
  std::string place;  // where the scene file names it, for messages
};

struct Backdrop {
  Vec3 color{0.0, 0.0, 0.0};
  int environment = -1;  // index into Scene::images: equirectangular map
  double environment_intensity = 1.0;
  double environment_heading = 0.0;  // radians, turns the map about +Y
};

struct Object {
  Item item;
  std::string filename;  // what "LW Object Info" reports (the object name)
  Mesh mesh;
  // Where the mesh came from, kept so that a saved scene names its source
  // again rather than the points: the scene file's "mesh" element as read,
  // and the absolute path of its OBJ file when it has one.
  nlohmann::ordered_json mesh_source;
  std::string mesh_path;
  unsigned int shadow_opts = 7;  // HOST_OSHAD_* self | cast | receive
  double dissolve = 0.0;
  std::vector<ParticleSystem> particles;
};

// A surface and the host's own parameters for it. Fractions are 0..1,
// angles radians.
struct Surface {
  SurfaceRef id = 0;
  std::string name;
  ItemRef object = 0;  // owning object
  Vec3 color{0.8, 0.8, 0.8};
  double luminosity = 0.0, diffuse = 1.0, specular = 0.0, glossiness = 0.4;
  double reflection = 0.0, transparency = 0.0, refraction_index = 1.0;
  double translucency = 0.0, color_highlights = 0.0, color_filter = 0.0;
  double additive_transparency = 0.0, diffuse_sharpness = 0.0;
  double roughness = 0.0;  // 0: the one "glossiness" implies
  int sidedness = 1;  // bit value 2: both sides
  double smoothing_angle = 1.5620696805349291;  // 89.5 degrees
  int reflection_options = 0, refraction_options = 0;
  int reflection_image = -1, refraction_image = -1;  // Scene::images index
  double reflection_seam_angle = 0.0, refraction_seam_angle = 0.0;
  int color_texture = -1;        // Scene::images index, sampled by UV
  std::string color_texture_uv;  // "TXUV" map name; empty: the first
  std::vector<PluginRef> shaders;
};

// A file that loading or rendering the scene reads, so that no output of
// a render is written over it.
struct SceneInput {
  std::string path;  // absolute
  std::string what;  // for messages: "the mesh at /objects/0/mesh/obj"
};

struct Scene {
  std::string filename;  // absolute path of the scene file, if any
  std::string folder;    // relative paths in the file resolve here
  std::string source;    // the file as the user named it, for messages
  RenderSettings render;
  std::vector<Camera> cameras;  // at least one after loading
  ItemRef render_camera = 0;
  std::vector<Light> lights;
  Vec3 ambient_color{1.0, 1.0, 1.0};
  double ambient_intensity = 0.05;
  Backdrop backdrop;
  std::vector<SceneImage> images;
  std::vector<Object> objects;
  std::vector<Surface> surfaces;
  std::vector<CustomObject> custom_objects;
  std::vector<PluginRef> filters;  // pixel filters, in order
  // The scene file (when loaded from one), meshes, material libraries and
  // images.
  std::vector<SceneInput> inputs;
};

// ---------------------------------------------------------------- identity

// Gives every item and surface its identifier (objects, then lights, then
// cameras, numbered from 1; surfaces from 1 in order). The loader calls it;
// code that builds a scene by hand calls it after adding parts.
void scene_assign_ids(Scene &scene);

const Item *scene_item(const Scene &scene, ItemRef id);
const Object *scene_object(const Scene &scene, ItemRef id);
const Light *scene_light(const Scene &scene, ItemRef id);
const Camera *scene_camera(const Scene &scene, ItemRef id);
const Surface *scene_surface(const Scene &scene, SurfaceRef id);
const Item *scene_find_item(const Scene &scene, const std::string &name);
const Surface *scene_find_surface(const Scene &scene, const std::string &name);

// Identifiers as the host seam's opaque handles, and back.
inline HostItemID item_handle(ItemRef id) {
  return reinterpret_cast<HostItemID>(static_cast<uintptr_t>(id));
}
inline ItemRef item_ref(HostItemID item) {
  return static_cast<ItemRef>(reinterpret_cast<uintptr_t>(item));
}
inline HostSurfaceID surface_handle(SurfaceRef id) {
  return reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(id));
}
inline SurfaceRef surface_ref(HostSurfaceID surface) {
  return static_cast<SurfaceRef>(reinterpret_cast<uintptr_t>(surface));
}

// ---------------------------------------------------------------- placement

// The item's world placement at a time, through its chain of parents.
ItemXform item_transform(const Scene &scene, ItemRef id, double time);
// Local (parent-frame) position, rotation and scale at a time.
Vec3 item_local_position(const Item &item, double time);
Vec3 item_local_rotation(const Item &item, double time);
Vec3 item_local_scale(const Item &item, double time);
// True when the item or a parent has keys (the tracer rebuilds per frame).
bool item_animated(const Scene &scene, ItemRef id);

// Frame number to time, by the scene's frames per second.
double scene_frame_time(const Scene &scene, int frame);

}  // namespace refhost
