// The scene model: animated values, identities and item placement.
#include "refhost/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/object_info.h"

namespace refhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

void expect_vec(const Vec3 &a, const Vec3 &b, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(TrackTest, ValuesBetweenAndAroundKeys) {
  Track t{0.0, {{0.0, 1.0, false}, {1.0, 3.0, true}, {2.0, 5.0, false}, {4.0, 9.0, false}}};
  struct Case {
    double time, value;
  } cases[] = {
      {-1.0, 1.0},  // before the first key: held
      {0.5, 2.0},   // linear between keys
      {1.0, 3.0},   // on a key
      {1.9, 3.0},   // a stepped key holds until the next
      {2.0, 5.0},
      {3.0, 7.0},
      {10.0, 9.0},  // after the last key: held
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(track_at(t, c.time), c.value) << "t=" << c.time;
  EXPECT_DOUBLE_EQ(track_at(Track{4.5, {}}, 7.0), 4.5);
}

TEST(RotationTest, HeadingPitchBankAxes) {
  struct Case {
    double h, p, b;
    Vec3 right, up, forward;
  } cases[] = {
      {0, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {kPi / 2, 0, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  // heading turns +Z toward +X
      {0, kPi / 2, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // pitch tilts +Z toward -Y
      {0, 0, kPi / 2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  // bank turns about +Z
  };
  for (const Case &c : cases) {
    auto axes = rotation_axes(c.h, c.p, c.b);
    expect_vec(axes[0], c.right);
    expect_vec(axes[1], c.up);
    expect_vec(axes[2], c.forward);
  }
}

// A parent turned 90 degrees and moving along X by keys, scaled by 2, with
// a child two units in front of it.
Scene parented_scene() {
  Scene s;
  Object parent;
  parent.item.name = "Parent";
  parent.item.position[0].keys = {{0.0, 0.0, false}, {1.0, 10.0, false}};
  parent.item.rotation[0].value = kPi / 2;
  for (auto &sc : parent.item.scale) sc.value = 2.0;
  Object child;
  child.item.name = "Child";
  child.item.position[2].value = 2.0;
  s.objects.push_back(parent);
  s.objects.push_back(child);
  Light light;
  light.item.name = "Lamp";
  s.lights.push_back(light);
  s.cameras.push_back(Camera{});
  scene_assign_ids(s);
  s.objects[1].item.parent = s.objects[0].item.id;
  s.lights[0].item.parent = s.objects[1].item.id;
  return s;
}

TEST(ItemTransformTest, ParentChainWithKeys) {
  Scene s = parented_scene();
  ItemRef child = s.objects[1].item.id, lamp = s.lights[0].item.id;
  // At t = 0.5 the parent is at x = 5; the child sits 2 units along the
  // parent's forward (+X after the turn), scaled by 2.
  ItemXform x = item_transform(s, child, 0.5);
  expect_vec(x.position, {9.0, 0.0, 0.0});
  expect_vec(x.forward, {1.0, 0.0, 0.0});
  expect_vec(x.right, {0.0, 0.0, -1.0});
  expect_vec(x.up, {0.0, 1.0, 0.0});
  // The world map keeps the parent's scale; the axes stay unit.
  expect_vec(x.linear[2], {2.0, 0.0, 0.0});
  expect_vec(xform_point(x, {0.0, 0.0, 1.0}), {11.0, 0.0, 0.0});
  // Grandchild: follows both.
  expect_vec(item_transform(s, lamp, 1.0).position, {14.0, 0.0, 0.0});
  EXPECT_TRUE(item_animated(s, lamp));
  EXPECT_FALSE(item_animated(s, s.cameras[0].item.id));
}

TEST(ItemTransformTest, ParentCycleEnds) {
  Scene s = parented_scene();
  s.objects[0].item.parent = s.lights[0].item.id;  // Parent -> Lamp -> Child -> Parent
  ItemXform x = item_transform(s, s.objects[1].item.id, 0.0);
  EXPECT_TRUE(std::isfinite(x.position[0]));
  EXPECT_TRUE(item_animated(s, s.objects[1].item.id));
}

TEST(SceneIdsTest, ItemsAndSurfacesAreSmallAndTyped) {
  Scene s = parented_scene();
  s.surfaces.resize(2);
  scene_assign_ids(s);
  EXPECT_EQ(s.objects[0].item.id, 1u);
  EXPECT_EQ(s.objects[1].item.id, 2u);
  EXPECT_EQ(s.lights[0].item.id, 3u);
  EXPECT_EQ(s.cameras[0].item.id, 4u);
  EXPECT_EQ(s.lights[0].item.type, ItemType::Light);
  EXPECT_EQ(scene_light(s, 3), &s.lights[0]);
  EXPECT_EQ(scene_light(s, 2), nullptr);  // an object is no light
  EXPECT_EQ(scene_camera(s, 4), &s.cameras[0]);
  for (ItemRef bad : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(scene_item(s, bad), nullptr) << bad;
  EXPECT_EQ(scene_surface(s, 2), &s.surfaces[1]);
  EXPECT_EQ(scene_surface(s, 3), nullptr);
  EXPECT_EQ(item_ref(item_handle(3)), 3u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(surface_handle(2)), 2u);
  EXPECT_EQ(scene_find_item(s, "Lamp"), &s.lights[0].item);
}

TEST(VMapTest, CornerValuesOverridePointValues) {
  Mesh m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.polygons = {Polygon{{0, 1, 2, 0}, 3, 0}};
  VMap uv{HOST_VMAP_TXUV, "uv", 2, {0.1f, 0.2f, 0.3f, 0.4f, 0, 0}, {1, 1, 0}, {}, {}};
  uv.corner_values.assign(8, 0.0f);
  uv.corner_set = {0, 1, 0, 0};
  uv.corner_values[2] = 0.9f;
  uv.corner_values[3] = 0.8f;
  m.vmaps.push_back(uv);
  const VMap *map = mesh_find_vmap(m, HOST_VMAP_TXUV, "uv");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(mesh_find_vmap(m, HOST_VMAP_WGHT, "uv"), nullptr);
  float v[2] = {-1, -1};
  ASSERT_TRUE(vmap_corner_value(*map, m, 0, 0, v));
  EXPECT_FLOAT_EQ(v[0], 0.1f);
  ASSERT_TRUE(vmap_corner_value(*map, m, 0, 1, v));
  EXPECT_FLOAT_EQ(v[0], 0.9f);
  EXPECT_FALSE(vmap_corner_value(*map, m, 0, 2, v));  // point 2 has no value
  EXPECT_FALSE(vmap_corner_value(*map, m, 0, 3, v));  // a triangle has 3 corners
  EXPECT_FALSE(vmap_corner_value(*map, m, 7, 0, v));
  EXPECT_FALSE(vmap_point_value(*map, 99, v));
}

TEST(CameraTest, FieldOfViewFromZoomOrAngle) {
  Camera c;
  c.zoom = 1.0;
  EXPECT_NEAR(camera_hfov(c), kPi / 2, 1e-12);
  c.hfov = 0.5;
  EXPECT_DOUBLE_EQ(camera_hfov(c), 0.5);
}

}  // namespace
}  // namespace refhost
