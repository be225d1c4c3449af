// The scene's meshes placed in the world at one frame time: what the tracer
// is built from and what a hit's shading record is filled from.
//
// Object-space data that does not move (face normals and the smoothed
// normal of every polygon corner within the surface's smoothing angle) is
// computed once per scene by `frame_geometry_prepare`; `frame_geometry_place`
// then puts every object at a frame time in double precision, and reports
// whether anything moved since the last placement, so that the tracer is
// rebuilt only then.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "refhost/scene/scene.h"

namespace refhost {

using Mat3 = std::array<double, 9>;  // row-major

struct PlacedObject {
  ItemRef item = 0;
  const Object *object = nullptr;
  // Fixed per scene.
  std::vector<std::array<float, 3>> face_normals;    // object space, unit
  std::vector<std::array<float, 3>> corner_normals;  // polygon * 4 + corner
  std::vector<uint8_t> single_sided;  // per polygon: its surface shows the front only
  // Per frame.
  ItemXform xform;
  Mat3 world = {};        // object -> world linear map (wXfrm)
  Mat3 inverse = {};      // world -> object (oXfrm)
  Mat3 normal_map = {};   // inverse transpose of `world`, for normals
  std::vector<Vec3> world_points;
  std::vector<Vec3> world_face_normals;  // unit, by polygon
  bool casts_shadows = true, receives_shadows = true, self_shadows = true;
};

struct FrameGeometry {
  const Scene *scene = nullptr;
  std::vector<PlacedObject> objects;  // same order as Scene::objects
  double extent = 1.0;  // largest world coordinate magnitude (offset scale)
  bool any_single_sided = false;
  bool placed = false;
};

// Computes the fixed object-space data of every object of the scene.
void frame_geometry_prepare(FrameGeometry &geometry, const Scene &scene);
// Places every object at `time`; true when any world position changed (or
// on the first placement).
bool frame_geometry_place(FrameGeometry &geometry, double time);

// Row-major matrix helpers shared by the render code.
Vec3 mat3_apply(const Mat3 &m, const double v[3]);
Mat3 mat3_inverse(const Mat3 &m);
Mat3 mat3_transpose(const Mat3 &m);

}  // namespace refhost
