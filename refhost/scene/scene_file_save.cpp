// Writing the scene model back as a JSON scene file, in the form the loader
// reads: every setting written out (defaults included, so that a saved file
// shows what the host used), meshes by their source (primitive, OBJ file)
// or inline when the scene was built by code, angles in degrees.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/object_info.h"
#include "refhost/io/file_replace.h"
#include "refhost/scene/scene_file.h"

namespace refhost {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

namespace {

// Angles in the scene model are held in radians. Each one written out is multiplied by this
// factor, so a stored pi/2 appears in the file as 90.
constexpr double kToDeg = 180.0 / 3.14159265358979323846;

// Builds the whole JSON tree in one pass over a const Scene. The JSON type keeps keys in insertion
// order, so the order of assignments in these methods is the order a reader sees in the saved
// file. Items, surfaces and images are referred to by name, not by index.
class Writer {
 public:
  Writer(const Scene &scene, std::string folder) : s_(scene), folder_(std::move(folder)) {}

  J run() {
    J root = J::object();
    root["render"] = render();
    root["cameras"] = J::array();
    for (const Camera &c : s_.cameras) root["cameras"].push_back(camera(c));
    // The key is left out when no camera resolves. The name comes from the same name_of() that
    // camera() used for the entry itself, so the two match even for an unnamed camera.
    if (const Camera *rc = scene_camera(s_, s_.render_camera))
      root["render_camera"] = name_of(rc->item);
    root["ambient"] = {{"color", vec(s_.ambient_color)}, {"intensity", s_.ambient_intensity}};
    root["images"] = J::array();
    for (const SceneImage &im : s_.images)
      root["images"].push_back({{"name", im.name}, {"path", path(im.path)}});
    root["backdrop"] = backdrop();
    root["lights"] = J::array();
    for (const Light &l : s_.lights) root["lights"].push_back(light(l));
    root["surfaces"] = J::array();
    for (const Surface &sf : s_.surfaces) root["surfaces"].push_back(surface(sf));
    root["objects"] = J::array();
    for (const Object &o : s_.objects) root["objects"].push_back(object(o));
    root["custom_objects"] = J::array();
    for (const CustomObject &co : s_.custom_objects) {
      // plugin() does the conversion, and its parts are then copied into a new object so that
      // "object" stands right after "server". Only the keys that the custom_object table accepts
      // are taken over. An item that does not resolve gives an empty object name.
      J e = plugin(co.plugin);
      const Item *it = scene_item(s_, co.object);
      J out = J::object();
      out["server"] = e["server"];
      out["object"] = it ? name_of(*it) : std::string();
      if (e.contains("data")) out["data"] = e["data"];
      if (e.contains("values")) out["values"] = e["values"];
      root["custom_objects"].push_back(out);
    }
    root["filters"] = J::array();
    for (const PluginRef &f : s_.filters) root["filters"].push_back(plugin(f));
    return root;
  }

 private:
  // Items built by code may have no name; the file needs one to refer by.
  static std::string name_of(const Item &it) {
    if (!it.name.empty()) return it.name;
    // Indexed by the numeric value of the item type, so the order here must follow that enum. The
    // result depends on type and id alone: an item of type value 1 with id 7 is "Light 7" both in
    // its own entry and wherever a parent or surface refers to it.
    static const char *kinds[] = {"Object", "Light", "Camera"};
    return std::string(kinds[static_cast<int>(it.type)]) + " " + std::to_string(it.id);
  }

  static J vec(const Vec3 &v) { return J::array({v[0], v[1], v[2]}); }

  // A track without keys becomes a plain number; otherwise it becomes a list of [time, value]
  // entries, with "stepped" as a third element where it applies. The scale touches values, never
  // times: with kToDeg, a key of pi/2 at time 1 is written as [1, 90].
  static J track(const Track &t, double scale = 1.0) {
    if (t.keys.empty()) return t.value * scale;
    J keys = J::array();
    for (const Key &k : t.keys) {
      J e = J::array({k.time, k.value * scale});
      if (k.stepped) e.push_back("stepped");
      keys.push_back(e);
    }
    return keys;
  }

  // Each channel picks its own form, so one vector may mix plain numbers and key lists.
  static J track3(const std::array<Track, 3> &t, double scale = 1.0) {
    return J::array({track(t[0], scale), track(t[1], scale), track(t[2], scale)});
  }

  // Relative to the new file's folder when below it, else absolute.
  std::string path(const std::string &p) const {
    if (folder_.empty()) return p;
    // This compares path text only and never looks at the disk. With folder /a/scenes,
    // /a/scenes/tex/x.png becomes tex/x.png, while /a/other/x.png gives ../other/x.png and is
    // therefore returned as stored. The result is empty when no relative form exists, for example
    // between a relative and an absolute path.
    fs::path rel = fs::path(p).lexically_relative(fs::path(folder_));
    if (rel.empty()) return p;
    auto first = rel.begin();
    if (first != rel.end() && *first == "..") return p;
    // Forward slashes on every platform, so the file can move between systems.
    return rel.generic_string();
  }

  J render() const {
    const RenderSettings &r = s_.render;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object; the
    // frame range is a real two-element array, [start, end].
    return {{"width", r.width},
            {"height", r.height},
            {"pixel_aspect", r.pixel_aspect},
            {"samples", r.samples},
            {"frames", J::array({r.frame_start, r.frame_end})},
            {"frame_step", r.frame_step},
            {"fps", r.fps},
            {"shadows", r.shadows},
            {"reflection", r.reflection},
            {"refraction", r.refraction},
            {"recursion_limit", r.recursion_limit},
            {"threads", r.threads}};
  }

  // Adds the fields that objects, lights and cameras share to the caller's object. Callers run it
  // first so that these keys lead the entry. Only rotation is scaled to degrees, and "parent"
  // appears only when the parent id resolves to an item.
  void item(J &e, const Item &it) const {
    e["name"] = name_of(it);
    e["position"] = track3(it.position);
    e["rotation"] = track3(it.rotation, kToDeg);
    e["scale"] = track3(it.scale);
    if (const Item *p = scene_item(s_, it.parent)) e["parent"] = name_of(*p);
  }

  J camera(const Camera &c) const {
    J e = J::object();
    item(e, c.item);
    // Exactly one of the two lens keys is written: a positive field of view wins, otherwise the
    // zoom factor is used.
    if (c.hfov > 0.0)
      e["hfov"] = c.hfov * kToDeg;
    else
      e["zoom"] = c.zoom;
    if (c.has_target) {
      e["target"] = vec(c.target);
      e["up"] = vec(c.up);
    }
    // The f-stop takes precedence over the aperture radius, and neither key appears when both are
    // zero.
    if (c.fstop > 0.0) e["fstop"] = c.fstop;
    else if (c.aperture_radius > 0.0) e["aperture"] = c.aperture_radius;
    if (c.focal_distance > 0.0) e["focal_distance"] = c.focal_distance;
    return e;
  }

  J backdrop() const {
    const Backdrop &b = s_.backdrop;
    J e = {{"color", vec(b.color)}};
    // The environment is an index into the scene's images; a value outside the list means there is
    // none. The image's path is written here, not its name.
    if (b.environment >= 0 && b.environment < static_cast<int>(s_.images.size()))
      e["environment"] = path(s_.images[b.environment].path);
    e["intensity"] = b.environment_intensity;
    e["heading"] = b.environment_heading * kToDeg;
    return e;
  }

  J light(const Light &l) const {
    // Both name lists are indexed by enum value, so a new light type or falloff needs its entry at
    // the matching position.
    static const char *types[] = {"distant", "point", "spot", "linear", "area"};
    static const char *falloffs[] = {"none", "linear", "inverse_distance", "inverse_square"};
    J e = J::object();
    item(e, l.item);
    e["type"] = types[static_cast<int>(l.type)];
    e["color"] = vec(l.color);
    e["intensity"] = track(l.intensity);
    e["falloff"] = falloffs[static_cast<int>(l.falloff)];
    e["range"] = track(l.range);
    e["cone_angle"] = track(l.cone_angle, kToDeg);
    e["cone_edge"] = track(l.cone_edge, kToDeg);
    e["shadows"] = l.shadows;
    e["affect_diffuse"] = l.affect_diffuse;
    e["affect_specular"] = l.affect_specular;
    // Dimensions and sample count are written only for the light types that have an extent.
    if (l.type == LightType::Area) e["width"] = l.width, e["height"] = l.height;
    if (l.type == LightType::Linear) e["length"] = l.length;
    if (l.type == LightType::Area || l.type == LightType::Linear) e["samples"] = l.samples;
    return e;
  }

  // An index outside the list gives an empty name, which surface() takes as the sign to leave the
  // key out.
  std::string image_name(int index) const {
    if (index < 0 || index >= static_cast<int>(s_.images.size())) return {};
    return s_.images[index].name;
  }

  // Stored data the scene was loaded with goes back as it came; values
  // only when there are any beside data.
  static J plugin(const PluginRef &p) {
    J values = J::array();
    for (const PluginSetting &v : p.values) values.push_back(J::array({v.control, v.value}));
    J e = {{"server", p.server}};
    if (p.data.present)
      e["data"] = {{"encoding", p.data.encoding == PluginDataEncoding::Text ? "text" : "binary"},
                   {"state", p.data.state}};
    // Without stored data the values list is written even when empty, so an entry always carries
    // "data", "values" or both.
    if (!p.data.present || !p.values.empty()) e["values"] = values;
    if (!p.textures.empty()) {
      J textures = J::array();
      for (const PluginTexture &t : p.textures) textures.push_back(t.source);
      e["textures"] = textures;
    }
    return e;
  }

  J surface(const Surface &sf) const {
    J e = J::object();
    e["name"] = sf.name;
    if (const Item *o = scene_item(s_, sf.object)) e["object"] = name_of(*o);
    e["color"] = vec(sf.color);
    e["luminosity"] = sf.luminosity;
    e["diffuse"] = sf.diffuse;
    e["specular"] = sf.specular;
    e["glossiness"] = sf.glossiness;
    e["reflection"] = sf.reflection;
    e["transparency"] = sf.transparency;
    e["refraction_index"] = sf.refraction_index;
    e["translucency"] = sf.translucency;
    e["color_highlights"] = sf.color_highlights;
    e["color_filter"] = sf.color_filter;
    e["additive_transparency"] = sf.additive_transparency;
    e["diffuse_sharpness"] = sf.diffuse_sharpness;
    e["roughness"] = sf.roughness;
    e["sidedness"] = sf.sidedness;
    // Of the surface's settings, only this one and the two seam angles are angles and need
    // converting.
    e["smoothing_angle"] = sf.smoothing_angle * kToDeg;
    e["reflection_options"] = sf.reflection_options;
    e["refraction_options"] = sf.refraction_options;
    if (!image_name(sf.reflection_image).empty())
      e["reflection_image"] = image_name(sf.reflection_image);
    if (!image_name(sf.refraction_image).empty())
      e["refraction_image"] = image_name(sf.refraction_image);
    e["reflection_seam_angle"] = sf.reflection_seam_angle * kToDeg;
    e["refraction_seam_angle"] = sf.refraction_seam_angle * kToDeg;
    if (!image_name(sf.color_texture).empty()) e["color_texture"] = image_name(sf.color_texture);
    if (!sf.color_texture_uv.empty()) e["color_texture_uv"] = sf.color_texture_uv;
    if (!sf.shaders.empty()) {
      e["shaders"] = J::array();
      for (const PluginRef &p : sf.shaders) e["shaders"].push_back(plugin(p));
    }
    return e;
  }

  // A mesh the loader did not read (built by code) goes inline.
  J inline_mesh(const Mesh &m) const {
    J pts = J::array();
    for (const auto &p : m.points) pts.push_back(J::array({p[0], p[1], p[2]}));
    J polys = J::array();
    for (const Polygon &p : m.polygons) {
      J corners = J::array();
      for (int c = 0; c < p.count; ++c) corners.push_back(p.v[c]);
      // Polygons hold a surface index but the file refers by name; an index past the end of the
      // list falls back to "Default".
      std::string name = p.surface < s_.surfaces.size() ? s_.surfaces[p.surface].name : "Default";
      polys.push_back({{"points", corners}, {"surface", name}});
    }
    J e = {{"points", pts}, {"polygons", polys}};
    J maps = J::array();
    for (const VMap &v : m.vmaps) {
      const char *type = v.type == HOST_VMAP_TXUV   ? "TXUV"
                         : v.type == HOST_VMAP_WGHT ? "WGHT"
                         : v.type == HOST_VMAP_RGB  ? "RGB"
                                                    : nullptr;
      // Map types that have no name in the file format are skipped whole.
      if (!type) continue;
      J values = J::array();
      for (size_t i = 0; i < m.points.size(); ++i) {
        float val[4] = {0, 0, 0, 0};
        if (!vmap_point_value(v, static_cast<uint32_t>(i), val)) {
          // The null keeps the list aligned with the points. If point 1 of 3 has no value, the
          // list reads [a, null, c]; leaving the entry out would hand c to point 1.
          values.push_back(nullptr);
          continue;
        }
        J one = J::array();
        for (int k = 0; k < v.dim; ++k) one.push_back(val[k]);
        values.push_back(one);
      }
      maps.push_back({{"type", type}, {"name", v.name}, {"values", values}});
    }
    if (!maps.empty()) e["vmaps"] = maps;
    return e;
  }

  J object(const Object &o) const {
    J e = J::object();
    item(e, o.item);
    if (o.mesh_source.is_object() && !o.mesh_source.empty()) {
      // Works on a copy, since the scene is const. The file reference is rewritten from the
      // resolved mesh path, so a scene saved to another folder still points at the same mesh; the
      // other source settings stay as they were read.
      J m = o.mesh_source;
      if (m.contains("obj") && !o.mesh_path.empty()) m["obj"] = path(o.mesh_path);
      if (m.contains("file") && !o.mesh_path.empty()) m["file"] = path(o.mesh_path);
      e["mesh"] = m;
    } else {
      e["mesh"] = inline_mesh(o.mesh);
    }
    e["shadows"] = {{"self", (o.shadow_opts & HOST_OSHAD_SELF) != 0},
                    {"cast", (o.shadow_opts & HOST_OSHAD_CAST) != 0},
                    {"receive", (o.shadow_opts & HOST_OSHAD_RECEIVE) != 0}};
    e["dissolve"] = o.dissolve;
    if (!o.particles.empty()) {
      J list = J::array();
      for (const ParticleSystem &ps : o.particles) {
        J pos = J::array(), vel = J::array(), size = J::array(), age = J::array(),
          alive = J::array();
        // The position count decides how many particles there are. Longer companion arrays are cut
        // to it, while shorter ones end early and are caught by the size checks below.
        for (size_t i = 0; i < ps.position.size(); ++i) {
          pos.push_back(J::array({ps.position[i][0], ps.position[i][1], ps.position[i][2]}));
          if (i < ps.velocity.size())
            vel.push_back(J::array({ps.velocity[i][0], ps.velocity[i][1], ps.velocity[i][2]}));
          if (i < ps.size.size()) size.push_back(ps.size[i]);
          if (i < ps.age.size()) age.push_back(ps.age[i]);
          if (i < ps.alive.size()) alive.push_back(ps.alive[i] != 0);
        }
        J one = {{"position", pos}};
        // An attribute is written only if it covers every particle: with 3 positions and 2
        // velocities, "velocity" is left out. An empty system writes all five as empty lists.
        if (vel.size() == pos.size()) one["velocity"] = vel;
        if (size.size() == pos.size()) one["size"] = size;
        if (age.size() == pos.size()) one["age"] = age;
        if (alive.size() == pos.size()) one["alive"] = alive;
        list.push_back(one);
      }
      e["particles"] = list;
    }
    return e;
  }

  // Held by reference, so the scene must outlive the Writer.
  const Scene &s_;
  std::string folder_;
};

}  // namespace

// An empty folder leaves all paths as they are stored.
J scene_to_json(const Scene &scene, const std::string &folder) {
  return Writer(scene, folder).run();
}

void scene_save(const Scene &scene, const std::string &path) {
  std::error_code ec;
  // The folder has to be absolute for path() to relate it to absolute image and mesh paths. If
  // this fails, the result is an empty path, and paths are then written as stored.
  fs::path abs = fs::absolute(fs::path(path), ec);
  J root = scene_to_json(scene, abs.parent_path().lexically_normal().string());
  // The full text exists before the target file is touched, so an error while building it leaves
  // an earlier file as it was.
  const std::string text = root.dump(2) + "\n";
  try {
    file_replace_text(path, text);
  } catch (const std::runtime_error &e) {
    // Callers get write failures as the scene code's own error type, with the message kept.
    throw SceneError(e.what());
  }
}

}  // namespace refhost
