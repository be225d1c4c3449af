// Scene model helpers: animated values, identities and item placement.
#include "refhost/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace refhost {

double track_at(const Track &track, double time) {
  const auto &k = track.keys;
  if (k.empty()) return track.value;
  if (time <= k.front().time) return k.front().value;
  if (time >= k.back().time) return k.back().value;
  // First key strictly after `time`; its predecessor starts the span.
  auto it = std::upper_bound(k.begin(), k.end(), time,
                             [](double t, const Key &key) { return t < key.time; });
  const Key &b = *it;
  const Key &a = *(it - 1);
  if (a.stepped || b.time <= a.time) return a.value;
  double f = (time - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

bool track_animated(const Track &track) { return track.keys.size() > 1; }

std::array<Vec3, 3> rotation_axes(double h, double p, double b) {
  double ch = std::cos(h), sh = std::sin(h);
  double cp = std::cos(p), sp = std::sin(p);
  double cb = std::cos(b), sb = std::sin(b);
  // R = Ry(h) Rx(p) Rz(b); the columns are the rotated X, Y and Z axes.
  Vec3 right{ch * cb + sh * sp * sb, cp * sb, -sh * cb + ch * sp * sb};
  Vec3 up{-ch * sb + sh * sp * cb, cp * cb, sh * sb + ch * sp * cb};
  Vec3 forward{sh * cp, -sp, ch * cp};
  return {right, up, forward};
}

Vec3 xform_point(const ItemXform &x, const Vec3 &p) {
  Vec3 r = x.position;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) r[i] += x.linear[c][i] * p[c];
  return r;
}

Vec3 xform_vector(const ItemXform &x, const Vec3 &v) {
  Vec3 r{0.0, 0.0, 0.0};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) r[i] += x.linear[c][i] * v[c];
  return r;
}

const VMap *mesh_find_vmap(const Mesh &mesh, uint32_t type,
                           const std::string &name) {
  for (const VMap &m : mesh.vmaps)
    if (m.type == type && m.name == name) return &m;
  return nullptr;
}

bool vmap_point_value(const VMap &map, uint32_t point, float *out) {
  if (point >= map.point_set.size() || !map.point_set[point]) return false;
  size_t base = static_cast<size_t>(point) * map.dim;
  if (base + map.dim > map.point_values.size()) return false;
  std::copy_n(map.point_values.begin() + base, map.dim, out);
  return true;
}

bool vmap_corner_value(const VMap &map, const Mesh &mesh, uint32_t polygon,
                       int corner, float *out) {
  if (polygon >= mesh.polygons.size() || corner < 0 ||
      corner >= mesh.polygons[polygon].count)
    return false;
  size_t slot = static_cast<size_t>(polygon) * 4 + corner;
  if (slot < map.corner_set.size() && map.corner_set[slot] &&
      (slot + 1) * map.dim <= map.corner_values.size()) {
    std::copy_n(map.corner_values.begin() + slot * map.dim, map.dim, out);
    return true;
  }
  return vmap_point_value(map, mesh.polygons[polygon].v[corner], out);
}

double camera_hfov(const Camera &camera) {
  if (camera.hfov > 0.0) return camera.hfov;
  double zoom = camera.zoom > 1e-6 ? camera.zoom : 1e-6;
  return 2.0 * std::atan(1.0 / zoom);
}

double camera_lens_radius(const Camera &camera) {
  if (camera.fstop > 0.0) {
    // A 36 mm wide film: focal length = half the width / tan(half the fov).
    double focal_length = 0.018 / std::tan(camera_hfov(camera) / 2.0);
    return focal_length / (2.0 * camera.fstop);
  }
  return camera.aperture_radius > 0.0 ? camera.aperture_radius : 0.0;
}

void scene_assign_ids(Scene &scene) {
  ItemRef next = 1;
  for (Object &o : scene.objects) {
    o.item.id = next++;
    o.item.type = ItemType::Object;
  }
  for (Light &l : scene.lights) {
    l.item.id = next++;
    l.item.type = ItemType::Light;
  }
  for (Camera &c : scene.cameras) {
    c.item.id = next++;
    c.item.type = ItemType::Camera;
  }
  SurfaceRef s = 1;
  for (Surface &surface : scene.surfaces) surface.id = s++;
}

// Identifiers run objects, lights, cameras in order, so a lookup is an
// index computation, not a search.
const Object *scene_object(const Scene &scene, ItemRef id) {
  if (id == 0 || id > scene.objects.size()) return nullptr;
  const Object &o = scene.objects[id - 1];
  return o.item.id == id ? &o : nullptr;
}

const Light *scene_light(const Scene &scene, ItemRef id) {
  size_t base = scene.objects.size();
  if (id <= base || id - base > scene.lights.size()) return nullptr;
  const Light &l = scene.lights[id - base - 1];
  return l.item.id == id ? &l : nullptr;
}

const Camera *scene_camera(const Scene &scene, ItemRef id) {
  size_t base = scene.objects.size() + scene.lights.size();
  if (id <= base || id - base > scene.cameras.size()) return nullptr;
  const Camera &c = scene.cameras[id - base - 1];
  return c.item.id == id ? &c : nullptr;
}

const Item *scene_item(const Scene &scene, ItemRef id) {
  if (const Object *o = scene_object(scene, id)) return &o->item;
  if (const Light *l = scene_light(scene, id)) return &l->item;
  if (const Camera *c = scene_camera(scene, id)) return &c->item;
  return nullptr;
}

const Surface *scene_surface(const Scene &scene, SurfaceRef id) {
  if (id == 0 || id > scene.surfaces.size()) return nullptr;
  const Surface &s = scene.surfaces[id - 1];
  return s.id == id ? &s : nullptr;
}

const Item *scene_find_item(const Scene &scene, const std::string &name) {
  for (const Object &o : scene.objects)
    if (o.item.name == name) return &o.item;
  for (const Light &l : scene.lights)
    if (l.item.name == name) return &l.item;
  for (const Camera &c : scene.cameras)
    if (c.item.name == name) return &c.item;
  return nullptr;
}

const Surface *scene_find_surface(const Scene &scene, const std::string &name) {
  for (const Surface &s : scene.surfaces)
    if (s.name == name) return &s;
  return nullptr;
}

Vec3 item_local_position(const Item &item, double time) {
  return {track_at(item.position[0], time), track_at(item.position[1], time),
          track_at(item.position[2], time)};
}

Vec3 item_local_rotation(const Item &item, double time) {
  return {track_at(item.rotation[0], time), track_at(item.rotation[1], time),
          track_at(item.rotation[2], time)};
}

Vec3 item_local_scale(const Item &item, double time) {
  return {track_at(item.scale[0], time), track_at(item.scale[1], time),
          track_at(item.scale[2], time)};
}

namespace {

Vec3 normalised(const Vec3 &v) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l <= 0.0) return v;
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Local frame of one item: position, rotation and scale in its parent.
ItemXform local_xform(const Item &item, double time) {
  ItemXform x;
  x.position = item_local_position(item, time);
  Vec3 r = item_local_rotation(item, time);
  Vec3 s = item_local_scale(item, time);
  auto axes = rotation_axes(r[0], r[1], r[2]);
  x.right = axes[0];
  x.up = axes[1];
  x.forward = axes[2];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) x.linear[c][i] = axes[c][i] * s[c];
  return x;
}

// parent ∘ child.
ItemXform compose(const ItemXform &parent, const ItemXform &child) {
  ItemXform x;
  x.position = xform_point(parent, child.position);
  for (int c = 0; c < 3; ++c) x.linear[c] = xform_vector(parent, child.linear[c]);
  // Unit axes follow the rotation alone; a parent's non-uniform scale
  // shears them, so renormalise the images of the child's axes.
  x.right = normalised(xform_vector(parent, child.right));
  x.up = normalised(xform_vector(parent, child.up));
  x.forward = normalised(xform_vector(parent, child.forward));
  return x;
}

Vec3 cross(const Vec3 &a, const Vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const Vec3 &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Turns a placement so that +Z points at the target and +X is square to
// `up` (left-handed: right = up x forward). A target at the eye, or one
// straight along `up`, leaves the placement as it was.
void aim_at(ItemXform &x, const Vec3 &target, const Vec3 &up) {
  Vec3 to{target[0] - x.position[0], target[1] - x.position[1], target[2] - x.position[2]};
  if (length(to) < 1e-12) return;
  Vec3 forward = normalised(to);
  Vec3 right = cross(up, forward);
  if (length(right) < 1e-9 * (length(up) + 1e-300)) return;
  right = normalised(right);
  Vec3 new_up = cross(forward, right);
  std::array<double, 3> scale;
  for (int c = 0; c < 3; ++c) scale[c] = length(x.linear[c]);
  x.right = right;
  x.up = new_up;
  x.forward = forward;
  const Vec3 axes[3] = {right, new_up, forward};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) x.linear[c][i] = axes[c][i] * scale[c];
}

}  // namespace

ItemXform item_transform(const Scene &scene, ItemRef id, double time) {
  ItemXform world;
  const Item *item = scene_item(scene, id);
  // Walk up at most as many parents as there are items, so a cycle in a
  // hand-made scene cannot loop forever.
  size_t limit = scene.objects.size() + scene.lights.size() + scene.cameras.size();
  // Parent chains are short: they live on the stack, and only a deeper one
  // (or a cycle) goes to the heap, so that a call allocates nothing.
  constexpr size_t kShortChain = 32;
  const Item *short_chain[kShortChain];
  std::vector<const Item *> long_chain;
  size_t n = 0;
  while (item && n <= limit) {
    if (n < kShortChain) {
      short_chain[n] = item;
    } else {
      if (long_chain.empty()) long_chain.assign(short_chain, short_chain + kShortChain);
      long_chain.push_back(item);
    }
    ++n;
    item = item->parent ? scene_item(scene, item->parent) : nullptr;
  }
  const Item *const *chain = long_chain.empty() ? short_chain : long_chain.data();
  for (size_t i = n; i-- > 0;) {
    world = compose(world, local_xform(*chain[i], time));
    // An aimed camera turns to its target wherever its parents put it;
    // items parented to it follow the aim.
    if (chain[i]->type == ItemType::Camera)
      if (const Camera *cam = scene_camera(scene, chain[i]->id); cam && cam->has_target)
        aim_at(world, cam->target, cam->up);
  }
  return world;
}

bool item_animated(const Scene &scene, ItemRef id) {
  const Item *item = scene_item(scene, id);
  size_t limit = scene.objects.size() + scene.lights.size() + scene.cameras.size();
  for (size_t n = 0; item && n <= limit; ++n) {
    for (int i = 0; i < 3; ++i)
      if (track_animated(item->position[i]) || track_animated(item->rotation[i]) ||
          track_animated(item->scale[i]))
        return true;
    item = item->parent ? scene_item(scene, item->parent) : nullptr;
  }
  return false;
}

double scene_frame_time(const Scene &scene, int frame) {
  double fps = scene.render.fps > 0.0 ? scene.render.fps : 30.0;
  return frame / fps;
}

}  // namespace refhost
