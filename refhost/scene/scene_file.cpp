// Reading JSON scene files into the scene model. Every value is read
// through a Node that knows its JSON place, so any error can say where it
// is and what was expected there; every object's keys are checked against
// the keys that place accepts.
#include "refhost/scene/scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "host/object_info.h"
#include "refhost/scene/json_error.h"
#include "refhost/scene/mesh_import.h"
#include "refhost/scene/obj_loader.h"
#include "refhost/scene/primitives.h"
#include "refhost/scene/scene_keys.h"
#include "refhost/scene/scene_overrides.h"

namespace refhost {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

// The result has the form "file: place: what". The root of the document has an empty place, which
// is printed as "/", so a scene that is an array gives "a.json: /: expected a JSON object, got an
// array of 2".
std::string scene_error_text(const std::string &file, const std::string &place,
                             const std::string &what) {
  return file + ": " + (place.empty() ? std::string("/") : place) + ": " + what;
}

namespace {

// Radians per degree. Angles in the scene file are in degrees and are multiplied by this as they
// are read, so the model holds radians: 90 becomes about 1.5708.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Builds the tail of a "wrong value" message. Arrays and objects are summed up rather than
// printed, since a point list or a whole mesh would bury the message. Numbers fall to the default
// case and print as JSON, for example "got 2.5".
std::string got(const J &j) {
  switch (j.type()) {
    case J::value_t::null: return "got null";
    case J::value_t::boolean: return std::string("got ") + (j.get<bool>() ? "true" : "false");
    case J::value_t::string: {
      std::string s = j.get<std::string>();
      // A string longer than 60 bytes is cut there, so that a long plug-in state put in the wrong
      // place doesn't flood the error text.
      if (s.size() > 60) s = s.substr(0, 60) + "...";
      return "got \"" + s + "\"";
    }
    case J::value_t::array: return "got an array of " + std::to_string(j.size());
    case J::value_t::object: return "got an object";
    default: return "got " + j.dump();
  }
}


// A value together with its JSON pointer, such as "/objects/0/mesh". The value is held by
// reference, so the JSON it came from must outlive the Node and must not be changed while Nodes
// point into it. Copying a Node copies the place but not the JSON.
struct Node {
  const J &j;
  std::string place;
};

// Stateless checks over Nodes: each reading method either returns a value of the right type and
// range or throws a SceneError naming the place. Callers therefore need no error paths of their
// own. The options are held by reference and must outlive the Reader.
class Reader {
 public:
  Reader(std::string file, std::string folder, const SceneLoadOptions &options)
      : file_(std::move(file)), folder_(std::move(folder)), options_(options) {}

  // Marked noreturn so that functions such as choice() and image_index() can end in a call to it
  // without a return statement after it.
  [[noreturn]] void fail(const Node &n, const std::string &what) const {
    throw SceneError(scene_error_text(file_, n.place, what));
  }
  // For errors found after the JSON has been walked, when the builder has kept the place as a
  // string but no longer has a Node for it.
  [[noreturn]] void fail_at(const std::string &place, const std::string &what) const {
    throw SceneError(scene_error_text(file_, place, what));
  }
  // A warning doesn't stop the load. It goes to the caller's callback when one is set and to
  // standard error otherwise.
  void warn(const std::string &text) const {
    if (options_.warn)
      options_.warn(text);
    else
      std::cerr << "warning: " << text << "\n";
  }

  const std::string &file() const { return file_; }

  // ---- structure
  // An object whose keys are all in its kind's table (scene_keys.h).
  void object(const Node &n, SceneKeyKind kind) const {
    if (!n.j.is_object()) fail(n, "expected an object, " + got(n.j));
    const std::vector<const char *> &keys = scene_keys(kind).keys;
    for (auto it = n.j.begin(); it != n.j.end(); ++it) {
      // A "comment" key is accepted in each object checked here, whatever its value, so that
      // authors can annotate a format that has no comments of its own.
      if (it.key() == "comment") continue;
      bool known = false;
      for (const char *k : keys) known = known || it.key() == k;
      if (known) continue;
      std::string list;
      for (const char *k : keys) list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
      fail_at(n.place + "/" + json_pointer_token(it.key()),
              "unknown key; expected one of " + list);
    }
  }
  // True also for a key whose value is null. Writing null is thus not the same as leaving the key
  // out: "width": null reaches integer() and fails with "got null".
  bool has(const Node &n, const char *key) const { return n.j.contains(key); }
  // The key must exist, so callers test has() or an equivalent first. With a missing key, at()
  // throws the JSON library's own exception, which carries no scene place and isn't a SceneError.
  Node child(const Node &n, const char *key) const {
    return Node{n.j.at(key), n.place + "/" + json_pointer_token(key)};
  }
  Node item(const Node &n, size_t i) const {
    return Node{n.j.at(i), n.place + "/" + std::to_string(i)};
  }
  // Both limits are inclusive. The wording follows from them: 3 and 3 gives "an array of 3
  // entries", 1 with no maximum gives "at least 1", and 3 and 4 gives "3 to 4".
  void array(const Node &n, size_t min = 0, size_t max = SIZE_MAX) const {
    if (!n.j.is_array()) fail(n, "expected an array, " + got(n.j));
    if (n.j.size() < min || n.j.size() > max) {
      std::string want = min == max ? std::to_string(min)
                         : max == SIZE_MAX ? "at least " + std::to_string(min)
                                           : std::to_string(min) + " to " + std::to_string(max);
      fail(n, "expected an array of " + want + " entries, " + got(n.j));
    }
  }

  // ---- values
  double number(const Node &n) const {
    if (!n.j.is_number()) fail(n, "expected a number, " + got(n.j));
    double v = n.j.get<double>();
    if (!std::isfinite(v)) fail(n, "expected a finite number");
    return v;
  }
  // Both ends of the range are accepted, so a dissolve of exactly 0 or 1 passes.
  double number(const Node &n, double min, double max) const {
    double v = number(n);
    if (v < min || v > max) {
      std::ostringstream s;
      s << "expected a number from " << min << " to " << max << ", got " << v;
      fail(n, s.str());
    }
    return v;
  }
  double positive(const Node &n) const {
    double v = number(n);
    if (!(v > 0.0)) fail(n, "expected a number above 0, " + got(n.j));
    return v;
  }
  // Accepts a number written with a decimal point as long as it has no fraction: 24.0 reads as 24,
  // while 24.5 fails.
  int integer(const Node &n, int min, int max) const {
    if (!n.j.is_number_integer() && !(n.j.is_number() && std::floor(n.j.get<double>()) == n.j.get<double>()))
      fail(n, "expected a whole number, " + got(n.j));
    // The range is tested on the double, before the cast. A value such as 1e12 is reported as out
    // of range instead of overflowing the int.
    double v = n.j.get<double>();
    if (v < min || v > max)
      fail(n, "expected a whole number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ", " + got(n.j));
    return static_cast<int>(v);
  }
  bool boolean(const Node &n) const {
    if (!n.j.is_boolean()) fail(n, "expected true or false, " + got(n.j));
    return n.j.get<bool>();
  }
  std::string string(const Node &n) const {
    if (!n.j.is_string()) fail(n, "expected a string, " + got(n.j));
    return n.j.get<std::string>();
  }
  std::string name(const Node &n) const {
    std::string s = string(n);
    if (s.empty()) fail(n, "expected a non-empty name");
    return s;
  }
  // Returns the position of the matching string in the options, compared with case. Callers cast
  // that position to an enum or use it to index a table, so the order of the strings at each call
  // is part of the meaning. A value of another type fails with the same message as an unknown
  // string.
  int choice(const Node &n, std::initializer_list<const char *> options) const {
    std::string list;
    for (const char *o : options) list += std::string(list.empty() ? "" : ", ") + "\"" + o + "\"";
    if (n.j.is_string()) {
      int i = 0;
      for (const char *o : options) {
        if (n.j.get<std::string>() == o) return i;
        ++i;
      }
    }
    fail(n, "expected one of " + list + ", " + got(n.j));
  }
  Vec3 vec3(const Node &n) const {
    array(n, 3, 3);
    return {number(item(n, 0)), number(item(n, 1)), number(item(n, 2))};
  }
  // Components below 0 are refused but there is no upper limit, so colours brighter than 1 pass.
  Vec3 color(const Node &n) const {
    array(n, 3, 3);
    Vec3 c;
    for (int i = 0; i < 3; ++i) {
      c[i] = number(item(n, i));
      if (c[i] < 0.0) fail(item(n, i), "expected a colour component of 0 or more");
    }
    return c;
  }
  // A path relative to the scene's folder, which must exist.
  std::string existing_path(const Node &n) const {
    std::string p = string(n);
    if (p.empty()) fail(n, "expected a file path");
    fs::path full = fs::path(p).is_absolute() ? fs::path(p) : fs::path(folder_) / p;
    // With an error code the file test reports a missing or unreadable path as "not a regular
    // file" instead of throwing a filesystem exception, so the failure still gets a scene place.
    std::error_code ec;
    if (!fs::is_regular_file(full, ec)) fail(n, "file not found: " + full.string());
    return fs::absolute(full, ec).lexically_normal().string();
  }

  // ---- animation
  Key key(const Node &n, double scale) const {
    array(n, 2, 3);
    Key k;
    k.time = number(item(n, 0));
    k.value = number(item(n, 1)) * scale;
    if (n.j.size() == 3) k.stepped = choice(item(n, 2), {"linear", "stepped"}) == 1;
    return k;
  }
  // Times must strictly increase, so two keys at the same time are an error too. The index in the
  // key list equals the index in the JSON array, which lets the message point at the later key of
  // the bad pair.
  void check_order(const Node &n, const std::vector<Key> &keys) const {
    for (size_t i = 1; i < keys.size(); ++i)
      if (!(keys[i].time > keys[i - 1].time))
        fail(item(n, i), "expected keys in increasing time order");
  }
  // A plain number gives a track without keys. A key list also sets the value to that of the first
  // key, so code that reads just the value gets a sensible figure: [[0, 10], [24, 20]] yields two
  // keys and the value 10.
  Track track(const Node &n, double scale = 1.0) const {
    Track t;
    if (n.j.is_number()) {
      t.value = number(n) * scale;
      return t;
    }
    if (!n.j.is_array() || n.j.empty())
      fail(n, "expected a number or a list of keys [[time, value], ...], " + got(n.j));
    // Keys are scaled while they are read, so the value copied from the first key below is already
    // in the model's unit and must not be scaled again.
    for (size_t i = 0; i < n.j.size(); ++i) t.keys.push_back(key(item(n, i), scale));
    check_order(n, t.keys);
    t.value = t.keys.front().value;
    return t;
  }
  // [x, y, z] of animatable values, or {"keys": [[time, [x, y, z]], ...]}.
  std::array<Track, 3> track3(const Node &n, double scale = 1.0) const {
    std::array<Track, 3> out;
    if (n.j.is_object()) {
      object(n, SceneKeyKind::VectorKeys);
      Node keys = child(n, "keys");
      array(keys, 1);
      for (size_t i = 0; i < keys.j.size(); ++i) {
        Node k = item(keys, i);
        array(k, 2, 3);
        double time = number(item(k, 0));
        Vec3 v = vec3(item(k, 1));
        bool stepped = k.j.size() == 3 && choice(item(k, 2), {"linear", "stepped"}) == 1;
        for (int c = 0; c < 3; ++c) out[c].keys.push_back(Key{time, v[c] * scale, stepped});
      }
      // The three tracks got the same times, so checking the first covers the other two. The list
      // itself is passed as the Node, which makes the error point at the offending key.
      check_order(keys, out[0].keys);
      for (auto &t : out) t.value = t.keys.front().value;
      return out;
    }
    if (!n.j.is_array() || n.j.size() != 3)
      fail(n, "expected [x, y, z] (numbers or key lists) or {\"keys\": ...}, " + got(n.j));
    for (int c = 0; c < 3; ++c) out[c] = track(item(n, c), scale);
    return out;
  }

  // ---- plug-ins
  PluginRef plugin(const Node &n) const {
    object(n, SceneKeyKind::Plugin);
    if (!has(n, "server")) fail(n, "expected a \"server\" naming the plug-in");
    PluginRef p;
    p.server = name(child(n, "server"));
    p.place = n.place;
    if (has(n, "data")) p.data = plugin_data(child(n, "data"));
    if (has(n, "textures")) {
      Node list = child(n, "textures");
      array(list, 1);
      for (size_t i = 0; i < list.j.size(); ++i) p.textures.push_back(plugin_texture(item(list, i)));
    }
    if (!has(n, "values")) return p;
    Node v = child(n, "values");
    if (v.j.is_object()) {
      // The object form keeps the order in which the settings are written, because the JSON type
      // in use is the ordered one.
      for (auto it = v.j.begin(); it != v.j.end(); ++it)
        p.values.push_back(PluginSetting{it.key(), it.value(),
                                         v.place + "/" + json_pointer_token(it.key())});
    } else if (v.j.is_array()) {
      // The pair form can name the same control label more than once, which an object can't
      // express. The pairs are kept in the order written.
      for (size_t i = 0; i < v.j.size(); ++i) {
        Node pair = item(v, i);
        if (!pair.j.is_array() || pair.j.size() != 2 || !pair.j[0].is_string())
          fail(pair, "expected [\"control label\", value], " + got(pair.j));
        p.values.push_back(PluginSetting{pair.j[0].get<std::string>(), pair.j[1], pair.place});
      }
    } else {
      fail(v, "expected a list of [control, value] pairs or an object, " + got(v.j));
    }
    return p;
  }

  // {"control": label, "gradients": [gradient, ...]}.
  PluginTexture plugin_texture(const Node &n) const {
    object(n, SceneKeyKind::PluginTexture);
    if (!has(n, "control") || !has(n, "gradients"))
      fail(n, "expected \"control\" and \"gradients\"");
    PluginTexture t;
    t.control = name(child(n, "control"));
    t.source = n.j;
    t.place = n.place;
    Node list = child(n, "gradients");
    array(list, 1);
    for (size_t i = 0; i < list.j.size(); ++i) t.gradients.push_back(gradient(item(list, i)));
    return t;
  }
  // Reads the key ramp for one plug-in input. The item, weight map and opacity are optional and
  // keep the defaults of PluginGradient when left out.
  PluginGradient gradient(const Node &n) const {
    object(n, SceneKeyKind::TextureGradient);
    if (!has(n, "input") || !has(n, "keys")) fail(n, "expected \"input\" and \"keys\"");
    PluginGradient g;
    g.place = n.place;
    g.input = name(child(n, "input"));
    if (has(n, "item")) g.item = name(child(n, "item"));
    if (has(n, "weight_map")) g.weight_map = name(child(n, "weight_map"));
    if (has(n, "opacity")) {
      Node o = child(n, "opacity");
      g.opacity = number(o);
      if (!(g.opacity >= 0.0 && g.opacity <= 1.0)) fail(o, "expected an opacity from 0 to 1");
    }
    Node keys = child(n, "keys");
    array(keys, 1);
    for (size_t i = 0; i < keys.j.size(); ++i) {
      Node k = item(keys, i);
      array(k, 2, 2);
      PluginGradientKey key;
      key.position = number(item(k, 0));
      Node v = item(k, 1);
      if (v.j.is_array()) {
        const Vec3 c = vec3(v);
        for (int a = 0; a < 3; ++a) key.value[a] = c[a];
      } else {
        // A single number stands for three equal components, so the key [0.5, 0.2] stores 0.2,
        // 0.2, 0.2, just as [0.5, [0.2, 0.2, 0.2]] would.
        key.value[0] = key.value[1] = key.value[2] = number(v);
      }
      // Compared with the last key already stored, so this test has to come before the push. Equal
      // positions are refused as well.
      if (i > 0 && !(key.position > g.keys.back().position))
        fail(item(k, 0), "expected keys in increasing position order");
      g.keys.push_back(key);
    }
    return g;
  }

  // {"encoding": "text" | "binary", "state": "..."}; the state is decoded
  // when the plug-in host loads the instance.
  PluginData plugin_data(const Node &n) const {
    object(n, SceneKeyKind::PluginData);
    if (!has(n, "encoding") || !has(n, "state"))
      fail(n, "expected \"encoding\" (\"text\" or \"binary\") and \"state\"");
    PluginData d;
    d.present = true;
    d.place = n.place;
    const bool text = choice(child(n, "encoding"), {"text", "binary"}) == 0;
    d.encoding = text ? PluginDataEncoding::Text : PluginDataEncoding::Binary;
    d.state = string(child(n, "state"));
    return d;
  }

 private:
  std::string file_, folder_;
  const SceneLoadOptions &options_;
};

// One animated component is enough to count as moving. camera() asks this before it takes a fixed
// distance to the target as the focal distance.
bool item_animated_position(const Item &item) {
  for (const Track &t : item.position)
    if (track_animated(t)) return true;
  return false;
}

// What an object's mesh element asks for, before surfaces are known.
struct PendingObject {
  size_t index;        // in Scene::objects
  std::string place;   // of the object
  std::vector<std::string> surface_names;  // local surface index -> name
  std::vector<std::string> surface_places;
  std::vector<ObjMaterial> materials;      // OBJ: per local surface
  std::string parent;
  std::string parent_place;
};

// One entry of the scene's "surfaces" list. It is a template: assign_surfaces() copies it for each
// object that uses the name and sets the used flag, and a definition still unused at the end is an
// error.
struct SurfaceDef {
  Surface surface;  // name and parameters; object filled per use
  std::string object;  // empty: any object
  std::string place;
  bool used = false;
};

// Fills a Scene in two phases. The sections are first read in a fixed order with their cross
// references kept as names; then surfaces are assigned, ids given and the names resolved. An error
// throws out of build() and leaves the Scene half filled, so it must then be discarded. Meant for
// one build() call per instance.
class SceneBuilder {
 public:
  SceneBuilder(const Reader &r, Scene &scene) : r_(r), s_(scene) {}

  void build(const Node &root) {
    r_.object(root, SceneKeyKind::Root);
    // The order here is independent of the key order in the file. Images come before the backdrop
    // and the surfaces because both look images up in the list, and image_index() fails for an
    // image not yet read.
    if (r_.has(root, "render")) render(r_.child(root, "render"));
    if (r_.has(root, "images")) images(r_.child(root, "images"));
    if (r_.has(root, "ambient")) ambient(r_.child(root, "ambient"));
    if (r_.has(root, "backdrop")) backdrop(r_.child(root, "backdrop"));
    if (r_.has(root, "surfaces")) surface_defs(r_.child(root, "surfaces"));
    if (r_.has(root, "objects")) {
      Node list = r_.child(root, "objects");
      r_.array(list);
      for (size_t i = 0; i < list.j.size(); ++i) object(r_.item(list, i));
    }
    if (r_.has(root, "lights")) {
      Node list = r_.child(root, "lights");
      r_.array(list);
      for (size_t i = 0; i < list.j.size(); ++i) light(r_.item(list, i));
    }
    if (r_.has(root, "camera") && r_.has(root, "cameras"))
      r_.fail(r_.child(root, "cameras"), "expected either \"camera\" or \"cameras\", not both");
    if (r_.has(root, "camera")) camera(r_.child(root, "camera"));
    if (r_.has(root, "cameras")) {
      Node list = r_.child(root, "cameras");
      r_.array(list, 1);
      for (size_t i = 0; i < list.j.size(); ++i) camera(r_.item(list, i));
    }
    // A scene without cameras gets a default one. The parent and place lists get an entry too,
    // because they are indexed in step with the cameras. The default takes the name "Camera", so
    // another item with that name is reported as a duplicate.
    if (s_.cameras.empty()) {
      Camera c;
      c.item.name = "Camera";
      s_.cameras.push_back(c);
      camera_parents_.push_back({});
      camera_places_.push_back("/camera");
    }
    // These four steps depend on each other. Assigning appends the surfaces, so it runs before ids
    // are given; names must be unique before a parent can be looked up by name; and resolving
    // parents copies ids, so it needs them to exist.
    assign_surfaces();
    scene_assign_ids(s_);
    unique_names();
    resolve_parents();
    // The first camera renders unless "render_camera" names another. There is at least one camera
    // by now, so front() is valid.
    s_.render_camera = s_.cameras.front().item.id;
    if (r_.has(root, "render_camera")) {
      Node n = r_.child(root, "render_camera");
      std::string want = r_.name(n);
      const Item *it = scene_find_item(s_, want);
      if (!it || it->type != ItemType::Camera) r_.fail(n, "no camera named \"" + want + "\"");
      s_.render_camera = it->id;
    }
    // Custom objects are read this late because they store the id of the object they attach to,
    // and ids exist only after scene_assign_ids().
    if (r_.has(root, "custom_objects")) custom_objects(r_.child(root, "custom_objects"));
    if (r_.has(root, "filters")) {
      Node list = r_.child(root, "filters");
      r_.array(list);
      for (size_t i = 0; i < list.j.size(); ++i) s_.filters.push_back(r_.plugin(r_.item(list, i)));
    }
    // Done last so that an environment image added by backdrop() is included. Mesh files were
    // recorded while the objects were read and so come before the images.
    for (const SceneImage &im : s_.images)
      s_.inputs.push_back(SceneInput{im.path, "the image at " + im.place});
  }

 private:
  struct ParentLink {
    std::string name;
    std::string place;
  };

  // Keys left out keep the defaults of RenderSettings. The limits stop absurd sizes and counts
  // here, with a place, before anything is allocated from them.
  void render(const Node &n) {
    r_.object(n, SceneKeyKind::Render);
    RenderSettings &rs = s_.render;
    if (r_.has(n, "width")) rs.width = r_.integer(r_.child(n, "width"), 1, 16384);
    if (r_.has(n, "height")) rs.height = r_.integer(r_.child(n, "height"), 1, 16384);
    if (r_.has(n, "pixel_aspect")) rs.pixel_aspect = r_.positive(r_.child(n, "pixel_aspect"));
    if (r_.has(n, "samples")) rs.samples = r_.integer(r_.child(n, "samples"), 1, 1024);
    if (r_.has(n, "frames")) {
      Node f = r_.child(n, "frames");
      // A single number means one frame: 5 sets both start and end to 5. Frame numbers may be
      // negative, but a range must not run backwards.
      if (f.j.is_number()) {
        rs.frame_start = rs.frame_end = r_.integer(f, -1000000, 1000000);
      } else {
        r_.array(f, 2, 2);
        rs.frame_start = r_.integer(r_.item(f, 0), -1000000, 1000000);
        rs.frame_end = r_.integer(r_.item(f, 1), -1000000, 1000000);
        if (rs.frame_end < rs.frame_start)
          r_.fail(r_.item(f, 1), "expected the last frame at or after the first");
      }
    }
    if (r_.has(n, "frame_step")) rs.frame_step = r_.integer(r_.child(n, "frame_step"), 1, 1000000);
    if (r_.has(n, "fps")) rs.fps = r_.positive(r_.child(n, "fps"));
    if (r_.has(n, "shadows")) rs.shadows = r_.boolean(r_.child(n, "shadows"));
    if (r_.has(n, "reflection")) rs.reflection = r_.boolean(r_.child(n, "reflection"));
    if (r_.has(n, "refraction")) rs.refraction = r_.boolean(r_.child(n, "refraction"));
    if (r_.has(n, "recursion_limit"))
      rs.recursion_limit = r_.integer(r_.child(n, "recursion_limit"), 0, 64);
    // 0: every core of the machine.
    if (r_.has(n, "threads")) rs.threads = r_.integer(r_.child(n, "threads"), 0, 256);
  }

  // Turns an image name into its index in the scene's list. On failure the message lists the known
  // names, or says that the scene has none, which tells a typo from a missing section.
  int image_index(const Node &n) {
    std::string want = r_.name(n);
    for (size_t i = 0; i < s_.images.size(); ++i)
      if (s_.images[i].name == want) return static_cast<int>(i);
    std::string names;
    for (const auto &im : s_.images) names += (names.empty() ? "" : ", ") + ("\"" + im.name + "\"");
    r_.fail(n, "no image named \"" + want + "\"" +
                   (names.empty() ? " (the scene has no \"images\")" : "; images: " + names));
  }

  void images(const Node &n) {
    r_.array(n);
    for (size_t i = 0; i < n.j.size(); ++i) {
      Node e = r_.item(n, i);
      r_.object(e, SceneKeyKind::Image);
      if (!r_.has(e, "path")) r_.fail(e, "expected a \"path\"");
      SceneImage im;
      im.path = r_.existing_path(r_.child(e, "path"));
      im.place = e.place + "/path";
      // Without a name the image is called after its file, so "tex/sky.png" becomes "sky". Two
      // files with the same stem in different folders then clash, and one of them needs an
      // explicit name.
      im.name = r_.has(e, "name") ? r_.name(r_.child(e, "name"))
                                  : fs::path(im.path).stem().string();
      for (const auto &other : s_.images)
        if (other.name == im.name) r_.fail(e, "a second image named \"" + im.name + "\"");
      s_.images.push_back(im);
    }
  }

  void ambient(const Node &n) {
    r_.object(n, SceneKeyKind::Ambient);
    if (r_.has(n, "color")) s_.ambient_color = r_.color(r_.child(n, "color"));
    if (r_.has(n, "intensity")) s_.ambient_intensity = r_.number(r_.child(n, "intensity"));
  }

  void backdrop(const Node &n) {
    r_.object(n, SceneKeyKind::Backdrop);
    Backdrop &b = s_.backdrop;
    if (r_.has(n, "color")) b.color = r_.color(r_.child(n, "color"));
    if (r_.has(n, "environment")) {
      Node e = r_.child(n, "environment");
      std::string path = r_.existing_path(e);
      // An environment that is already among the images is shared instead of being added again.
      // This works by comparing the absolute, normalised paths that existing_path() returns.
      int found = -1;
      for (size_t i = 0; i < s_.images.size(); ++i)
        if (s_.images[i].path == path) found = static_cast<int>(i);
      if (found < 0) {
        SceneImage im;
        im.path = path;
        im.place = e.place;
        im.name = fs::path(path).stem().string();
        // The name comes from the file here, and the author had no way to choose it. A clash is
        // therefore avoided by a suffix instead of reported: with an image "sky" listed, the
        // environment becomes "sky_environment".
        for (const auto &other : s_.images)
          if (other.name == im.name) im.name += "_environment";
        s_.images.push_back(im);
        found = static_cast<int>(s_.images.size() - 1);
      }
      b.environment = found;
    }
    if (r_.has(n, "intensity")) b.environment_intensity = r_.number(r_.child(n, "intensity"));
    if (r_.has(n, "heading")) b.environment_heading = r_.number(r_.child(n, "heading")) * kDeg;
  }

  void surface_defs(const Node &n) {
    r_.array(n);
    for (size_t i = 0; i < n.j.size(); ++i) {
      Node e = r_.item(n, i);
      r_.object(e, SceneKeyKind::Surface);
      if (!r_.has(e, "name")) r_.fail(e, "expected a \"name\"");
      SurfaceDef d;
      d.place = e.place;
      Surface &s = d.surface;
      s.name = r_.name(r_.child(e, "name"));
      if (r_.has(e, "object")) d.object = r_.name(r_.child(e, "object"));
      // The name and the object together must be unique. "Paint" may be defined once without an
      // object and once more for each object; assign_surfaces() can then expect at most one match
      // of each kind.
      for (const SurfaceDef &other : defs_)
        if (other.surface.name == s.name && other.object == d.object)
          r_.fail(e, "a second surface \"" + s.name + "\"" +
                         (d.object.empty() ? "" : " for object \"" + d.object + "\""));
      // Reads a number if the key is there and otherwise leaves the default of Surface in the
      // field. No range is imposed on these amounts.
      auto amount = [&](const char *key, double &field) {
        if (r_.has(e, key)) field = r_.number(r_.child(e, key));
      };
      if (r_.has(e, "color")) s.color = r_.color(r_.child(e, "color"));
      amount("luminosity", s.luminosity);
      amount("diffuse", s.diffuse);
      amount("specular", s.specular);
      amount("glossiness", s.glossiness);
      amount("reflection", s.reflection);
      amount("transparency", s.transparency);
      if (r_.has(e, "refraction_index"))
        s.refraction_index = r_.positive(r_.child(e, "refraction_index"));
      amount("translucency", s.translucency);
      amount("color_highlights", s.color_highlights);
      amount("color_filter", s.color_filter);
      amount("additive_transparency", s.additive_transparency);
      amount("diffuse_sharpness", s.diffuse_sharpness);
      amount("roughness", s.roughness);
      if (r_.has(e, "sidedness")) {
        Node sd = r_.child(e, "sidedness");
        // The words are shorthand for the stored numbers: "front" is 1 and "both" is 3. The number
        // may also be written directly, from 0 to 3.
        if (sd.j.is_string())
          s.sidedness = r_.choice(sd, {"front", "both"}) == 0 ? 1 : 3;
        else
          s.sidedness = r_.integer(sd, 0, 3);
      }
      if (r_.has(e, "smoothing_angle"))
        s.smoothing_angle = r_.number(r_.child(e, "smoothing_angle"), 0.0, 180.0) * kDeg;
      if (r_.has(e, "reflection_options"))
        s.reflection_options = r_.integer(r_.child(e, "reflection_options"), 0, 3);
      if (r_.has(e, "refraction_options"))
        s.refraction_options = r_.integer(r_.child(e, "refraction_options"), 0, 3);
      if (r_.has(e, "reflection_image"))
        s.reflection_image = image_index(r_.child(e, "reflection_image"));
      if (r_.has(e, "refraction_image"))
        s.refraction_image = image_index(r_.child(e, "refraction_image"));
      if (r_.has(e, "reflection_seam_angle"))
        s.reflection_seam_angle = r_.number(r_.child(e, "reflection_seam_angle")) * kDeg;
      if (r_.has(e, "refraction_seam_angle"))
        s.refraction_seam_angle = r_.number(r_.child(e, "refraction_seam_angle")) * kDeg;
      if (r_.has(e, "color_texture")) s.color_texture = image_index(r_.child(e, "color_texture"));
      if (r_.has(e, "color_texture_uv"))
        s.color_texture_uv = r_.name(r_.child(e, "color_texture_uv"));
      if (r_.has(e, "shader") && r_.has(e, "shaders"))
        r_.fail(r_.child(e, "shaders"), "expected either \"shader\" or \"shaders\", not both");
      if (r_.has(e, "shader")) s.shaders.push_back(r_.plugin(r_.child(e, "shader")));
      if (r_.has(e, "shaders")) {
        Node list = r_.child(e, "shaders");
        r_.array(list);
        for (size_t k = 0; k < list.j.size(); ++k) s.shaders.push_back(r_.plugin(r_.item(list, k)));
      }
      defs_.push_back(std::move(d));
    }
  }

  // Reads what objects, lights and cameras share. The parent is returned as a name with its place
  // and not looked up, since it may be an item further down the file; resolve_parents() turns it
  // into an id. An empty name in the result means no parent.
  ParentLink item_common(const Node &n, Item &item, const char *default_name) {
    if (r_.has(n, "name"))
      item.name = r_.name(r_.child(n, "name"));
    else
      item.name = default_name;
    if (r_.has(n, "position")) item.position = r_.track3(r_.child(n, "position"));
    // Rotations alone are scaled here, from degrees to radians; positions and scales are stored as
    // written.
    if (r_.has(n, "rotation")) item.rotation = r_.track3(r_.child(n, "rotation"), kDeg);
    if (r_.has(n, "scale")) item.scale = r_.track3(r_.child(n, "scale"));
    ParentLink link;
    if (r_.has(n, "parent")) {
      link.name = r_.name(r_.child(n, "parent"));
      link.place = n.place + "/parent";
    }
    return link;
  }

  // The parent link and the place are stored before the camera itself. The three lists still
  // match, because a failure in between throws and ends the whole build.
  void camera(const Node &n) {
    r_.object(n, SceneKeyKind::Camera);
    Camera c;
    camera_parents_.push_back(item_common(n, c.item, "Camera"));
    camera_places_.push_back(n.place);
    if (r_.has(n, "zoom") && r_.has(n, "hfov"))
      r_.fail(r_.child(n, "hfov"), "expected either \"zoom\" or \"hfov\", not both");
    if (r_.has(n, "zoom")) c.zoom = r_.positive(r_.child(n, "zoom"));
    if (r_.has(n, "hfov")) c.hfov = r_.number(r_.child(n, "hfov"), 0.01, 179.0) * kDeg;
    if (r_.has(n, "target")) {
      c.has_target = true;
      c.target = r_.vec3(r_.child(n, "target"));
    }
    if (r_.has(n, "up")) {
      if (!c.has_target) r_.fail(r_.child(n, "up"), "\"up\" is only used with a \"target\"");
      Node up = r_.child(n, "up");
      c.up = r_.vec3(up);
      if (c.up[0] == 0.0 && c.up[1] == 0.0 && c.up[2] == 0.0)
        r_.fail(up, "expected a direction, not [0, 0, 0]");
    }
    if (r_.has(n, "aperture") && r_.has(n, "fstop"))
      r_.fail(r_.child(n, "fstop"), "expected either \"aperture\" or \"fstop\", not both");
    if (r_.has(n, "aperture")) c.aperture_radius = r_.number(r_.child(n, "aperture"), 0.0, 1e6);
    if (r_.has(n, "fstop")) c.fstop = r_.number(r_.child(n, "fstop"), 0.5, 1e6);
    if (r_.has(n, "focal_distance")) c.focal_distance = r_.positive(r_.child(n, "focal_distance"));
    // An aperture of 0 doesn't count as a lens, so it needs no focal distance. For a real lens
    // without one, the distance from the camera to the target is used: a camera at [0, 0, 0] with
    // its target at [3, 4, 0] focuses at 5.
    if ((c.aperture_radius > 0.0 || c.fstop > 0.0) && c.focal_distance <= 0.0) {
      // The target is what the camera looks at: keep it sharp.
      bool still = !item_animated_position(c.item);
      if (!c.has_target || !still)
        r_.fail(n, "a lens (\"aperture\" or \"fstop\") needs a \"focal_distance\" "
                   "(or a \"target\" and a camera that does not move)");
      Vec3 p{c.item.position[0].value, c.item.position[1].value, c.item.position[2].value};
      double d2 = 0.0;
      for (int i = 0; i < 3; ++i) d2 += (c.target[i] - p[i]) * (c.target[i] - p[i]);
      if (!(d2 > 0.0)) r_.fail(r_.child(n, "target"), "the target is where the camera is");
      // With a parent, the camera's own position no longer tells where it is in the scene, so the
      // distance to the target can't be worked out here and must be given.
      if (c.item.parent == 0 && !r_.has(n, "parent")) c.focal_distance = std::sqrt(d2);
      else r_.fail(n, "a lens on a parented camera needs a \"focal_distance\"");
    }
    s_.cameras.push_back(std::move(c));
  }

  void light(const Node &n) {
    r_.object(n, SceneKeyKind::Light);
    Light l;
    light_parents_.push_back(item_common(n, l.item, "Light"));
    // The index returned by choice() is cast straight to the enum, so these names must stay in the
    // order of LightType. The same holds for the falloff names and Falloff below.
    if (r_.has(n, "type"))
      l.type = static_cast<LightType>(
          r_.choice(r_.child(n, "type"), {"distant", "point", "spot", "linear", "area"}));
    // Must follow the reading of the type, because which size keys are allowed depends on it.
    light_size(n, l);
    if (r_.has(n, "color")) l.color = r_.color(r_.child(n, "color"));
    if (r_.has(n, "intensity")) l.intensity = r_.track(r_.child(n, "intensity"));
    if (r_.has(n, "falloff"))
      l.falloff = static_cast<Falloff>(r_.choice(
          r_.child(n, "falloff"), {"none", "linear", "inverse_distance", "inverse_square"}));
    if (r_.has(n, "range")) l.range = r_.track(r_.child(n, "range"));
    if (r_.has(n, "cone_angle")) l.cone_angle = r_.track(r_.child(n, "cone_angle"), kDeg);
    if (r_.has(n, "cone_edge")) l.cone_edge = r_.track(r_.child(n, "cone_edge"), kDeg);
    if (r_.has(n, "shadows")) l.shadows = r_.boolean(r_.child(n, "shadows"));
    l.shadow_type = l.shadows ? 1 : 0;
    if (r_.has(n, "affect_diffuse")) l.affect_diffuse = r_.boolean(r_.child(n, "affect_diffuse"));
    if (r_.has(n, "affect_specular"))
      l.affect_specular = r_.boolean(r_.child(n, "affect_specular"));
    s_.lights.push_back(std::move(l));
  }

  // The size and shadow samples of area and linear lights; other lights
  // have no size, so the keys there are mistakes worth naming.
  void light_size(const Node &n, Light &l) {
    const bool area = l.type == LightType::Area, linear = l.type == LightType::Linear;
    for (const char *key : {"width", "height", "length", "samples"}) {
      if (!r_.has(n, key)) continue;
      // Samples fit area and linear lights, length fits linear ones, and width and height fit area
      // ones. A "length" on an area light is therefore an error, although the key table accepts
      // the key for lights in general.
      bool fits = std::strcmp(key, "samples") == 0 ? (area || linear)
                  : std::strcmp(key, "length") == 0 ? linear
                                                     : area;
      if (!fits)
        r_.fail(r_.child(n, key), std::string("\"") + key + "\" does not apply to this type of light");
    }
    if (r_.has(n, "width")) l.width = r_.positive(r_.child(n, "width"));
    if (r_.has(n, "height")) l.height = r_.positive(r_.child(n, "height"));
    if (r_.has(n, "length")) l.length = r_.positive(r_.child(n, "length"));
    if (r_.has(n, "samples")) l.samples = r_.integer(r_.child(n, "samples"), 1, 1024);
  }

  // Reads an object and queues a PendingObject with the surface names its mesh asks for. Surface
  // definitions aren't matched here; that waits for assign_surfaces(), when all objects are known.
  void object(const Node &n) {
    r_.object(n, SceneKeyKind::Object);
    Object o;
    PendingObject pend;
    ParentLink link = item_common(n, o.item, "Object");
    pend.parent = link.name;
    pend.parent_place = link.place;
    pend.place = n.place;
    o.filename = o.item.name;
    if (!r_.has(n, "mesh")) r_.fail(n, "expected a \"mesh\"");
    Node m = r_.child(n, "mesh");
    std::string surface = "Default";
    // The place does more than serve error messages. It ends in "/surface" only when a surface was
    // named explicitly, and mesh() uses that ending to tell a chosen surface from the "Default"
    // fallback.
    std::string surface_place = n.place;
    if (r_.has(n, "surface")) {
      surface = r_.name(r_.child(n, "surface"));
      surface_place = n.place + "/surface";
    }
    mesh(m, o, pend, surface, surface_place);
    // Has to come after mesh(), which stores the mesh's JSON in mesh_source. These checks look in
    // that copy for a second, conflicting way of naming surfaces.
    if (r_.has(n, "surface") && o.mesh_source.contains("surface"))
      r_.fail(r_.child(n, "surface"), "expected the surface either here or in \"mesh\", not both");
    if (r_.has(n, "surface") && (o.mesh_source.contains("obj") || o.mesh_source.contains("file")) &&
        o.mesh_source.contains("materials"))
      r_.fail(r_.child(n, "surface"),
              "expected either \"surface\" (one surface for the whole mesh) or the mesh's "
              "\"materials\", not both");
    // Writes the object's surface into the stored mesh description, so that mesh_source on its own
    // says which surface the mesh uses.
    if (r_.has(n, "surface")) o.mesh_source["surface"] = surface;
    if (r_.has(n, "shadows")) {
      Node sh = r_.child(n, "shadows");
      r_.object(sh, SceneKeyKind::ObjectShadows);
      // Each flag is on unless it is set to false, so {"cast": false} leaves self and receive on.
      // Without a "shadows" key this block is skipped and the default of Object stays.
      unsigned bits = 0;
      bits |= (!r_.has(sh, "self") || r_.boolean(r_.child(sh, "self"))) ? HOST_OSHAD_SELF : 0u;
      bits |= (!r_.has(sh, "cast") || r_.boolean(r_.child(sh, "cast"))) ? HOST_OSHAD_CAST : 0u;
      bits |= (!r_.has(sh, "receive") || r_.boolean(r_.child(sh, "receive"))) ? HOST_OSHAD_RECEIVE
                                                                               : 0u;
      o.shadow_opts = bits;
    }
    if (r_.has(n, "dissolve")) o.dissolve = r_.number(r_.child(n, "dissolve"), 0.0, 1.0);
    if (r_.has(n, "particles")) {
      Node list = r_.child(n, "particles");
      r_.array(list);
      for (size_t i = 0; i < list.j.size(); ++i) o.particles.push_back(particles(r_.item(list, i)));
    }
    // The index is the size before the push, which is where the object lands. Objects and pending
    // entries are pushed together, so both lists share the same numbering.
    pend.index = s_.objects.size();
    s_.objects.push_back(std::move(o));
    pending_.push_back(std::move(pend));
  }

  // The position list sets the particle count, and each other list given must have exactly that
  // length: with 3 positions, 2 sizes are an error. Lists left out are filled to the same length,
  // so the arrays in the result can be indexed together. An empty position list gives an empty
  // system.
  ParticleSystem particles(const Node &n) {
    r_.object(n, SceneKeyKind::Particles);
    if (!r_.has(n, "position")) r_.fail(n, "expected a \"position\" list");
    ParticleSystem ps;
    Node pos = r_.child(n, "position");
    r_.array(pos);
    size_t count = pos.j.size();
    auto vecs = [&](const char *key, std::vector<std::array<float, 3>> &out) {
      out.assign(count, {0.0f, 0.0f, 0.0f});
      if (!r_.has(n, key)) return;
      Node list = r_.child(n, key);
      r_.array(list, count, count);
      for (size_t i = 0; i < count; ++i) {
        Vec3 v = r_.vec3(r_.item(list, i));
        out[i] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
      }
    };
    auto scalars = [&](const char *key, std::vector<float> &out, float def) {
      out.assign(count, def);
      if (!r_.has(n, key)) return;
      Node list = r_.child(n, key);
      r_.array(list, count, count);
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(r_.number(r_.item(list, i)));
    };
    vecs("position", ps.position);
    vecs("velocity", ps.velocity);
    scalars("size", ps.size, 0.01f);
    scalars("age", ps.age, 0.0f);
    ps.alive.assign(count, 1);
    if (r_.has(n, "alive")) {
      Node list = r_.child(n, "alive");
      r_.array(list, count, count);
      for (size_t i = 0; i < count; ++i) ps.alive[i] = r_.boolean(r_.item(list, i)) ? 1 : 0;
    }
    return ps;
  }

  // Replaces the first n entries of the defaults and leaves the rest. For a plane with [4, 2] the
  // result is 4, 2, 1, and the caller ignores the last. The minimum is shared by all directions,
  // which is why the sphere, with 3 and 2, reads its own.
  static std::array<int, 3> segments_of(const Reader &r, const Node &m, size_t n,
                                        std::array<int, 3> def, int min) {
    if (!r.has(m, "segments")) return def;
    Node s = r.child(m, "segments");
    r.array(s, n, n);
    for (size_t i = 0; i < n; ++i) def[i] = r.integer(r.item(s, i), min, 4096);
    return def;
  }

  // Builds the geometry for one of the mesh forms and fills the surface lists of the pending
  // object to match. The polygons must end up with local surface numbers that are valid indices
  // into those lists, because assign_surfaces() uses them without a further check.
  void mesh(const Node &m, Object &o, PendingObject &pend, const std::string &surface,
            const std::string &surface_place) {
    if (!m.j.is_object()) r_.fail(m, "expected a mesh object, " + r_got(m));
    o.mesh_source = m.j;
    std::string uv = "uv";
    // Called in each branch after the keys are checked, so a "uv_name" on a mesh form that doesn't
    // take one is reported as an unknown key first.
    auto uv_name = [&]() {
      if (r_.has(m, "uv_name")) uv = r_.name(r_.child(m, "uv_name"));
    };
    std::string surf = surface;
    std::string surf_place = surface_place;
    // A surface named in the mesh replaces the one passed in. Naming it on the object as well is
    // refused later by object(), which can see both.
    if (r_.has(m, "surface")) {
      surf = r_.name(r_.child(m, "surface"));
      surf_place = m.place + "/surface";
    }
    if (r_.has(m, "primitive")) {
      Node kind = r_.child(m, "primitive");
      int k = r_.choice(kind, {"plane", "box", "sphere"});
      if (k == 0) {
        r_.object(m, SceneKeyKind::MeshPlane);
        uv_name();
        double w = 1.0, d = 1.0;
        if (r_.has(m, "size")) {
          Node sz = r_.child(m, "size");
          r_.array(sz, 2, 2);
          w = r_.positive(r_.item(sz, 0));
          d = r_.positive(r_.item(sz, 1));
        }
        auto seg = segments_of(r_, m, 2, {1, 1, 1}, 1);
        o.mesh = primitive_plane(w, d, seg[0], seg[1], 0, uv);
      } else if (k == 1) {
        r_.object(m, SceneKeyKind::MeshBox);
        uv_name();
        Vec3 size{1.0, 1.0, 1.0};
        if (r_.has(m, "size")) {
          Node sz = r_.child(m, "size");
          r_.array(sz, 3, 3);
          for (int i = 0; i < 3; ++i) size[i] = r_.positive(r_.item(sz, i));
        }
        o.mesh = primitive_box(size, segments_of(r_, m, 3, {1, 1, 1}, 1), 0, uv);
      } else {
        r_.object(m, SceneKeyKind::MeshSphere);
        uv_name();
        double radius = r_.has(m, "radius") ? r_.positive(r_.child(m, "radius")) : 0.5;
        std::array<int, 3> seg{24, 12, 0};
        if (r_.has(m, "segments")) {
          Node s = r_.child(m, "segments");
          r_.array(s, 2, 2);
          seg[0] = r_.integer(r_.item(s, 0), 3, 4096);
          seg[1] = r_.integer(r_.item(s, 1), 2, 4096);
        }
        o.mesh = primitive_sphere(radius, seg[0], seg[1], 0, uv);
      }
      // A primitive has one surface, so the polygons built above have to carry local number 0. The
      // empty material means that no colour comes from a file if the scene doesn't define this
      // surface.
      pend.surface_names = {surf};
      pend.surface_places = {surf_place};
      pend.materials = {ObjMaterial{}};
    } else if (r_.has(m, "obj") || r_.has(m, "file")) {
      const bool is_obj = r_.has(m, "obj");
      if (is_obj && r_.has(m, "file"))
        r_.fail(r_.child(m, "file"), "expected either \"obj\" or \"file\", not both");
      r_.object(m, is_obj ? SceneKeyKind::MeshObj : SceneKeyKind::MeshFile);
      if (r_.has(m, "surface") && r_.has(m, "materials"))
        r_.fail(r_.child(m, "surface"),
                "expected either \"surface\" (one surface for the whole mesh) or \"materials\", "
                "not both");
      uv_name();
      ObjOptions opt;
      opt.uv_name = uv;
      if (r_.has(m, "scale") && r_.has(m, "units"))
        r_.fail(r_.child(m, "units"), "expected either \"scale\" or \"units\", not both");
      if (r_.has(m, "units")) {
        // Metres per unit, in the order of the names given to choice(). With "mm" a coordinate of
        // 250 becomes 0.25.
        static const double unit[] = {1.0, 0.01, 0.001};
        double f = unit[r_.choice(r_.child(m, "units"), {"m", "cm", "mm"})];
        opt.scale = {f, f, f};
      }
      if (r_.has(m, "scale")) {
        Node sc = r_.child(m, "scale");
        if (sc.j.is_number()) {
          double f = r_.positive(sc);
          opt.scale = {f, f, f};
        } else {
          r_.array(sc, 3, 3);
          for (int i = 0; i < 3; ++i) opt.scale[i] = r_.positive(r_.item(sc, i));
        }
      }
      Node file = r_.child(m, is_obj ? "obj" : "file");
      o.mesh_path = r_.existing_path(file);
      ObjMesh obj;
      try {
        auto warn = [&](const std::string &w) { r_.warn(scene_error_text(r_.file(), file.place, w)); };
        // OBJ files keep the reader whose errors name the line; other
        // formats go to the mesh library.
        std::string ext = fs::path(o.mesh_path).extension().string();
        // The extension is lowered before the comparison so that "CHAIR.OBJ" also reaches the OBJ
        // reader when given under "file". The cast to unsigned char is needed because tolower() is
        // undefined for negative values.
        for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        obj = is_obj || ext == ".obj" ? obj_load(o.mesh_path, opt, warn)
                                      : mesh_import(o.mesh_path, opt, warn);
      } catch (const ObjError &e) {
        r_.fail(file, e.what());
      }
      // Just the mesh is moved out; the libraries and materials of the same result are still read
      // below.
      o.mesh = std::move(obj.mesh);
      s_.inputs.push_back(SceneInput{o.mesh_path, "the mesh at " + file.place});
      for (const std::string &lib : obj.libraries)
        s_.inputs.push_back(SceneInput{lib, std::string(is_obj ? "a material library" : "a file") +
                                                 " of the mesh at " + file.place});
      std::map<std::string, std::string> rename;
      if (r_.has(m, "materials")) {
        Node mats = r_.child(m, "materials");
        if (!mats.j.is_object()) r_.fail(mats, "expected an object of material: surface, " + r_got(mats));
        for (auto it = mats.j.begin(); it != mats.j.end(); ++it) {
          Node v{it.value(), mats.place + "/" + json_pointer_token(it.key())};
          bool found = false;
          // A key that matches no material of the file is an error, and the message lists the
          // names in use. Otherwise a misspelt material would leave its surface unrenamed without
          // a word.
          for (const auto &mat : obj.materials) found = found || mat.name == it.key();
          if (!found) {
            std::string names;
            for (const auto &mat : obj.materials)
              names += (names.empty() ? "" : ", ") + ("\"" + mat.name + "\"");
            r_.fail(v, std::string(is_obj ? "the OBJ" : "the mesh") + " uses no material \"" +
                           it.key() + "\"; it uses " + names);
          }
          rename[it.key()] = r_.name(v);
        }
      }
      // A "surface" here or on the object names one surface for the whole
      // mesh (its place then ends in "/surface").
      const bool one_surface = surf_place.size() >= 8 &&
                               surf_place.compare(surf_place.size() - 8, 8, "/surface") == 0;
      if (one_surface) {
        // Every polygon takes the one surface; the file's materials are
        // not used.
        for (Polygon &p : o.mesh.polygons) p.surface = 0;
        pend.surface_names.push_back(surf);
        pend.surface_places.push_back(surf_place);
        pend.materials.push_back(ObjMaterial{});
      }
      // Entries go in the order of the file's materials, since the polygons refer to them by that
      // position. A renamed material keeps its slot and changes its name only. With one surface
      // the list is empty and the loop does nothing.
      for (const auto &mat : one_surface ? std::vector<ObjMaterial>{} : obj.materials) {
        auto it = rename.find(mat.name);
        pend.surface_names.push_back(it == rename.end() ? mat.name : it->second);
        pend.surface_places.push_back(it == rename.end() ? file.place
                                                         : m.place + "/materials/" +
                                                               json_pointer_token(mat.name));
        pend.materials.push_back(mat);
      }
    } else if (r_.has(m, "points")) {
      r_.object(m, SceneKeyKind::MeshInline);
      inline_mesh(m, o.mesh, pend, surf, surf_place);
    } else {
      r_.fail(m, "expected a mesh with \"primitive\", \"obj\", \"file\" or \"points\"");
    }
  }

  std::string r_got(const Node &n) const { return got(n.j); }

  // Reads points, then polygons, then vertex maps. Points must come first: their count limits the
  // corner indices and sets the length that each map's value list must have.
  void inline_mesh(const Node &m, Mesh &mesh, PendingObject &pend, const std::string &surface,
                   const std::string &surface_place) {
    Node pts = r_.child(m, "points");
    r_.array(pts, 1);
    for (size_t i = 0; i < pts.j.size(); ++i) {
      Vec3 p = r_.vec3(r_.item(pts, i));
      mesh.points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]),
                             static_cast<float>(p[2])});
    }
    if (!r_.has(m, "polygons")) r_.fail(m, "expected \"polygons\"");
    Node polys = r_.child(m, "polygons");
    r_.array(polys, 1);
    std::map<std::string, uint32_t> local;
    // Hands out local surface numbers in order of first use and reuses them by name. Polygons
    // naming A, B, A get 0, 1, 0, and the pending lists grow by two entries. The place kept for a
    // surface is that of its first use.
    auto surface_index = [&](const std::string &name, const std::string &place) {
      auto it = local.find(name);
      if (it != local.end()) return it->second;
      uint32_t i = static_cast<uint32_t>(pend.surface_names.size());
      local[name] = i;
      pend.surface_names.push_back(name);
      pend.surface_places.push_back(place);
      pend.materials.push_back(ObjMaterial{});
      return i;
    };
    for (size_t i = 0; i < polys.j.size(); ++i) {
      Node p = r_.item(polys, i);
      std::string sname = surface, splace = surface_place;
      // A polygon is either a plain list of corners, which takes the mesh's surface, or an object
      // with "points" and an optional surface of its own.
      if (p.j.is_object()) {
        r_.object(p, SceneKeyKind::InlinePolygon);
        if (!r_.has(p, "points")) r_.fail(p, "expected \"points\"");
        if (r_.has(p, "surface")) {
          sname = r_.name(r_.child(p, "surface"));
          splace = p.place + "/surface";
        }
      }
      Node corners = p.j.is_object() ? r_.child(p, "points") : p;
      r_.array(corners, 3, 4);
      Polygon poly;
      poly.count = static_cast<uint8_t>(corners.j.size());
      // The upper limit is the last point, so a bad index is reported at its own place instead of
      // being stored. With 8 points the allowed indices are 0 to 7.
      for (size_t c = 0; c < corners.j.size(); ++c)
        poly.v[c] = static_cast<uint32_t>(r_.integer(r_.item(corners, c), 0,
                                                     static_cast<int>(mesh.points.size()) - 1));
      poly.surface = surface_index(sname, splace);
      mesh.polygons.push_back(poly);
    }
    if (!r_.has(m, "vmaps")) return;
    Node maps = r_.child(m, "vmaps");
    r_.array(maps);
    for (size_t i = 0; i < maps.j.size(); ++i) {
      Node e = r_.item(maps, i);
      r_.object(e, SceneKeyKind::InlineVMap);
      if (!r_.has(e, "type") || !r_.has(e, "name") || !r_.has(e, "values"))
        r_.fail(e, "expected \"type\", \"name\" and \"values\"");
      VMap map;
      int t = r_.choice(r_.child(e, "type"), {"TXUV", "WGHT", "RGB"});
      // Both tables are indexed by the result of choice() and must keep the order of its names.
      // The second gives the values per point: 2 for TXUV, 1 for WGHT, 3 for RGB.
      static const uint32_t types[] = {HOST_VMAP_TXUV, HOST_VMAP_WGHT, HOST_VMAP_RGB};
      static const int dims[] = {2, 1, 3};
      map.type = types[t];
      map.dim = dims[t];
      map.name = r_.name(r_.child(e, "name"));
      Node values = r_.child(e, "values");
      r_.array(values, mesh.points.size(), mesh.points.size());
      map.point_values.assign(mesh.points.size() * map.dim, 0.0f);
      map.point_set.assign(mesh.points.size(), 0);
      for (size_t p = 0; p < mesh.points.size(); ++p) {
        Node v = r_.item(values, p);
        // A null means that the point isn't in the map. Its values stay 0 and its point_set flag
        // stays 0, which is how it differs from a point whose value really is 0.
        if (v.j.is_null()) continue;
        if (map.dim == 1 && v.j.is_number()) {
          map.point_values[p] = static_cast<float>(r_.number(v));
        } else {
          r_.array(v, map.dim, map.dim);
          // Values lie point after point, dim at a time: for a TXUV map, point 3 fills entries 6
          // and 7. A WGHT value may be a bare number, handled above, or a list of one.
          for (int k = 0; k < map.dim; ++k)
            map.point_values[p * map.dim + k] = static_cast<float>(r_.number(r_.item(v, k)));
        }
        map.point_set[p] = 1;
      }
      mesh.vmaps.push_back(std::move(map));
    }
  }

  // Gives every object its own surface for each name it uses.
  void assign_surfaces() {
    for (PendingObject &pend : pending_) {
      Object &o = s_.objects[pend.index];
      std::vector<uint32_t> global(pend.surface_names.size());
      std::map<std::string, uint32_t> by_name;  // names repeated by renames
      for (size_t i = 0; i < pend.surface_names.size(); ++i) {
        const std::string &name = pend.surface_names[i];
        // Two materials renamed to the same surface share one entry. With 4 surfaces already in
        // the scene, the names Red, Blue, Red map to 4, 5, 4.
        auto seen = by_name.find(name);
        if (seen != by_name.end()) {
          global[i] = seen->second;
          continue;
        }
        // A definition made for this object wins over a general one of the same name. The general
        // ones are searched only when the first search finds nothing.
        SurfaceDef *def = nullptr;
        for (SurfaceDef &d : defs_)
          if (d.surface.name == name && d.object == o.item.name) def = &d;
        if (!def)
          for (SurfaceDef &d : defs_)
            if (d.surface.name == name && d.object.empty()) def = &d;
        Surface s;
        if (def) {
          s = def->surface;
          def->used = true;
        } else {
          // Without a definition the surface takes what the mesh file says about the material: its
          // colour, and full luminosity if it emits. The rest keeps the defaults of Surface. Once
          // there is a definition, the file's material is ignored.
          s.name = name;
          const ObjMaterial &mat = pend.materials[i];
          if (mat.has_color) s.color = mat.color;
          if (mat.has_emission) s.luminosity = 1.0;
        }
        s_.surfaces.push_back(std::move(s));
        global[i] = static_cast<uint32_t>(s_.surfaces.size() - 1);
        by_name[name] = global[i];
      }
      for (Polygon &p : o.mesh.polygons) p.surface = global[p.surface];
    }
    // A definition that matched nothing is most likely a misspelt name, so it fails the load. For
    // one tied to an object the message tells a missing object from an object without that
    // surface.
    for (const SurfaceDef &d : defs_) {
      if (d.used) continue;
      if (!d.object.empty()) {
        bool exists = false;
        for (const Object &o : s_.objects) exists = exists || o.item.name == d.object;
        if (!exists) r_.fail_at(d.place + "/object", "no object named \"" + d.object + "\"");
        r_.fail_at(d.place, "object \"" + d.object + "\" has no surface \"" + d.surface.name + "\"");
      }
      r_.fail_at(d.place, "no object uses surface \"" + d.surface.name + "\"");
    }
    // Owners are known once ids exist; remember which object each belongs to.
    owners_.assign(s_.surfaces.size(), 0);
    // Stores the object's index plus one, which leaves 0 for a surface that no polygon uses.
    // resolve_parents() subtracts the one again.
    for (size_t oi = 0; oi < s_.objects.size(); ++oi)
      for (const Polygon &p : s_.objects[oi].mesh.polygons) owners_[p.surface] = oi + 1;
  }

  // Objects, lights and cameras share one set of names, because parents and the render camera are
  // looked up by name alone, whatever the kind of item. Lights need no stored places, since their
  // position in the list gives it; a camera may come from "/camera" or from "/cameras/0".
  void unique_names() {
    std::map<std::string, std::string> seen;
    auto check = [&](const Item &item, const std::string &place) {
      auto [it, fresh] = seen.emplace(item.name, place);
      if (!fresh)
        r_.fail_at(place, "a second item named \"" + item.name + "\" (the first is at " +
                              it->second + "); item names must be unique");
    };
    for (size_t i = 0; i < s_.objects.size(); ++i)
      check(s_.objects[i].item, pending_[i].place);
    for (size_t i = 0; i < s_.lights.size(); ++i)
      check(s_.lights[i].item, "/lights/" + std::to_string(i));
    for (size_t i = 0; i < s_.cameras.size(); ++i)
      check(s_.cameras[i].item, camera_places_[i]);
  }

  // Needs the ids, and unique names to look up. All links are made before any chain is checked,
  // because a loop may be closed by an item that comes later in the lists.
  void resolve_parents() {
    // Surfaces with owner 0 are skipped and keep the object value they had.
    for (size_t i = 0; i < s_.surfaces.size(); ++i)
      if (owners_[i]) s_.surfaces[i].object = s_.objects[owners_[i] - 1].item.id;
    auto link = [&](Item &item, const ParentLink &l) {
      if (l.name.empty()) return;
      const Item *p = scene_find_item(s_, l.name);
      if (!p) r_.fail_at(l.place, "no item named \"" + l.name + "\"");
      if (p->id == item.id) r_.fail_at(l.place, "an item cannot be its own parent");
      item.parent = p->id;
    };
    for (size_t i = 0; i < s_.objects.size(); ++i)
      link(s_.objects[i].item, ParentLink{pending_[i].parent, pending_[i].parent_place});
    for (size_t i = 0; i < s_.lights.size(); ++i) link(s_.lights[i].item, light_parents_[i]);
    for (size_t i = 0; i < s_.cameras.size(); ++i) link(s_.cameras[i].item, camera_parents_[i]);
    // A chain longer than the item count must loop.
    size_t total = s_.objects.size() + s_.lights.size() + s_.cameras.size();
    // Walks up the parents and counts the steps; a parent of 0 ends the walk. With two items that
    // are each other's parent and one camera, the total is 3 and the walk fails at n = 4. An item
    // that merely hangs below a loop fails too, since its walk never ends either.
    auto check_chain = [&](const Item &start, const std::string &place) {
      const Item *it = &start;
      for (size_t n = 0; it && it->parent; ++n) {
        if (n > total) r_.fail_at(place, "the parent chain of \"" + start.name + "\" loops");
        it = scene_item(s_, it->parent);
      }
    };
    for (size_t i = 0; i < s_.objects.size(); ++i)
      check_chain(s_.objects[i].item, pending_[i].parent_place);
    for (size_t i = 0; i < s_.lights.size(); ++i)
      check_chain(s_.lights[i].item, light_parents_[i].place);
    for (size_t i = 0; i < s_.cameras.size(); ++i)
      check_chain(s_.cameras[i].item, camera_parents_[i].place);
  }

  void custom_objects(const Node &n) {
    r_.array(n);
    for (size_t i = 0; i < n.j.size(); ++i) {
      Node e = r_.item(n, i);
      r_.object(e, SceneKeyKind::CustomObject);
      if (!r_.has(e, "object")) r_.fail(e, "expected an \"object\" to attach to");
      Node on = r_.child(e, "object");
      std::string name = r_.name(on);
      const Item *it = scene_find_item(s_, name);
      if (!it || it->type != ItemType::Object) r_.fail(on, "no object named \"" + name + "\"");
      // The entry mixes the plug-in's keys with "object". A copy without that key goes to
      // plugin(), which checks keys strictly. The copy must live until plugin() returns, because
      // the Node refers to it; the place is that of the real entry, so errors still point into the
      // file.
      J rest = e.j;
      rest.erase("object");
      CustomObject co;
      co.plugin = r_.plugin(Node{rest, e.place});
      co.object = it->id;
      s_.custom_objects.push_back(std::move(co));
    }
  }

  const Reader &r_;
  Scene &s_;
  // Stays unchanged in size after surface_defs(); assign_surfaces() takes pointers into it and
  // marks entries as used.
  std::vector<SurfaceDef> defs_;
  // Parallel to the scene's objects: entry i belongs to object i.
  std::vector<PendingObject> pending_;
  // Parallel to the scene's lights and cameras. An entry is stored for items without a parent as
  // well, so that the indices match.
  std::vector<ParentLink> light_parents_, camera_parents_;
  std::vector<std::string> camera_places_;
  std::vector<size_t> owners_;
};

}  // namespace

// The path serves error messages and locates the folder against which relative files are resolved;
// the text is what gets parsed, so the scene file itself isn't opened here. It isn't added to the
// inputs either, which scene_load() does.
Scene scene_parse(const std::string &text, const std::string &path,
                  const SceneLoadOptions &options) {
  J root;
  try {
    root = J::parse(text);
  } catch (const nlohmann::json::exception &e) {
    // Syntax errors and numbers too large for a double alike: parsed again
    // to say where.
    std::string located = json_error_text(text, path);
    throw SceneError(located.empty() ? path + ": invalid JSON (" + e.what() + ")" : located);
  }
  std::error_code ec;
  // Made absolute first, so that a bare "a.json" still has a parent folder. With the current
  // directory /work, "scenes/a.json" gives the folder /work/scenes. Messages keep the path as the
  // caller wrote it.
  fs::path abs = fs::absolute(fs::path(path), ec);
  Scene scene;
  scene.filename = abs.lexically_normal().string();
  scene.folder = abs.parent_path().lexically_normal().string();
  scene.source = path;
  Reader reader(path, scene.folder, options);
  if (!root.is_object())
    throw SceneError(scene_error_text(path, "", "expected a JSON object, " + got(root)));
  // The Node and the builder refer to root, reader and scene without owning them. All three are
  // locals that live until the build is over.
  SceneBuilder(reader, scene).build(Node{root, ""});
  return scene;
}

// Read in binary so that the text matches the file byte for byte, without line ending conversion.
std::string scene_file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(path + ": cannot open the scene file");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A file of nothing but white space gets its own message, which says more than a JSON syntax
  // error would.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw SceneError(path + ": the scene file is empty");
  return text;
}

// Overrides are applied to the text before parsing, so an overridden value passes through the same
// checks as one written in the file.
Scene scene_load(const std::string &path, const SceneLoadOptions &options) {
  const std::string text = scene_text_with_overrides(scene_file_text(path), options.overrides);
  Scene scene = scene_parse(text, path, options);
  // Put at the front, so the scene file comes first in the inputs, ahead of the meshes and images
  // that scene_parse() recorded.
  scene.inputs.insert(scene.inputs.begin(), SceneInput{scene.filename, "the scene file"});
  return scene;
}

}  // namespace refhost
