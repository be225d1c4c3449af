// Scene services over the process-wide current scene. The per-scene state
// (surface parameter storage that getFlt hands out pointers to, particle
// handles, vertex-map name lists, lazily made channel groups) is rebuilt
// whenever the scene changes.
#include "refhost/scene/scene_services.h"

#include <vector>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/channel_funcs.h"
#include "host/service_names.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

// A surface's parameters as the service hands them out: stable doubles.
struct SurfaceValues {
  double color[3];
  // Map nodes do not move, so the address of a value found here holds until the surface is
  // dropped. The transparent comparator allows lookup by a C string without building a
  // std::string.
  std::map<std::string, double, std::less<>> scalars;
  HostChanGroupID group = nullptr;
  bool group_made = false;
};

// What a caller holds as an opaque buffer: the particle system plus which of its arrays to read.
// psys points into the scene and is not owned.
struct ParticleBuffer {
  const ParticleSystem *psys;
  int kind;
};

struct ParticleHandle {
  const ParticleSystem *psys;
  // The slot number is the buffer kind, which particle_buffer relies on when it indexes by kind.
  ParticleBuffer buffers[5];
};

// The time frozen meshes are taken at and the item table is made for: set
// by the render loop before each frame (on the main thread, while no render
// thread runs).
double g_mesh_time = 0.0;

// The one set of data behind all the services. The scene is borrowed, so it must stay alive and
// unmoved while it is current: particle handles and frozen meshes point straight into it.
struct State {
  const Scene *scene = nullptr;
  std::vector<SurfaceValues> surfaces;                      // by id - 1
  std::vector<std::unique_ptr<ParticleHandle>> particles;   // all systems
  std::vector<std::vector<HostPSysID>> psys_lists;          // by object index
  std::map<uint32_t, std::vector<std::string>> vmap_names;  // type -> names
  // Only groups that were really made are kept here, so an absent item means "not made yet".
  std::map<ItemRef, HostChanGroupID> item_groups;
  std::mutex group_mutex;  // lazily made groups
  // Every item's world placement at the frame time (by id - 1), made once
  // per frame on the main thread: shaders ask for item positions and axes
  // per shading sample, and the chain of parents with its rotations would
  // otherwise be rebuilt on every call. Other times are computed on demand.
  std::vector<ItemXform> xforms;
  double xform_time = 0.0;
  bool xforms_valid = false;
};

State &state() {
  static State s;
  return s;
}

const Scene *current() { return state().scene; }

// Looked up afresh on each use, and null while no channel group service is registered; callers
// then go without groups.
HostChannelGroupFuncs *group_service() {
  return static_cast<HostChannelGroupFuncs *>(
      ServiceRegistry::instance().find(HOST_CHANNELGROUPS));
}

// Destroys the channel groups of the outgoing scene. It must run before rebuild clears the
// surfaces, because their group identifiers are stored nowhere else. The caller holds group_mutex.
void forget_groups(State &st) {
  HostChannelGroupFuncs *g = group_service();
  auto drop = [&](HostChanGroupID id) {
    if (g && g->destroyGroup && id) g->destroyGroup(id);
  };
  for (auto &kv : st.item_groups) drop(kv.second);
  st.item_groups.clear();
  for (SurfaceValues &sv : st.surfaces) drop(sv.group);
}

// Places the items for one time. Ids run from 1 without gaps over objects, lights and cameras
// together, so two objects, a light and a camera give n = 4, with ids 1 to 4 in slots 0 to 3. The
// valid flag goes up last, so without a scene the table stays off.
void build_xform_table(State &st, double time) {
  st.xforms_valid = false;
  st.xforms.clear();
  const Scene *sc = st.scene;
  if (!sc) return;
  size_t n = sc->objects.size() + sc->lights.size() + sc->cameras.size();
  st.xforms.reserve(n);
  for (size_t i = 0; i < n; ++i)
    st.xforms.push_back(item_transform(*sc, static_cast<ItemRef>(i + 1), time));
  st.xform_time = time;
  st.xforms_valid = true;
}

// The item's world placement at `time`: the frame's table when the time is
// the frame's (the same values, computed once), else computed.
ItemXform world_xform(const Scene &sc, ItemRef id, double time) {
  const State &st = state();
  // The times are compared exactly, which works because a caller asking for the frame time passes
  // the same double. A time off by the smallest step is just computed. Id 0 stands for no item and
  // has no slot.
  if (st.xforms_valid && time == st.xform_time && id >= 1 && id <= st.xforms.size())
    return st.xforms[id - 1];
  return item_transform(sc, id, time);
}

// Drops what was derived from the previous scene and derives it again from st.scene. Pointers
// handed out earlier to surface values, particle handles, system lists and map names end here.
// Clearing comes before the null test, so having no scene leaves the services empty.
void rebuild(State &st) {
  st.xforms_valid = false;
  st.xforms.clear();
  st.surfaces.clear();
  st.particles.clear();
  st.psys_lists.clear();
  st.vmap_names.clear();
  const Scene *sc = st.scene;
  if (!sc) return;
  for (const Surface &s : sc->surfaces) {
    SurfaceValues v;
    for (int i = 0; i < 3; ++i) v.color[i] = s.color[i];
    // The keys are the channel names that surface_flt looks up. The integer settings are stored as
    // doubles as well, and surface_int casts them back.
    v.scalars = {{"Luminosity", s.luminosity},
                 {"Diffuse", s.diffuse},
                 {"Specularity", s.specular},
                 {"Glossiness", s.glossiness},
                 {"Reflectivity", s.reflection},
                 {"Transparency", s.transparency},
                 {"IOR", s.refraction_index},
                 {"Translucency", s.translucency},
                 {"ColorHighlights", s.color_highlights},
                 {"ColorFilter", s.color_filter},
                 {"AdditiveTransparency", s.additive_transparency},
                 {"DiffuseSharpness", s.diffuse_sharpness},
                 {"Roughness", s.roughness},
                 {"SmoothingAngle", s.smoothing_angle},
                 {"ReflectionSeamAngle", s.reflection_seam_angle},
                 {"RefractionSeamAngle", s.refraction_seam_angle},
                 {"Sidedness", static_cast<double>(s.sidedness)},
                 {"ReflectionOptions", static_cast<double>(s.reflection_options)},
                 {"RefractionOptions", static_cast<double>(s.refraction_options)}};
    st.surfaces.push_back(std::move(v));
  }
  for (const Object &o : sc->objects) {
    std::vector<HostPSysID> list;
    for (const ParticleSystem &ps : o.particles) {
      auto h = std::make_unique<ParticleHandle>();
      h->psys = &ps;
      for (int k = 0; k < 5; ++k) h->buffers[k] = ParticleBuffer{&ps, k};
      // The handle is the address of the heap record itself. Moving the unique_ptr into
      // st.particles does not move the record, so the handle stays good.
      list.push_back(reinterpret_cast<HostPSysID>(h.get()));
      st.particles.push_back(std::move(h));
    }
    // The null ends the list for the caller. An object without particles gets a list holding only
    // this null.
    list.push_back(nullptr);
    st.psys_lists.push_back(std::move(list));
  }
  // Uses the last time set, so a scene installed before its first scene_services_set_time is
  // placed at whatever time was current before.
  build_xform_table(st, g_mesh_time);
  // Map names in scene order: objects in order, each object's maps in order,
  // a name counted once however many objects carry it.
  for (const Object &o : sc->objects)
    for (const VMap &m : o.mesh.vmaps) {
      auto &names = st.vmap_names[m.type];
      bool seen = false;
      for (const std::string &n : names) seen = seen || n == m.name;
      if (!seen) names.push_back(m.name);
    }
}

// ---------------------------------------------------------------- item info

const Item *item_of(HostItemID id) {
  const Scene *sc = current();
  return sc ? scene_item(*sc, item_ref(id)) : nullptr;
}

// Gives the first item of a type, from which item_next goes on. The parent argument is ignored;
// children are reached through item_first_child.
HostItemID item_first(int type, HostItemID /*parent*/) {
  const Scene *sc = current();
  if (!sc) return nullptr;
  if (type == HOST_ITEM_OBJECT && !sc->objects.empty()) return item_handle(sc->objects[0].item.id);
  if (type == HOST_ITEM_LIGHT && !sc->lights.empty()) return item_handle(sc->lights[0].item.id);
  if (type == HOST_ITEM_CAMERA && !sc->cameras.empty()) return item_handle(sc->cameras[0].item.id);
  return nullptr;
}

// Ids run on from one type to the next, so the type test is what ends the walk: if id 2 is an
// object and id 3 a light, the item after 2 is null and not the light.
HostItemID item_next(HostItemID id) {
  const Scene *sc = current();
  const Item *it = item_of(id);
  if (!sc || !it) return nullptr;
  const Item *nx = scene_item(*sc, it->id + 1);
  return nx && nx->type == it->type ? item_handle(nx->id) : nullptr;
}

ItemRef item_count(const Scene &sc) {
  return static_cast<ItemRef>(sc.objects.size() + sc.lights.size() + sc.cameras.size());
}

HostItemID item_first_child(HostItemID parent) {
  const Scene *sc = current();
  if (!sc) return nullptr;
  // The result of scene_item is used untested, which holds only while each id from 1 to item_count
  // names an item.
  for (ItemRef i = 1; i <= item_count(*sc); ++i)
    if (scene_item(*sc, i)->parent == item_ref(parent)) return item_handle(i);
  return nullptr;
}

// Takes up the search just after prev, so it needs no stored state. With children 3 and 5, prev =
// 3 starts at 4 and returns 5, and prev = 5 finds nothing more and returns null.
HostItemID item_next_child(HostItemID parent, HostItemID prev) {
  const Scene *sc = current();
  if (!sc) return nullptr;
  for (ItemRef i = item_ref(prev) + 1; i <= item_count(*sc); ++i)
    if (scene_item(*sc, i)->parent == item_ref(parent)) return item_handle(i);
  return nullptr;
}

// A parent id of 0 means the item has none.
HostItemID item_parent(HostItemID id) {
  const Item *it = item_of(id);
  return it && it->parent ? item_handle(it->parent) : nullptr;
}

HostItemID item_none(HostItemID) { return nullptr; }

int item_type(HostItemID id) {
  const Item *it = item_of(id);
  return it ? static_cast<int>(it->type) : HOST_ITEM_NONE;
}

const char *item_name(HostItemID id) {
  const Item *it = item_of(id);
  return it ? it->name.c_str() : nullptr;
}

// The output is zeroed first, so an unknown item, a missing scene or an unhandled code gives zeros
// and never leaves the caller's values standing. Position, rotation and scaling are the item's
// own, relative to its parent; the W_ codes go through world_xform and so profit from the frame's
// table.
void item_param(HostItemID id, int code, HostTime time, double vec[3]) {
  if (!vec) return;
  vec[0] = vec[1] = vec[2] = 0.0;
  const Scene *sc = current();
  const Item *it = item_of(id);
  if (!sc || !it) return;
  Vec3 v{0.0, 0.0, 0.0};
  switch (code) {
    case HOST_IP_POSITION: v = item_local_position(*it, time); break;
    case HOST_IP_ROTATION: v = item_local_rotation(*it, time); break;
    case HOST_IP_SCALING: v = item_local_scale(*it, time); break;
    // The pivot is reported as the origin, which v already holds.
    case HOST_IP_PIVOT: break;
    case HOST_IP_W_POSITION: v = world_xform(*sc, it->id, time).position; break;
    // The plain axis codes share the world answer with their W_ forms.
    case HOST_IP_RIGHT:
    case HOST_IP_W_RIGHT: v = world_xform(*sc, it->id, time).right; break;
    case HOST_IP_UP:
    case HOST_IP_W_UP: v = world_xform(*sc, it->id, time).up; break;
    case HOST_IP_FORWARD:
    case HOST_IP_W_FORWARD: v = world_xform(*sc, it->id, time).forward; break;
    default: return;
  }
  vec[0] = v[0];
  vec[1] = v[1];
  vec[2] = v[2];
}

unsigned int item_limits(HostItemID, int, double min[3], double max[3]) {
  for (int i = 0; i < 3; ++i) {
    if (min) min[i] = 0.0;
    if (max) max[i] = 0.0;
  }
  return 0;  // no limits on any channel
}

// Makes the item's group on first request and returns the same one afterwards. Search and creation
// happen under one lock, so two threads asking together cannot make two groups. A failed creation
// is not recorded, so the next call tries again.
HostChanGroupID item_chan_group(HostItemID id) {
  const Item *it = item_of(id);
  if (!it) return nullptr;
  State &st = state();
  std::lock_guard lock(st.group_mutex);
  auto found = st.item_groups.find(it->id);
  if (found != st.item_groups.end()) return found->second;
  HostChannelGroupFuncs *g = group_service();
  HostChanGroupID group = g && g->createGroup ? g->createGroup(nullptr, it->name.c_str()) : nullptr;
  if (group) st.item_groups[it->id] = group;
  return group;
}

// Filled by position, so the entries must follow the field order of HostItemInfo. item_none takes
// two slots, which therefore answer null for any item.
const HostItemInfo kItemInfo = {
    item_first, item_next,   item_first_child, item_next_child, item_parent, item_none,
    item_none,  item_type,   item_name,        item_param,      item_limits, item_chan_group,
};

// ---------------------------------------------------------------- light info

const Light *light_of(HostItemID id) {
  const Scene *sc = current();
  return sc ? scene_light(*sc, item_ref(id)) : nullptr;
}

// Colour and intensity are multiplied here: a component of 0.5 at intensity 0.2 is reported as
// 0.1. Without a scene the result is black.
void light_ambient(HostTime, double color[3]) {
  if (!color) return;
  const Scene *sc = current();
  for (int i = 0; i < 3; ++i) color[i] = sc ? sc->ambient_color[i] * sc->ambient_intensity : 0.0;
}

int light_type(HostItemID id) {
  const Light *l = light_of(id);
  return l ? static_cast<int>(l->type) : -1;
}

// The colour already includes the intensity at that time: (1, 0.5, 0) at intensity 2 gives (2, 1,
// 0). A caller that multiplies by light_intensity again would count it twice.
void light_color(HostItemID id, HostTime time, double color[3]) {
  if (!color) return;
  const Light *l = light_of(id);
  double k = l ? track_at(l->intensity, time) : 0.0;
  for (int i = 0; i < 3; ++i) color[i] = l ? l->color[i] * k : 0.0;
}

int light_shadow_type(HostItemID id) {
  const Light *l = light_of(id);
  return l ? l->shadow_type : 0;
}

// Either output may be null when the caller wants only the other. Both are zero for an unknown
// light.
void light_cone(HostItemID id, HostTime time, double *radius, double *edge) {
  const Light *l = light_of(id);
  if (radius) *radius = l ? track_at(l->cone_angle, time) : 0.0;
  if (edge) *edge = l ? track_at(l->cone_edge, time) : 0.0;
}

unsigned int light_flags(HostItemID id) {
  const Light *l = light_of(id);
  if (!l) return 0;
  // The scene stores what a light does affect, while the flags say what it does not, hence the
  // negations. A light with shadows that affects diffuse but not specular gets SHADOWS and
  // NO_SPECULAR.
  unsigned f = 0;
  if (l->shadows) f |= HOST_LFL_SHADOWS;
  if (!l->affect_diffuse) f |= HOST_LFL_NO_DIFFUSE;
  if (!l->affect_specular) f |= HOST_LFL_NO_SPECULAR;
  return f;
}

double light_range(HostItemID id, HostTime time) {
  const Light *l = light_of(id);
  return l ? track_at(l->range, time) : 0.0;
}

int light_falloff(HostItemID id) {
  const Light *l = light_of(id);
  return l ? static_cast<int>(l->falloff) : HOST_FALLOFF_NONE;
}

double light_intensity(HostItemID id, HostTime time) {
  const Light *l = light_of(id);
  return l ? track_at(l->intensity, time) : 0.0;
}

double light_quality(HostItemID id) { return light_of(id) ? 1.0 : 0.0; }

const HostLightInfo kLightInfo = {
    light_ambient, light_type,  light_color,   light_shadow_type, light_cone,
    light_flags,   light_range, light_falloff, light_intensity,   light_quality,
};

// ---------------------------------------------------------------- object info

const Object *object_of(HostItemID id) {
  const Scene *sc = current();
  return sc ? scene_object(*sc, item_ref(id)) : nullptr;
}

const char *object_filename(HostItemID id) {
  const Object *o = object_of(id);
  return o ? o->filename.c_str() : nullptr;
}

int object_points(HostItemID id) {
  const Object *o = object_of(id);
  return o ? static_cast<int>(o->mesh.points.size()) : 0;
}

int object_polygons(HostItemID id) {
  const Object *o = object_of(id);
  return o ? static_cast<int>(o->mesh.polygons.size()) : 0;
}

unsigned int object_shadow_opts(HostItemID id) {
  const Object *o = object_of(id);
  return o ? o->shadow_opts : 0;
}

// The dissolve is one fixed value per object, so the time is ignored.
double object_dissolve(HostItemID id, HostTime) {
  const Object *o = object_of(id);
  return o ? o->dissolve : 0.0;
}

// The frozen mesh: the record first, so the record's address is the block's.
struct MeshBlock {
  // The callbacks get only this record back and reach the rest of the block through its priv
  // field, which object_mesh_info sets.
  HostMeshInfo info;
  const Object *object;
  // The map chosen by mesh_vselect and read by mesh_vget; null means none. It belongs to this
  // block alone, so two frozen meshes of one object can select different maps.
  const VMap *selected;
  ItemXform xform;  // the object's placement at the services' current time
  double time;      // the time the mesh was frozen at
  bool placed;      // xform computed (on the first final-position request)
};

MeshBlock *block_of(HostMeshInfo *mesh) {
  return mesh ? static_cast<MeshBlock *>(mesh->priv) : nullptr;
}

// Index of a point handle (index + 1), or -1 outside the mesh.
long point_index(const MeshBlock *b, HostPointID p) {
  // Handles start at 1 so that a null handle can mean "no point". In a mesh of 8 points, handle 1
  // gives 0, handle 8 gives 7, and 0 or 9 gives -1. A null block also gives -1, so callers that
  // test the index need not test the block.
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  if (!b || v == 0 || v > b->object->mesh.points.size()) return -1;
  return static_cast<long>(v - 1);
}

long polygon_index(const MeshBlock *b, HostPolygonID p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  if (!b || v == 0 || v > b->object->mesh.polygons.size()) return -1;
  return static_cast<long>(v - 1);
}

// Shaders ask for a frozen mesh per shading sample (to read vertex maps):
// released records are kept per thread and handed out again, so that the
// render threads allocate nothing once warmed up.
struct MeshBlockPool {
  // Owns the waiting blocks and deletes them when the thread ends. Blocks in use are not listed
  // here.
  std::vector<MeshBlock *> free;
  ~MeshBlockPool() {
    for (MeshBlock *b : free) delete b;
  }
};
thread_local MeshBlockPool mesh_pool;
// With eight blocks waiting, the next one released is deleted, which bounds what each thread holds
// on to.
constexpr size_t kMeshPoolKeep = 8;

// The block joins the pool of the releasing thread, which need not be the one that made it. A
// record must be released only once and not used afterwards: a second release would put the same
// block in the pool twice, and two later callers would share it.
void mesh_destroy(HostMeshInfo *mesh) {
  MeshBlock *b = block_of(mesh);
  if (!b) return;
  if (mesh_pool.free.size() < kMeshPoolKeep) {
    mesh_pool.free.push_back(b);
    return;
  }
  delete b;
}

int mesh_num_points(HostMeshInfo *mesh) {
  MeshBlock *b = block_of(mesh);
  return b ? static_cast<int>(b->object->mesh.points.size()) : 0;
}

int mesh_num_polygons(HostMeshInfo *mesh) {
  MeshBlock *b = block_of(mesh);
  return b ? static_cast<int>(b->object->mesh.polygons.size()) : 0;
}

// Calls back with each point handle in index order. The first nonzero answer ends the scan and is
// returned, so 0 means that no callback stopped it, or that there was nothing to scan.
int mesh_scan_points(HostMeshInfo *mesh, HostPointScanFunc scan, void *data) {
  MeshBlock *b = block_of(mesh);
  if (!b || !scan) return 0;
  for (size_t i = 0; i < b->object->mesh.points.size(); ++i)
    if (int r = scan(data, reinterpret_cast<HostPointID>(static_cast<uintptr_t>(i + 1)))) return r;
  return 0;
}

int mesh_scan_polys(HostMeshInfo *mesh, HostPolygonScanFunc scan, void *data) {
  MeshBlock *b = block_of(mesh);
  if (!b || !scan) return 0;
  for (size_t i = 0; i < b->object->mesh.polygons.size(); ++i)
    if (int r = scan(data, reinterpret_cast<HostPolygonID>(static_cast<uintptr_t>(i + 1))))
      return r;
  return 0;
}

// Gives the position as stored in the mesh, before the item's placement; mesh_point_final_pos
// gives the placed one. A bad handle yields zeros.
void mesh_point_pos(HostMeshInfo *mesh, HostPointID point, float pos[3]) {
  if (!pos) return;
  MeshBlock *b = block_of(mesh);
  long i = point_index(b, point);
  for (int k = 0; k < 3; ++k) pos[k] = i < 0 ? 0.0f : b->object->mesh.points[i][k];
}

// The final (placed) position of a point: world coordinates at the time the
// mesh was frozen.
void mesh_point_final_pos(HostMeshInfo *mesh, HostPointID point, float pos[3]) {
  if (!pos) return;
  MeshBlock *b = block_of(mesh);
  long i = point_index(b, point);
  if (i < 0) {
    pos[0] = pos[1] = pos[2] = 0.0f;
    return;
  }
  // The placement is worked out once per block and reused for its other points. It is taken at the
  // block's own time, so a mesh held over a change of frame keeps its placement; world_xform then
  // computes it instead of using the table.
  if (!b->placed) {
    if (const Scene *sc = current()) b->xform = world_xform(*sc, b->object->item.id, b->time);
    b->placed = true;
  }
  const auto &p = b->object->mesh.points[i];
  for (int r = 0; r < 3; ++r) {
    double w = b->xform.position[r];
    // linear[c] is where the c-th axis goes, so each coordinate is weighted by its axis and the
    // position added. With position (10, 0, 0) and linear[0] = (2, 0, 0), the point (1, 0, 0)
    // lands at x = 12. Sums are kept in double and rounded to float only at the end.
    for (int c = 0; c < 3; ++c) w += b->xform.linear[c][r] * p[c];
    pos[r] = static_cast<float>(w);
  }
}

void *mesh_vlookup(HostMeshInfo *mesh, uint32_t type, const char *name) {
  MeshBlock *b = block_of(mesh);
  if (!b || !name) return nullptr;
  // The map's address serves as an opaque handle for mesh_vselect. The const_cast only fits it to
  // the void pointer of the interface; the map belongs to the scene.
  return const_cast<VMap *>(mesh_find_vmap(b->object->mesh, type, name));
}

int mesh_vselect(HostMeshInfo *mesh, void *vmap) {
  MeshBlock *b = block_of(mesh);
  if (!b) return 0;
  // Cleared first, so a failed selection leaves no map selected, not the earlier one, and
  // mesh_vget then returns 0. The map passed in is only compared by address, never read.
  b->selected = nullptr;
  // Only a map of this mesh may be selected; anything else selects none.
  for (const VMap &m : b->object->mesh.vmaps)
    if (&m == vmap) b->selected = &m;
  return b->selected ? b->selected->dim : 0;
}

int mesh_vget(HostMeshInfo *mesh, HostPointID point, float *values) {
  MeshBlock *b = block_of(mesh);
  long i = point_index(b, point);
  // A null block has already given i = -1, so b can be used in the second test.
  if (i < 0 || !b->selected || !values) return 0;
  return vmap_point_value(*b->selected, static_cast<uint32_t>(i), values) ? 1 : 0;
}

int mesh_pol_size(HostMeshInfo *mesh, HostPolygonID polygon) {
  MeshBlock *b = block_of(mesh);
  long i = polygon_index(b, polygon);
  return i < 0 ? 0 : b->object->mesh.polygons[i].count;
}

HostPointID mesh_pol_vertex(HostMeshInfo *mesh, HostPolygonID polygon, int vertex) {
  MeshBlock *b = block_of(mesh);
  long i = polygon_index(b, polygon);
  if (i < 0) return nullptr;
  const Polygon &p = b->object->mesh.polygons[i];
  if (vertex < 0 || vertex >= p.count) return nullptr;
  // Turns the stored point index back into a handle, the reverse of point_index: vertex index 0
  // becomes handle 1.
  return reinterpret_cast<HostPointID>(static_cast<uintptr_t>(p.v[vertex]) + 1);
}

// Hands out a view of the object's mesh: points and polygons are not copied, so the scene must
// outlive the record. The caller gives it back through its destroy function.
HostMeshInfo *object_mesh_info(HostItemID id, int /*frozen*/) {
  const Object *o = object_of(id);
  if (!o) return nullptr;
  MeshBlock *b = nullptr;
  // A reused block is reset to an empty MeshBlock, since otherwise the last user's selected map
  // and computed placement would carry over to this object.
  if (!mesh_pool.free.empty()) {
    b = mesh_pool.free.back();
    mesh_pool.free.pop_back();
    *b = MeshBlock{};
  } else {
    b = new MeshBlock{};
  }
  b->object = o;
  // Fixes the time now, although the placement itself is computed only when a final position is
  // first asked for.
  b->time = g_mesh_time;
  HostMeshInfo &m = b->info;
  m.priv = b;
  m.destroy = mesh_destroy;
  m.numPoints = mesh_num_points;
  m.numPolygons = mesh_num_polygons;
  m.scanPoints = mesh_scan_points;
  m.scanPolys = mesh_scan_polys;
  m.pntBasePos = mesh_point_pos;
  m.pntOtherPos = mesh_point_final_pos;
  m.pntVLookup = mesh_vlookup;
  m.pntVSelect = mesh_vselect;
  m.pntVGet = mesh_vget;
  m.polSize = mesh_pol_size;
  m.polVertex = mesh_pol_vertex;
  return &b->info;
}

unsigned int object_flags(HostItemID) { return 0; }

const HostObjectInfo kObjectInfo = {
    object_filename, object_points,    object_polygons, object_shadow_opts,
    object_dissolve, object_mesh_info, object_flags,
};

// ---------------------------------------------------------------- surfaces

const Surface *surface_of(HostSurfaceID id) {
  const Scene *sc = current();
  return sc ? scene_surface(*sc, surface_ref(id)) : nullptr;
}

// Finds the service's copy of a surface's parameters, which sits at id - 1 because rebuild stores
// them in scene order. Null when the current scene has no such surface.
SurfaceValues *values_of(HostSurfaceID id) {
  State &st = state();
  SurfaceRef r = surface_ref(id);
  if (!surface_of(id) || r > st.surfaces.size()) return nullptr;
  return &st.surfaces[r - 1];
}

HostSurfaceID surface_first() {
  const Scene *sc = current();
  return sc && !sc->surfaces.empty() ? surface_handle(sc->surfaces[0].id) : nullptr;
}

// Surface ids follow one another, so the next surface is simply id + 1, and the walk ends where
// that id names nothing.
HostSurfaceID surface_next(HostSurfaceID id) {
  const Scene *sc = current();
  const Surface *s = surface_of(id);
  if (!sc || !s) return nullptr;
  const Surface *n = scene_surface(*sc, s->id + 1);
  return n ? surface_handle(n->id) : nullptr;
}

const char *surface_name(HostSurfaceID id) {
  const Surface *s = surface_of(id);
  return s ? s->name.c_str() : nullptr;
}

const char *surface_scene_object(HostSurfaceID id) {
  const Surface *s = surface_of(id);
  const Scene *sc = current();
  if (!s || !sc) return nullptr;
  const Item *o = scene_item(*sc, s->object);
  return o ? o->name.c_str() : nullptr;
}

// Same scheme as item_chan_group, but the group is kept with the surface's values. group_made is
// set only on success, so a failed creation is tried again on the next call.
HostChanGroupID surface_chan_group(HostSurfaceID id) {
  SurfaceValues *v = values_of(id);
  const Surface *s = surface_of(id);
  if (!v || !s) return nullptr;
  State &st = state();
  std::lock_guard lock(st.group_mutex);
  if (!v->group_made) {
    HostChannelGroupFuncs *g = group_service();
    v->group = g && g->createGroup ? g->createGroup(nullptr, s->name.c_str()) : nullptr;
    v->group_made = v->group != nullptr;
  }
  return v->group;
}

// Returns a pointer into the service's own storage: three doubles for BaseColor, one for the other
// channels. It stays valid until the scene changes. Writing through it alters this copy, and what
// surface_int reads, but not the Scene.
double *surface_flt(HostSurfaceID id, const char *channel) {
  SurfaceValues *v = values_of(id);
  if (!v || !channel) return nullptr;
  if (std::strcmp(channel, "BaseColor") == 0) return v->color;
  auto it = v->scalars.find(channel);
  return it == v->scalars.end() ? nullptr : &it->second;
}

// BaseColor has no single integer, so it gives 0, as does an unknown channel. Other values lose
// their fraction: 2.9 gives 2.
int surface_int(HostSurfaceID id, const char *channel) {
  if (channel && std::strcmp(channel, "BaseColor") == 0) return 0;
  double *d = surface_flt(id, channel);
  return d ? static_cast<int>(*d) : 0;
}

HostImageID surface_img(HostSurfaceID id, const char *channel) {
  const Surface *s = surface_of(id);
  const Scene *sc = current();
  if (!s || !sc || !channel) return nullptr;
  int index = -1;
  if (std::strcmp(channel, "ReflectionImage") == 0) index = s->reflection_image;
  if (std::strcmp(channel, "RefractionImage") == 0) index = s->refraction_image;
  if (std::strcmp(channel, "ColorTexture") == 0) index = s->color_texture;
  if (index < 0 || index >= static_cast<int>(sc->images.size())) return nullptr;
  // Widens the number stored by scene_images_load back to a handle, so that function must have run
  // on the scene first.
  return reinterpret_cast<HostImageID>(static_cast<uintptr_t>(sc->images[index].host_id));
}

HostTextureID surface_tex(HostSurfaceID, const char *) { return nullptr; }

const HostSurfaceFuncs kSurfaceFuncs = {
    surface_first,      surface_next, surface_name, surface_scene_object,
    surface_chan_group, surface_int,  surface_flt,  surface_img,
    surface_tex,
};

// ---------------------------------------------------------------- scene objects

int objects_num_vmaps(uint32_t type) {
  State &st = state();
  auto it = st.vmap_names.find(type);
  return it == st.vmap_names.end() ? 0 : static_cast<int>(it->second.size());
}

// The index counts distinct names within one map type, from 0 up to objects_num_vmaps - 1. The
// string belongs to the state and ends with the next change of scene.
const char *objects_vmap_name(uint32_t type, int index) {
  State &st = state();
  auto it = st.vmap_names.find(type);
  if (it == st.vmap_names.end() || index < 0 || index >= static_cast<int>(it->second.size()))
    return nullptr;
  return it->second[index].c_str();
}

const HostSceneObjects kSceneObjects = {objects_num_vmaps, objects_vmap_name};

// ---------------------------------------------------------------- particles

const ParticleHandle *psys_of(HostPSysID id) {
  // The id is compared with the addresses of the live handles and never followed, so a foreign or
  // outdated id gives null instead of a bad read.
  State &st = state();
  for (const auto &h : st.particles)
    if (reinterpret_cast<HostPSysID>(h.get()) == id) return h.get();
  return nullptr;
}

HostPSysID *particle_get_psys(HostItemID id) {
  const Scene *sc = current();
  const Object *o = object_of(id);
  if (!sc || !o) return nullptr;
  // The object points into the scene's vector, so its distance from the first element is its
  // index, and psys_lists runs in the same order.
  size_t index = static_cast<size_t>(o - sc->objects.data());
  State &st = state();
  return index < st.psys_lists.size() ? st.psys_lists[index].data() : nullptr;
}

int particle_count(HostPSysID id) {
  const ParticleHandle *h = psys_of(id);
  return h ? static_cast<int>(h->psys->position.size()) : 0;
}

void *particle_buffer(HostPSysID id, int kind) {
  const ParticleHandle *h = psys_of(id);
  if (!h || kind < HOST_PSB_POS || kind > HOST_PSB_ALIVE) return nullptr;
  return const_cast<ParticleBuffer *>(&h->buffers[kind]);
}

int particle_get(void *buffer, int index, void *out) {
  auto *b = static_cast<const ParticleBuffer *>(buffer);
  if (!b || !out || index < 0) return 0;
  // Only buffers this service handed out are read.
  bool known = false;
  // The buffer must lie within the five slots of a live handle. This has to pass before b is read
  // below, as the pointer comes from outside.
  for (const auto &h : state().particles)
    known = known || (b >= h->buffers && b < h->buffers + 5);
  if (!known) return 0;
  const ParticleSystem &ps = *b->psys;
  size_t i = static_cast<size_t>(index);
  // The position array sets the particle count, so the size, velocity, age and alive arrays must
  // be at least as long.
  if (i >= ps.position.size()) return 0;
  // The room needed at `out` depends on the kind: three floats for position and velocity, one
  // float for size and age, a single byte for alive.
  switch (b->kind) {
    case HOST_PSB_POS: std::memcpy(out, ps.position[i].data(), 3 * sizeof(float)); break;
    case HOST_PSB_SIZE: std::memcpy(out, &ps.size[i], sizeof(float)); break;
    case HOST_PSB_VEL: std::memcpy(out, ps.velocity[i].data(), 3 * sizeof(float)); break;
    case HOST_PSB_AGE: std::memcpy(out, &ps.age[i], sizeof(float)); break;
    case HOST_PSB_ALIVE: std::memcpy(out, &ps.alive[i], 1); break;
    default: return 0;
  }
  return 1;
}

const HostParticleFuncs kParticleFuncs = {particle_get_psys, particle_count, particle_buffer,
                                          particle_get};

}  // namespace

const HostItemInfo *scene_item_info() { return &kItemInfo; }
const HostLightInfo *scene_light_info() { return &kLightInfo; }
const HostObjectInfo *scene_object_info() { return &kObjectInfo; }
const HostSurfaceFuncs *scene_surface_funcs() { return &kSurfaceFuncs; }
const HostSceneObjects *scene_objects_funcs() { return &kSceneObjects; }
const HostParticleFuncs *scene_particle_funcs() { return &kParticleFuncs; }

void scene_services_install() {
  ServiceRegistry &r = ServiceRegistry::instance();
  // The registry takes non-const pointers, hence the casts; the tables themselves are constants
  // and must not be written through them. They live as long as the program.
  r.add(HOST_ITEMINFO, const_cast<HostItemInfo *>(&kItemInfo));
  r.add(HOST_LIGHTINFO, const_cast<HostLightInfo *>(&kLightInfo));
  r.add(HOST_OBJECTINFO, const_cast<HostObjectInfo *>(&kObjectInfo));
  r.add(HOST_SURFACEFUNCS, const_cast<HostSurfaceFuncs *>(&kSurfaceFuncs));
  r.add(HOST_SCENEOBJECTS, const_cast<HostSceneObjects *>(&kSceneObjects));
  r.add(HOST_PARTICLEFUNCS, const_cast<HostParticleFuncs *>(&kParticleFuncs));
}

// Makes a scene current, or none when null. Only the groups are dropped under the lock; rebuild
// runs outside it, and the services read the state without locking, so no render thread may be
// running.
void scene_services_set_scene(const Scene *scene) {
  State &st = state();
  {
    std::lock_guard lock(st.group_mutex);
    forget_groups(st);
  }
  // Set after forget_groups and before rebuild, which reads the scene from the state.
  st.scene = scene;
  rebuild(st);
  if (scene) scene_services_fill_scene_info(*scene);
}

const Scene *scene_services_scene() { return state().scene; }

// Moves the services to a new frame time: meshes frozen from now on take it, and the item table is
// made again. Without a scene only the time is kept, for the next rebuild to use.
void scene_services_set_time(double time) {
  g_mesh_time = time;
  build_xform_table(state(), time);
}

void scene_services_fill_scene_info(const Scene &scene) {
  HostSceneInfo &info = scene_info();
  std::string stem = scene.filename;
  // The directory goes first, so that a dot in a folder name is not taken for the extension.
  // "shots/v1.2/intro.a.json" becomes "intro.a.json" and then "intro.a", while a name such as
  // ".json", whose only dot is in front, stays whole.
  size_t slash = stem.find_last_of('/');
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  scene_info_set_name(stem);
  scene_info_set_filename(scene.filename);
  int points = 0, polygons = 0;
  for (const Object &o : scene.objects) {
    points += static_cast<int>(o.mesh.points.size());
    polygons += static_cast<int>(o.mesh.polygons.size());
  }
  info.numPoints = points;
  info.numPolygons = polygons;
  const RenderSettings &r = scene.render;
  info.renderOpts = (r.shadows ? HOST_ROPT_SHADOWTRACE : 0u) |
                    (r.reflection ? HOST_ROPT_REFLECTTRACE : 0u) |
                    (r.refraction ? HOST_ROPT_REFRACTTRACE : 0u);
  info.frameStart = r.frame_start;
  info.frameEnd = r.frame_end;
  info.frameStep = r.frame_step;
  info.framesPerSecond = r.fps;
  info.frameWidth = r.width;
  info.frameHeight = r.height;
  info.pixelAspect = r.pixel_aspect;
  // Minimum and maximum are the same, as the scene has a single sample count.
  info.minSamplesPerPixel = r.samples;
  info.maxSamplesPerPixel = r.samples;
  info.recursionDepth = r.recursion_limit;
  // 0 stands for every core of the machine.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1 above. On 8
  // cores a setting of 0 gives 8, 4 gives 4, and 1000 is cut to 256.
  info.numThreads = std::min(r.threads < 1 ? cores : r.threads, 256);
  for (int i = 0; i < 3; ++i) info.ambient[i] = scene.ambient_color[i] * scene.ambient_intensity;
  scene_info_set_camera(item_handle(scene.render_camera));
}

}  // namespace refhost
