// The scene services as the module calls them: through the registry's
// records, over a scene read from a scene file.
#include "refhost/scene/scene_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/scene_info.h"
#include "host/service_names.h"
#include "refhost/anim/anim_services.h"
#include "refhost/anim/channel_groups.h"
#include "refhost/scene/scene_file.h"
#include "refhost/services/core_services.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace refhost {
namespace {

// Checks the scene services by fetching their records from the registry by name and calling them
// over one scene parsed from inline JSON. SetUp installs the services, parses the scene, makes it
// current and then looks up the records; the tests turn names into handles with item() and pass
// those handles to the records. The current scene and the frame time live outside the fixture, so
// a test that changes them affects later calls until they are set again. Expected values are
// worked out by hand from the JSON or computed with item_transform on the same scene.
constexpr double kPi = 3.14159265358979323846;

const char *kScene = R"({
  "render": {"width": 200, "height": 100, "samples": 3, "frames": [2, 8], "fps": 10,
             "refraction": false, "recursion_limit": 7, "threads": 6},
  "camera": {"name": "Cam", "position": [0, 0, -5]},
  "ambient": {"color": [1, 0.5, 0], "intensity": 0.5},
  "lights": [
    {"name": "Sun", "type": "distant", "rotation": [0, 90, 0], "intensity": 2,
     "color": [1, 0.5, 0.25], "affect_diffuse": false},
    {"name": "Bulb", "type": "point", "position": [0, 3, 0], "intensity": [[0, 0], [1, 4]],
     "falloff": "inverse_distance", "range": 2.5, "shadows": false},
    {"name": "Spot", "type": "spot", "cone_angle": 30, "cone_edge": 10, "parent": "Arm"}],
  "surfaces": [
    {"name": "Skin", "color": [0.5, 0.25, 1], "diffuse": 0.8, "specular": 0.3,
     "glossiness": 0.6, "reflection": 0.1, "transparency": 0.2, "refraction_index": 1.33,
     "translucency": 0.4, "color_highlights": 0.5, "color_filter": 0.6,
     "additive_transparency": 0.7, "diffuse_sharpness": 0.9, "luminosity": 0.05,
     "sidedness": "both", "smoothing_angle": 45, "reflection_options": 3,
     "refraction_options": 2, "reflection_seam_angle": 90, "refraction_seam_angle": 180,
     "reflection_image": "tex"}],
  "images": [{"name": "tex", "path": "scene_services_test.cpp"}],
  "objects": [
    {"name": "Body", "position": [1, 0, 0], "rotation": [90, 0, 0],
     "mesh": {"primitive": "box", "uv_name": "body_uv"}, "surface": "Skin",
     "shadows": {"receive": false}},
    {"name": "Arm", "parent": "Body", "position": [[[0, 0], [1, 2]], 0, 0],
     "mesh": {"points": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
              "polygons": [[0, 1, 2, 3], [0, 2, 3]],
              "vmaps": [{"type": "TXUV", "name": "uv", "values": [[0, 0], [1, 0], [1, 1], null]},
                        {"type": "WGHT", "name": "heat", "values": [0, 0.25, 0.5, 1]},
                        {"type": "RGB", "name": "paint", "values": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]}]},
     "particles": [{"position": [[1, 2, 3], [4, 5, 6]], "velocity": [[0, 1, 0], [0, 0, 1]],
                    "size": [0.1, 0.2], "age": [1, 2], "alive": [true, false]}]},
    {"name": "Ground", "mesh": {"primitive": "plane"}}]
})";

class SceneServicesTest : public ::testing::Test {
 protected:
  // The order matters: the installs put the records behind their names before find asks for them,
  // and the scene is parsed before its address is handed over.
  void SetUp() override {
    core_services_install();
    anim_services_install();
    scene_services_install();
    // The text comes from kScene, not from this path. The path's file name without its extension
    // is what SceneInfoRecordFromTheScene expects as the scene name.
    scene_ = scene_parse(kScene, std::string(ZEL_SOURCE_DIR) + "/tests/refhost/scene/scene.json");
    // SurfaceParametersByName expects this number back as the ReflectionImage handle of Skin,
    // which refers to the image by the name "tex".
    scene_.images[0].host_id = 42;  // as the image list would number it
    scene_services_set_scene(&scene_);
    auto &r = ServiceRegistry::instance();
    // The casts are unchecked, so each service name must be paired with its own struct. A wrong
    // pair would still compile and pass the null check below.
    items_ = static_cast<const HostItemInfo *>(r.find(HOST_ITEMINFO));
    lights_ = static_cast<const HostLightInfo *>(r.find(HOST_LIGHTINFO));
    objects_ = static_cast<const HostObjectInfo *>(r.find(HOST_OBJECTINFO));
    surfaces_ = static_cast<const HostSurfaceFuncs *>(r.find(HOST_SURFACEFUNCS));
    vmaps_ = static_cast<const HostSceneObjects *>(r.find(HOST_SCENEOBJECTS));
    particles_ = static_cast<const HostParticleFuncs *>(r.find(HOST_PARTICLEFUNCS));
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // these pointers without checking them again.
    ASSERT_TRUE(items_ && lights_ && objects_ && surfaces_ && vmaps_ && particles_);
  }
  // Runs before scene_ is destroyed, so the services are not left with a pointer to a dead scene
  // between tests.
  void TearDown() override { scene_services_set_scene(nullptr); }

  // Looks in scene_ itself, not in whichever scene is current, so it does not test the services'
  // own lookup. The name must exist, because the found item is dereferenced unchecked.
  HostItemID item(const char *name) const {
    return item_handle(scene_find_item(scene_, name)->id);
  }
  // Walks first and next until null, so the result also shows the iteration order, which the tests
  // expect to match the order in the scene file. Each name must be non-null to become a string.
  std::vector<std::string> names_of_type(int type) const {
    std::vector<std::string> names;
    for (HostItemID i = items_->first(type, nullptr); i; i = items_->next(i))
      names.push_back(items_->name(i));
    return names;
  }

  Scene scene_;
  const HostItemInfo *items_ = nullptr;
  const HostLightInfo *lights_ = nullptr;
  const HostObjectInfo *objects_ = nullptr;
  const HostSurfaceFuncs *surfaces_ = nullptr;
  const HostSceneObjects *vmaps_ = nullptr;
  const HostParticleFuncs *particles_ = nullptr;
};

TEST_F(SceneServicesTest, ItemIterationByType) {
  EXPECT_EQ(names_of_type(HOST_ITEM_OBJECT), (std::vector<std::string>{"Body", "Arm", "Ground"}));
  EXPECT_EQ(names_of_type(HOST_ITEM_LIGHT), (std::vector<std::string>{"Sun", "Bulb", "Spot"}));
  EXPECT_EQ(names_of_type(HOST_ITEM_CAMERA), (std::vector<std::string>{"Cam"}));
  // A type with nothing to iterate must answer null at once, which ends a loop like the one in
  // names_of_type before its first step.
  EXPECT_EQ(items_->first(7, nullptr), nullptr);
  EXPECT_EQ(items_->type(item("Bulb")), HOST_ITEM_LIGHT);
  EXPECT_EQ(items_->type(nullptr), HOST_ITEM_NONE);
  EXPECT_EQ(items_->parent(item("Spot")), item("Arm"));
  EXPECT_EQ(items_->parent(item("Body")), nullptr);
  // Children of Body: Arm only; of Arm: Spot.
  EXPECT_EQ(items_->firstChild(item("Body")), item("Arm"));
  // The parent is passed along with the previous child. Spot hangs from Arm, so it must not appear
  // here: only direct children are listed.
  EXPECT_EQ(items_->nextChild(item("Body"), item("Arm")), nullptr);
  EXPECT_EQ(items_->firstChild(item("Arm")), item("Spot"));
  // Identifiers are small numbers, never addresses.
  for (const char *n : {"Body", "Sun", "Cam"})
    EXPECT_LT(reinterpret_cast<uintptr_t>(item(n)), 100u) << n;
  // A handle is just a number in pointer form, so an unknown one has to be rejected by lookup and
  // must never be dereferenced.
  EXPECT_EQ(items_->name(item_handle(999)), nullptr);
}

TEST_F(SceneServicesTest, ItemParametersAtATime) {
  double v[3];
  // Arm moves from 0 to 2 along Body's X, which the heading turned to -Z.
  items_->param(item("Arm"), HOST_IP_POSITION, 0.5, v);
  // HOST_IP_POSITION is in the parent's space: halfway between keys 0 and 2 is 1, with Body's turn
  // left out.
  EXPECT_NEAR(v[0], 1.0, 1e-12);
  items_->param(item("Arm"), HOST_IP_W_POSITION, 0.5, v);
  // In the world, Arm's local X offset of 1 becomes -Z through Body's 90 degree heading and is
  // added to Body's (1, 0, 0), giving (1, 0, -1).
  EXPECT_NEAR(v[0], 1.0, 1e-12);
  EXPECT_NEAR(v[2], -1.0, 1e-12);
  // Spot has no position of its own, so it sits at Arm's origin. At time 1 Arm is 2 along its
  // parent's X, hence z = -2, which shows that the whole chain of parents is followed.
  items_->param(item("Spot"), HOST_IP_W_POSITION, 1.0, v);
  EXPECT_NEAR(v[2], -2.0, 1e-12);
  // Body has no parent, so its local and world axes must agree. Its heading of 90 degrees turns
  // right from +X to -Z and forward from +Z to +X, and leaves up alone.
  struct Case {
    int code;
    double x, y, z;
  } axes[] = {
      {HOST_IP_RIGHT, 0, 0, -1}, {HOST_IP_UP, 0, 1, 0}, {HOST_IP_FORWARD, 1, 0, 0},
      {HOST_IP_W_RIGHT, 0, 0, -1}, {HOST_IP_W_UP, 0, 1, 0}, {HOST_IP_W_FORWARD, 1, 0, 0},
      {HOST_IP_ROTATION, kPi / 2, 0, 0}, {HOST_IP_SCALING, 1, 1, 1}, {HOST_IP_PIVOT, 0, 0, 0},
  };
  for (const Case &c : axes) {
    items_->param(item("Body"), c.code, 0.0, v);
    EXPECT_NEAR(v[0], c.x, 1e-12) << "code " << c.code;
    EXPECT_NEAR(v[1], c.y, 1e-12) << "code " << c.code;
    EXPECT_NEAR(v[2], c.z, 1e-12) << "code " << c.code;
  }
  // Filled with a nonzero value first, so the zero expected below must have been written by the
  // call.
  v[0] = 5;
  items_->param(item_handle(999), HOST_IP_W_POSITION, 0.0, v);
  EXPECT_EQ(v[0], 0.0);
  items_->param(item("Body"), 999, 0.0, v);
  EXPECT_EQ(v[0], 0.0);
}

TEST_F(SceneServicesTest, FrameTableAnswersAsTheChainOfParentsDoes) {
  // The frame's table holds the same bits the chain gives at the frame time,
  // and calls at any other time still follow the keys.
  scene_services_set_time(0.5);
  for (const char *name : {"Spot", "Arm", "Body", "Cam"}) {
    // Only 0.5 matches the time set above. The other two must be worked out from the keys, so a
    // table used without comparing times would fail for the moving Arm and Spot.
    for (double time : {0.5, 0.0, 1.0}) {
      // The reference answer, taken straight from the scene. The cases below hold references into
      // x, so x has to outlive them.
      ItemXform x = item_transform(scene_, scene_find_item(scene_, name)->id, time);
      struct {
        int code;
        const Vec3 &want;
      } cases[] = {{HOST_IP_W_POSITION, x.position}, {HOST_IP_W_RIGHT, x.right},
                   {HOST_IP_W_UP, x.up}, {HOST_IP_W_FORWARD, x.forward}};
      for (const auto &c : cases) {
        double v[3];
        items_->param(item(name), c.code, time, v);
        // The comparison is exact on purpose: a table rounded to float, or filled by a different
        // order of operations, could pass a tolerance but not this.
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(v[i], c.want[i]) << name << " code " << c.code << " at " << time;
      }
    }
  }
  double v[3];
  items_->param(item("Spot"), HOST_IP_W_POSITION, 0.5, v);
  EXPECT_NEAR(v[2], -1.0, 1e-12);
  // A new scene drops the old scene's table.
  Scene other = scene_parse(R"({"objects": [{"name": "Far", "position": [7, 0, 0],
                                             "mesh": {"primitive": "plane"}}]})",
                            std::string(ZEL_SOURCE_DIR) + "/tests/refhost/scene/other.json");
  scene_services_set_scene(&other);
  // Far is the only item of its scene and so has handle 1, the number Body had before. A table
  // left over from the old scene would give Body's x of 1, not 7.
  items_->param(item_handle(1), HOST_IP_W_POSITION, 0.5, v);
  EXPECT_EQ(v[0], 7.0);
  // other is destroyed when this body ends, before TearDown runs, so the services must stop
  // pointing at it here.
  scene_services_set_scene(&scene_);
  scene_services_set_time(0.0);
}

TEST_F(SceneServicesTest, ChannelGroupsAreMadeOnceAndDistinct) {
  HostChanGroupID body = items_->chanGroup(item("Body"));
  ASSERT_NE(body, nullptr);
  // The group is identified by its pointer, so a second request must return the same one and not
  // create another of the same name.
  EXPECT_EQ(items_->chanGroup(item("Body")), body);
  EXPECT_NE(items_->chanGroup(item("Arm")), body);
  EXPECT_EQ(channel_group_name(body), "Body");
  HostSurfaceID s = surfaces_->first();
  HostChanGroupID sg = surfaces_->chanGroup(s);
  ASSERT_NE(sg, nullptr);
  EXPECT_EQ(surfaces_->chanGroup(s), sg);
  EXPECT_NE(surfaces_->chanGroup(surfaces_->next(s)), sg);
  // A new scene forgets (and destroys) the old groups.
  scene_services_set_scene(&scene_);
  // Setting the same scene again still counts as a new scene. From here both pointers are stale
  // and can only be asked about, not used as groups.
  EXPECT_FALSE(channel_group_is_live(body));
  EXPECT_FALSE(channel_group_is_live(sg));
}

TEST_F(SceneServicesTest, LightData) {
  double c[3];
  lights_->color(item("Sun"), 0.0, c);  // colour times intensity
  EXPECT_DOUBLE_EQ(c[0], 2.0);
  EXPECT_DOUBLE_EQ(c[1], 1.0);
  EXPECT_DOUBLE_EQ(c[2], 0.5);
  // Bulb gives no color and so counts as white. Its intensity at 0.25 is a quarter of the way from
  // 0 to 4, which makes each component 1.
  lights_->color(item("Bulb"), 0.25, c);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(lights_->intensity(item("Bulb"), 0.5), 2.0);
  EXPECT_EQ(lights_->type(item("Sun")), HOST_LIGHT_DISTANT);
  EXPECT_EQ(lights_->type(item("Bulb")), HOST_LIGHT_POINT);
  EXPECT_EQ(lights_->type(item("Spot")), HOST_LIGHT_SPOT);
  // An item that exists but is not a light answers -1, so callers can tell it from a real light
  // type.
  EXPECT_EQ(lights_->type(item("Body")), -1);
  EXPECT_EQ(lights_->falloff(item("Bulb")), HOST_FALLOFF_INVDIST);
  EXPECT_DOUBLE_EQ(lights_->range(item("Bulb"), 0.0), 2.5);
  // Shadows are on unless the file turns them off, while affect_diffuse is inverted: false in the
  // file sets a NO_DIFFUSE bit. Bulb turns shadows off and keeps the rest, so its flags are 0.
  EXPECT_EQ(lights_->flags(item("Sun")), HOST_LFL_SHADOWS | HOST_LFL_NO_DIFFUSE);
  EXPECT_EQ(lights_->flags(item("Bulb")), 0u);
  EXPECT_EQ(lights_->shadowType(item("Bulb")), 0);
  EXPECT_EQ(lights_->shadowType(item("Spot")), 1);
  double radius = 0, edge = 0;
  lights_->coneAngles(item("Spot"), 0.0, &radius, &edge);
  // cone_angle is converted but not halved: 30 degrees gives a radius of pi/6, and the 10 degree
  // edge gives pi/18.
  EXPECT_NEAR(radius, kPi / 6, 1e-12);
  EXPECT_NEAR(edge, kPi / 18, 1e-12);
  lights_->ambient(0.0, c);
  // Ambient is color times intensity, like the lights: 1 * 0.5, 0.5 * 0.5 and 0 * 0.5.
  EXPECT_DOUBLE_EQ(c[0], 0.5);
  EXPECT_DOUBLE_EQ(c[1], 0.25);
  EXPECT_DOUBLE_EQ(c[2], 0.0);
  // The distant light's forward after a 90 degree pitch points down.
  double f[3];
  items_->param(item("Sun"), HOST_IP_W_FORWARD, 0.0, f);
  EXPECT_NEAR(f[1], -1.0, 1e-12);
}

// With stop_at left at 0 the scan runs to its end, because seen is raised before the comparison
// and so is at least 1.
struct ScanCount {
  int seen = 0, stop_at = 0;
};
// A nonzero return asks the scan to stop, and scanPoints hands that value back to its caller. The
// 7 is arbitrary, chosen to be recognizable.
int count_points(void *data, HostPointID) {
  auto *s = static_cast<ScanCount *>(data);
  return ++s->seen == s->stop_at ? 7 : 0;
}
int count_polys(void *data, HostPolygonID) {
  ++static_cast<ScanCount *>(data)->seen;
  return 0;
}

TEST_F(SceneServicesTest, ObjectDataAndMesh) {
  HostItemID arm = item("Arm");
  EXPECT_STREQ(objects_->filename(arm), "Arm");
  EXPECT_EQ(objects_->numPoints(arm), 4);
  EXPECT_EQ(objects_->numPolygons(arm), 2);
  EXPECT_EQ(objects_->shadowOpts(item("Body")), HOST_OSHAD_SELF | HOST_OSHAD_CAST);
  EXPECT_EQ(objects_->meshInfo(item("Sun"), 1), nullptr);  // a light has no mesh
  scene_services_set_time(0.0);  // frozen meshes are placed at this time
  HostMeshInfo *m = objects_->meshInfo(arm, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numPoints(m), 4);
  ScanCount all;
  EXPECT_EQ(m->scanPoints(m, count_points, &all), 0);
  EXPECT_EQ(all.seen, 4);
  ScanCount early{0, 2};
  EXPECT_EQ(m->scanPoints(m, count_points, &early), 7);  // the scan stops there
  EXPECT_EQ(early.seen, 2);
  ScanCount polys;
  m->scanPolys(m, count_polys, &polys);
  EXPECT_EQ(polys.seen, 2);

  // Point and polygon handles count from 1, so handle 3 is the point at index 2 of the file, (1,
  // 1, 0).
  HostPointID p3 = reinterpret_cast<HostPointID>(uintptr_t{3});  // the third point
  float pos[3], other[3];
  m->pntBasePos(m, p3, pos);
  m->pntOtherPos(m, p3, other);
  EXPECT_EQ((std::array<float, 3>{pos[0], pos[1], pos[2]}), (std::array<float, 3>{1, 1, 0}));
  // The final position is the point placed in the world at the frozen time.
  const ItemXform x = item_transform(*scene_services_scene(),
                                     static_cast<ItemRef>(reinterpret_cast<uintptr_t>(arm)), 0.0);
  for (int r = 0; r < 3; ++r) {
    double w = x.position[r];
    // linear[c] is where local axis c ends up in the world, so the point is a sum of those axes.
    // At time 0 Arm's X maps to -Z, Y stays and the origin is (1, 0, 0), so (1, 1, 0) lands at (1,
    // 1, -1).
    for (int c = 0; c < 3; ++c) w += x.linear[c][r] * pos[c];
    EXPECT_NEAR(other[r], w, 1e-5) << r;
  }

  struct MapCase {
    uint32_t type;
    const char *name;
    int dim;
    float first;  // value at the third point
  } maps[] = {{HOST_VMAP_TXUV, "uv", 2, 1.0f}, {HOST_VMAP_WGHT, "heat", 1, 0.5f},
              {HOST_VMAP_RGB, "paint", 3, 0.0f}};
  for (const MapCase &c : maps) {
    void *vm = m->pntVLookup(m, c.type, c.name);
    ASSERT_NE(vm, nullptr) << c.name;
    // The selection is kept in the mesh and pntVGet reads from it, so each lookup must be followed
    // by a select before values are fetched.
    EXPECT_EQ(m->pntVSelect(m, vm), c.dim);
    // Preset to -1 so that paint's expected 0 cannot be mistaken for an untouched buffer.
    float val[3] = {-1, -1, -1};
    EXPECT_EQ(m->pntVGet(m, p3, val), 1);
    EXPECT_FLOAT_EQ(val[0], c.first) << c.name;
  }
  EXPECT_EQ(m->pntVLookup(m, HOST_VMAP_TXUV, "heat"), nullptr);
  m->pntVSelect(m, m->pntVLookup(m, HOST_VMAP_TXUV, "uv"));
  float uv[2];
  EXPECT_EQ(m->pntVGet(m, reinterpret_cast<HostPointID>(uintptr_t{4}), uv), 0);  // no UV there
  EXPECT_EQ(m->pntVGet(m, reinterpret_cast<HostPointID>(uintptr_t{5}), uv), 0);  // no such point
  // A refused select also clears the earlier one. That is why the next read fails, although p3
  // does have a UV in the map chosen before.
  EXPECT_EQ(m->pntVSelect(m, &scene_), 0);  // not a map of this mesh
  EXPECT_EQ(m->pntVGet(m, p3, uv), 0);

  HostPolygonID q2 = reinterpret_cast<HostPolygonID>(uintptr_t{2});
  EXPECT_EQ(m->polSize(m, q2), 3);
  // The second polygon is [0, 2, 3] in the file. Corner 1 is therefore point index 2, which is
  // handle 3; corner 3 is past the end of a triangle.
  EXPECT_EQ(m->polVertex(m, q2, 1), p3);
  EXPECT_EQ(m->polVertex(m, q2, 3), nullptr);
  EXPECT_EQ(m->polSize(m, nullptr), 0);
  // The caller releases each mesh it gets from meshInfo, and must not use m after this.
  m->destroy(m);
}

TEST_F(SceneServicesTest, SurfaceParametersByName) {
  std::vector<std::string> names;
  for (HostSurfaceID s = surfaces_->first(); s; s = surfaces_->next(s)) names.push_back(surfaces_->name(s));
  // Arm and Ground name no surface, so each gets a "Default" of its own. The names are equal, and
  // sceneObject is what tells the two apart.
  EXPECT_EQ(names, (std::vector<std::string>{"Skin", "Default", "Default"}));
  HostSurfaceID skin = surfaces_->first();
  EXPECT_STREQ(surfaces_->sceneObject(skin), "Body");
  EXPECT_STREQ(surfaces_->sceneObject(surfaces_->next(surfaces_->next(skin))), "Ground");
  struct Case {
    const char *channel;
    double value;
  } flt[] = {{"Luminosity", 0.05},        {"Diffuse", 0.8},           {"Specularity", 0.3},
             {"Glossiness", 0.6},         {"Reflectivity", 0.1},      {"Transparency", 0.2},
             {"IOR", 1.33},               {"Translucency", 0.4},      {"ColorHighlights", 0.5},
             {"ColorFilter", 0.6},        {"AdditiveTransparency", 0.7},
             {"DiffuseSharpness", 0.9},   {"SmoothingAngle", kPi / 4},
             {"ReflectionSeamAngle", kPi / 2}, {"RefractionSeamAngle", kPi},
             {"Sidedness", 3},            {"ReflectionOptions", 3},   {"RefractionOptions", 2}};
  for (const Case &c : flt) {
    double *d = surfaces_->getFlt(skin, c.channel);
    ASSERT_NE(d, nullptr) << c.channel;
    EXPECT_NEAR(*d, c.value, 1e-12) << c.channel;
    // getInt truncates toward zero: IOR 1.33 gives 1, Diffuse 0.8 gives 0 and a seam angle of pi
    // gives 3.
    EXPECT_EQ(surfaces_->getInt(skin, c.channel), static_cast<int>(c.value)) << c.channel;
  }
  double *color = surfaces_->getFlt(skin, "BaseColor");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ((std::array<double, 3>{color[0], color[1], color[2]}),
            (std::array<double, 3>{0.5, 0.25, 1}));
  EXPECT_EQ(surfaces_->getInt(skin, "Sidedness") & 2, 2);  // both sides
  EXPECT_EQ(surfaces_->getInt(surfaces_->next(skin), "Sidedness") & 2, 0);
  EXPECT_EQ(surfaces_->getFlt(skin, "NoSuchChannel"), nullptr);
  // getInt has no way to report a missing channel and answers 0, so only getFlt tells a missing
  // channel from a zero value.
  EXPECT_EQ(surfaces_->getInt(skin, "NoSuchChannel"), 0);
  EXPECT_EQ(surfaces_->getFlt(surface_handle(99), "Diffuse"), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(surfaces_->getImg(skin, "ReflectionImage")), 42u);
  EXPECT_EQ(surfaces_->getImg(skin, "RefractionImage"), nullptr);
  EXPECT_EQ(surfaces_->getTex(skin, "BaseColor"), nullptr);
}

TEST_F(SceneServicesTest, UVMapNamesOverAllObjects) {
  // Body's box map, Arm's "uv", and Ground's "uv" counted once.
  ASSERT_EQ(vmaps_->numVMaps(HOST_VMAP_TXUV), 2);
  EXPECT_STREQ(vmaps_->vmapName(HOST_VMAP_TXUV, 0), "body_uv");
  EXPECT_STREQ(vmaps_->vmapName(HOST_VMAP_TXUV, 1), "uv");
  EXPECT_EQ(vmaps_->vmapName(HOST_VMAP_TXUV, 2), nullptr);
  EXPECT_EQ(vmaps_->vmapName(HOST_VMAP_TXUV, -1), nullptr);
  // Maps are counted by exact type: "heat" is the one weight map, and the RGB map "paint" must not
  // count as RGBA.
  EXPECT_EQ(vmaps_->numVMaps(HOST_VMAP_WGHT), 1);
  EXPECT_EQ(vmaps_->numVMaps(HOST_VMAP_RGBA), 0);
}

TEST_F(SceneServicesTest, Particles) {
  // The list ends with a null entry. An item without particles still gets a list, an empty one, so
  // callers can loop without checking the pointer first.
  HostPSysID *list = particles_->getPSys(item("Arm"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[1], nullptr);
  HostPSysID *none = particles_->getPSys(item("Body"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  HostPSysID ps = list[0];
  EXPECT_EQ(particles_->numParticles(ps), 2);
  float f[3];
  // Particle indexes count from 0, unlike mesh point handles, so 1 is the second particle. The
  // return value says whether anything was written.
  ASSERT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_POS), 1, f), 1);
  EXPECT_EQ((std::array<float, 3>{f[0], f[1], f[2]}), (std::array<float, 3>{4, 5, 6}));
  ASSERT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_VEL), 0, f), 1);
  EXPECT_EQ(f[1], 1.0f);
  ASSERT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_SIZE), 1, f), 1);
  EXPECT_FLOAT_EQ(f[0], 0.2f);
  ASSERT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_AGE), 1, f), 1);
  EXPECT_FLOAT_EQ(f[0], 2.0f);
  // The alive buffer writes a single char, not floats, so the output must match the kind of
  // buffer. The 9 shows that the 0 was really written.
  char alive = 9;
  ASSERT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_ALIVE), 1, &alive), 1);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_POS), 2, f), 0);
  EXPECT_EQ(particles_->getParticle(particles_->getBuffer(ps, HOST_PSB_POS), -1, f), 0);
  EXPECT_EQ(particles_->getBuffer(ps, 17), nullptr);
  // A foreign pointer must be recognized as such by comparing it with known buffers, not by
  // reading through it.
  EXPECT_EQ(particles_->getParticle(&alive, 0, f), 0);  // not a buffer of ours
}

TEST_F(SceneServicesTest, SceneInfoRecordFromTheScene) {
  const HostSceneInfo *info =
      static_cast<const HostSceneInfo *>(ServiceRegistry::instance().find(HOST_SCENEINFO));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frameWidth, 200);
  EXPECT_EQ(info->frameHeight, 100);
  // The file turns only refraction off, so the other two trace options stay on by default.
  EXPECT_EQ(info->renderOpts, HOST_ROPT_SHADOWTRACE | HOST_ROPT_REFLECTTRACE);
  EXPECT_EQ(info->recursionDepth, 7);
  EXPECT_EQ(info->numThreads, 6);
  EXPECT_EQ(info->frameStart, 2);
  EXPECT_EQ(info->frameEnd, 8);
  EXPECT_DOUBLE_EQ(info->framesPerSecond, 10.0);
  EXPECT_EQ(info->maxSamplesPerPixel, 3);
  EXPECT_DOUBLE_EQ(info->ambient[0], 0.5);
  // Summed over all objects: six sides of Body's box, Arm's two polygons and Ground's single
  // plane.
  EXPECT_EQ(info->numPolygons, 6 + 2 + 1);
  EXPECT_STREQ(info->name, "scene");
  ASSERT_NE(info->renderCamera, nullptr);
  EXPECT_EQ(info->renderCamera(0.0), item("Cam"));
}

TEST_F(SceneServicesTest, NoSceneAnswersEmpty) {
  // The records fetched in SetUp stay callable without a scene; each must answer with null or
  // zero.
  scene_services_set_scene(nullptr);
  EXPECT_EQ(items_->first(HOST_ITEM_OBJECT, nullptr), nullptr);
  EXPECT_EQ(items_->name(item_handle(1)), nullptr);
  EXPECT_EQ(surfaces_->first(), nullptr);
  EXPECT_EQ(surfaces_->getFlt(surface_handle(1), "Diffuse"), nullptr);
  EXPECT_EQ(objects_->meshInfo(item_handle(1), 1), nullptr);
  EXPECT_EQ(vmaps_->numVMaps(HOST_VMAP_TXUV), 0);
  // Without a scene the answer is null, not the empty list that an item without particles gets.
  EXPECT_EQ(particles_->getPSys(item_handle(2)), nullptr);
  double c[3] = {1, 1, 1};
  lights_->ambient(0.0, c);
  EXPECT_EQ(c[0], 0.0);
}

}  // namespace
}  // namespace refhost
