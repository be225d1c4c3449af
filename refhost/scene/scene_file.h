// JSON scene files: reading them into the scene model and writing the model
// back in the same form. docs/scene-format.md is the reference of every key
// (the loader's key tables are in scene_keys.h); what follows is a summary.
//
// A scene file is one JSON object, written to be read and edited by people:
//
//   {
//     "render":  {"width": 640, "height": 480, "samples": 4, "frames": [1, 24],
//                 "fps": 24, "shadows": true, "reflection": true,
//                 "refraction": true, "recursion_limit": 16, "threads": 8},
//     "camera":  {"position": [0, 1, -4], "rotation": [0, 10, 0], "zoom": 3.2}
//                 (or "target": [x, y, z] with "up"; a lens: "fstop" or
//                 "aperture", "focal_distance"),
//     "ambient": {"color": [1, 1, 1], "intensity": 0.05},
//     "backdrop": {"color": [0, 0, 0]}  or  {"environment": "sky.exr"},
//     "images":  [{"name": "wood", "path": "wood.png"}],
//     "lights":  [{"name": "Key", "type": "spot", "position": [2, 4, -2],
//                  "rotation": [-30, 50, 0], "color": [1, 1, 1],
//                  "intensity": 1.0, "falloff": "inverse_square", "range": 5,
//                  "cone_angle": 30, "cone_edge": 5},
//                 {"type": "area", "width": 0.5, "height": 0.3, "samples": 16},
//                 {"type": "linear", "length": 1.2, "samples": 8}],
//     "surfaces": [{"name": "Glass", "transparency": 0.9,
//                   "refraction_index": 1.5,
//                   "shader": {"server": "ZEL_Vireon",
//                              "values": [["Specular layer", "Layer-2"],
//                                         ["Specular gain", 0.5]]}}],
//     "objects": [{"name": "Ball", "mesh": {"primitive": "sphere",
//                  "radius": 0.5, "segments": [48, 24]}, "surface": "Glass",
//                  "position": [0, 0.5, 0]}],
//     "custom_objects": [{"server": "ZEL_Sorvik", "object": "Ball",
//                         "values": {...}}],
//     "filters": [{"server": "ZEL_NoiseReduction", "values": [...]}]
//   }
//
// Units: distances in metres, angles in degrees (stored as radians),
// surface amounts and light intensities as fractions (1 = 100 %), times in
// seconds. An animatable value is a number or a list of keys
// [[time, value], ...] (a key [time, value, "stepped"] holds its value until
// the next); "position", "rotation" and "scale" are [x, y, z] of such values.
// Relative paths resolve against the scene file's folder.
//
// Meshes: {"primitive": "plane", "size": [w, d], "segments": [nx, nz]},
// {"primitive": "box", "size": [x, y, z], "segments": [nx, ny, nz]},
// {"primitive": "sphere", "radius": r, "segments": [around, rings]}, each
// with a "TXUV" map named by "uv_name" (default "uv");
// {"obj": "file.obj", "units": "mm" (or "scale": s or [sx, sy, sz]),
//  "materials": {"objMaterial": "Surface name"}} (or "surface": one name for
// the whole mesh); {"file": "mesh.ply" or "mesh.gltf", ...} with the same
// keys, read by the mesh library (mesh_import.h); or inline
// {"points": [[x, y, z], ...], "polygons": [[0, 1, 2], {"points": [...],
//  "surface": "Name"}], "vmaps": [{"type": "TXUV", "name": "uv",
//  "values": [[u, v] or null per point]}]}.
// An object's polygons name surfaces (the primitive's or inline mesh's
// "surface", the OBJ's materials). Each object gets its own surface of each
// name, set from the "surfaces" entry of that name whose "object" is this
// object, else the one without "object", else the host's defaults (an OBJ
// material library's colour when it gives one). Every surface entry must
// be used by some object.
//
// Plug-in values are what a user types into the plug-in's panel, given as
// an ordered list of [control, value] pairs (order matters where a control
// chooses what the next ones edit) or an object when it does not. Unknown
// keys anywhere are errors, so that a misspelt name is not silently ignored.
//
// A plug-in entry of a saved scene holds the instance's own saved data
// beside (or instead of) its values:
//   {"server": "ZEL_Vireon",
//    "data": {"encoding": "text", "state": "ZELT 1\nI4 130\n...end\n"}}
//   {"server": "ZEL_Vireon",
//    "data": {"encoding": "binary", "state": "<base64 of the binary state>"}}
// The state is what the handler's save wrote, in the host's text encoding
// (refhost/io/text_state.h) or its binary one (refhost/io/binary_state.h,
// base64 with padding). The host hands it to the handler's load in place
// of typing values; values given as well are typed in after the load, as
// edits on top of the saved instance.
//
// Every error is a SceneError whose text names the file, the JSON place and
// what was expected:
//   scene.json: /lights/0/type: expected one of "distant", "point", "spot",
//   got "area2"
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/scene/scene.h"

namespace refhost {

class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SceneLoadOptions {
  // Receives warnings (a missing material library); default: stderr.
  std::function<void(const std::string &)> warn;
  // Edits of the file's JSON made before it is read (scene_overrides.h),
  // by scene_load only.
  std::vector<std::string> overrides;
};

Scene scene_load(const std::string &path, const SceneLoadOptions &options = {});
// The text of a scene file, as scene_load reads it (SceneError when it
// cannot be opened or holds nothing but white space).
std::string scene_file_text(const std::string &path);
// The same over text in memory; `path` names the file in messages and its
// folder resolves relative paths.
Scene scene_parse(const std::string &text, const std::string &path,
                  const SceneLoadOptions &options = {});

// Writes the scene as JSON (paths relative to the new file's folder where
// they lie below it). Reading the result gives the same scene.
void scene_save(const Scene &scene, const std::string &path);
nlohmann::ordered_json scene_to_json(const Scene &scene, const std::string &folder);

// An error text in the loader's form: "<file>: <place>: <what>".
std::string scene_error_text(const std::string &file, const std::string &place,
                             const std::string &what);

}  // namespace refhost
