// Recognising the host's preview object from one of its points.
#include "shader/models/preview_shading.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/shader_access.h"
#include "shader/core/shade_point.h"

namespace {

// A normal lying exactly along one axis means a cube, whose size is the absolute position on that
// axis: z = -0.75 gives 0.75, and the other two coordinates do not count. Any other normal in the
// table means a sphere, whose size is the distance from the origin: (0, 1.8, 2.4) gives 3.
TEST(PreviewRecognise, AxisNormalsAreCubeFacesOtherNormalsTheSphere) {
  struct Case {
    const char *name;
    double g[3], p[3];
    int mode;
    double size;
  } cases[] = {
      {"cube face +z", {0, 0, 1}, {0.2, -0.3, 0.5}, 2, 0.5},
      {"cube face -z", {0, 0, -1}, {0.2, -0.3, -0.75}, 2, 0.75},
      {"cube face +y", {0, 1, 0}, {0, 2, 0}, 2, 2.0},
      {"cube face -x", {-1, 0, 0}, {-1.5, 0.4, 0.1}, 2, 1.5},
      {"sphere", {0.6, 0, 0.8}, {0.6, 0, 0.8}, 1, 1.0},
      {"sphere of radius 3", {0, 0.6, 0.8}, {0, 1.8, 2.4}, 1, 3.0},
      {"sphere pole: taken for a cube face", {0, 1, 0}, {0, 1.25, 0}, 2, 1.25},
  };
  for (const Case &c : cases) {
    LWShaderAccess sa{};
    for (int i = 0; i < 3; ++i) {
      sa.gNorm[i] = c.g[i];
      sa.wPos[i] = c.p[i];
    }
    ShadePoint pt{};
    // 1 is also the answer for a sphere, so it is the cube cases that show the mode being changed.
    pt.preview_mode = 1;
    preview_recognise(&pt, &sa);
    EXPECT_EQ(pt.preview_mode, c.mode) << c.name;
    EXPECT_NEAR(pt.preview_size, c.size, 1e-12) << c.name;
  }
}

TEST(PreviewExitDistance, SphereAndCubeExits) {
  struct Case {
    const char *name;
    // 1 is the sphere and 2 the cube, the same numbers preview_recognise stores as the mode. Size
    // is the radius or half the edge length.
    int shape;
    double size, o[3], d[3];
    // The normal points outwards at the exit point. Turning it inwards is left to
    // preview_object_shade.
    double dist, hit[3], normal[3];
  } cases[] = {
      {"sphere from the centre", 1, 2.0, {0, 0, 0}, {0, 0, 1}, 2.0, {0, 0, 2}, {0, 0, 1}},
      {"sphere from its surface straight through", 1, 1.0, {0, 0, 1}, {0, 0, -1}, 2.0,
       {0, 0, -1}, {0, 0, -1}},
      {"sphere chord off the axis", 1, 1.0, {0.6, 0, 0.8}, {0, 0, -1}, 1.6, {0.6, 0, -0.8},
       {0.6, 0, -0.8}},
      {"cube from the centre along x", 2, 0.5, {0, 0, 0}, {1, 0, 0}, 0.5, {0.5, 0, 0},
       {1, 0, 0}},
      {"cube across from the +z face", 2, 1.0, {0.2, -0.3, 1.0}, {0, 0, -1}, 2.0,
       {0.2, -0.3, -1.0}, {0, 0, -1}},
      {"cube diagonal leaves by the nearer face", 2, 1.0, {0, 0.5, 0}, {0.6, 0.8, 0},
       0.625, {0.375, 1.0, 0}, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    double hit[3], n[3];
    EXPECT_NEAR(preview_exit_distance(c.o, c.size, c.shape, c.d, hit, n), c.dist, 1e-12)
        << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(hit[i], c.hit[i], 1e-12) << c.name;
      EXPECT_NEAR(n[i], c.normal[i], 1e-12) << c.name;
    }
  }
}

TEST(PreviewExitDistance, MissesAndUnknownShapesGiveMinusOne) {
  const double outside[3] = {0, 2, 5}, down[3] = {0, 0, -1};
  // The ray passes the centre at a distance of 2, outside the radius of 1. The calls in this test
  // pass null for the hit point and normal, so a caller that wants neither on a miss need not
  // supply them.
  EXPECT_EQ(preview_exit_distance(outside, 1.0, 1, down, nullptr, nullptr), -1.0);
  // Outside the cube and moving away from it on one axis.
  const double beside[3] = {3, 0, 0}, away[3] = {1, 0, 0};
  // The face at x = 1 lies 2 behind the start, and an exit behind the start counts as a miss.
  EXPECT_EQ(preview_exit_distance(beside, 1.0, 2, away, nullptr, nullptr), -1.0);
  const double centre[3] = {0, 0, 0};
  // From the centre a sphere or cube of size 1 would be left at distance 1, so -1 here can only
  // come from the shape number.
  EXPECT_EQ(preview_exit_distance(centre, 1.0, 0, down, nullptr, nullptr), -1.0);
  EXPECT_EQ(preview_exit_distance(centre, 1.0, 3, down, nullptr, nullptr), -1.0);
}

// A calling surface whose values all differ from the clear white defaults of the single-sided
// case. A field copied from the caller can therefore be told from one that was set: transparency
// 0.2 against 0.8, diffuse 0.3 against 1.0. The object ID is only compared in these tests, so it
// need not point at anything.
LWShaderAccess tinted_caller() {
  LWShaderAccess c{};
  c.diffuse = 0.3;
  c.translucency = 0.4;
  c.transparency = 0.2;
  c.colorFL = 0.7;
  c.difSharpness = 0.1;
  c.luminous = 0.6;
  c.color[0] = 0.9;
  c.color[1] = 0.5;
  c.color[2] = 0.1;
  c.objID = reinterpret_cast<HostItemID>(0x1234);
  c.spotSize = 0.01;
  return c;
}

TEST(PreviewObjectShade, ModeZeroReturnsMinusOneAndWritesNothing) {
  const LWShaderAccess caller = tinted_caller();
  LWShaderAccess out{};
  // Values that no copy or default would produce, so that a stray write shows up in the comparison
  // of the whole record below.
  out.transparency = 0.55;
  out.wNorm[0] = 7;
  const LWShaderAccess before = out;
  const double o[3] = {0, 0, 0}, d[3] = {0, 0, 1};
  double colour[3] = {-5, -5, -5};
  // The braces hold the mode, the size and the double-sided flag, in that order.
  EXPECT_EQ(preview_object_shade({0, 1.0, 1}, &out, o, d, colour, &caller), -1.0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_EQ(colour[0], -5);
}

TEST(PreviewObjectShade, SingleSidedIsClearWhiteWithInwardNormals) {
  const LWShaderAccess caller = tinted_caller();
  LWShaderAccess out{};
  const double o[3] = {0, 0, 1}, d[3] = {0, 0, -1};
  double colour[3];
  // From z = 1 straight through the unit sphere to z = -1, hence 2.0. The caller's surface values
  // are not used, while its object ID and spot size are still passed on.
  EXPECT_NEAR(preview_object_shade({1, 1.0, 0}, &out, o, d, colour, &caller), 2.0, 1e-12);
  EXPECT_EQ(out.transparency, 0.8);
  EXPECT_EQ(out.diffuse, 1.0);
  EXPECT_EQ(out.colorFL, 0.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out.color[i], 1.0);
    EXPECT_EQ(colour[i], 1.0);
  }
  EXPECT_NEAR(out.wPos[2], -1.0, 1e-12);
  // The exit normal (0, 0, -1) now faces back into the object.
  EXPECT_NEAR(out.wNorm[2], 1.0, 1e-12);
  EXPECT_NEAR(out.wNorm0[2], 1.0, 1e-12);
  EXPECT_NEAR(out.gNorm[2], 1.0, 1e-12);
  EXPECT_EQ(out.objID, caller.objID);
  EXPECT_EQ(out.spotSize, caller.spotSize);
}

TEST(PreviewObjectShade, DoubleSidedCopiesTheSurfaceAlsoOnAMiss) {
  const LWShaderAccess caller = tinted_caller();
  LWShaderAccess out{};
  const double o[3] = {0, 3, 5}, d[3] = {0, 0, -1};
  double colour[3];
  // The ray passes 3 away from the centre of a unit sphere. The surface and colour are filled in
  // even so, which means that a caller must judge the hit by the returned distance and not by
  // whether the record was written.
  EXPECT_EQ(preview_object_shade({1, 1.0, 1}, &out, o, d, colour, &caller), -1.0);
  EXPECT_EQ(out.transparency, caller.transparency);
  EXPECT_EQ(out.translucency, caller.translucency);
  EXPECT_EQ(out.luminous, caller.luminous);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(colour[i], caller.color[i]);
}

}  // namespace
