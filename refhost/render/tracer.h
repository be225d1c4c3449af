// Ray queries over a frame's geometry: Embree 3 for the scene's meshes and an
// exact analytic shape for the material preview (a sphere or a cube at the
// origin, which the shader recognises from its exact normals).
//
// One Embree scene holds one quad geometry per object (triangles are quads
// whose last vertex repeats, as Embree allows), so geometry id = object
// index and primitive id = polygon index. Queries are thread-safe and
// allocate nothing. A query may skip one primitive (the one its origin lies
// on, so that a ray leaving a surface never finds that surface again at
// distance zero) and, for shadow rays, objects that cast no shadow.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "refhost/render/frame_geometry.h"

struct RTCDeviceTy;
struct RTCSceneTy;

namespace refhost {

inline constexpr uint32_t kNoObject = std::numeric_limits<uint32_t>::max();
inline constexpr uint32_t kPreviewObject = kNoObject - 1;

enum class PreviewShape { None = 0, Sphere = 1, Cube = 2 };

struct TraceHit {
  bool hit = false;
  double t = 0.0;
  uint32_t object = kNoObject;  // object index, or kPreviewObject
  uint32_t prim = 0;            // polygon index
  float u = 0.0f, v = 0.0f;     // Embree's quad parameters
};

struct TraceQuery {
  uint32_t ignore_object = kNoObject;
  uint32_t ignore_prim = 0;
  bool shadow = false;            // skip objects that cast no shadow
  uint32_t no_self = kNoObject;   // shadow rays of a non-self-shadowing object
  bool coherent = false;          // one of a bundle of similar rays (camera rays)
  // Camera rays pass through single-sided polygons seen from behind.
  bool cull_back = false;
};

// The queries of a frame as the tracer received them, for replaying the
// same rays elsewhere (the trace benchmark). Logging takes a lock per query
// and grows a vector, so only benchmarks turn it on.
struct LoggedRay {
  float org[3], dir[3];
  float tfar;
  TraceQuery query;
};

struct RayLog {
  std::mutex mutex;
  std::vector<LoggedRay> rays;
};

class Tracer {
 public:
  Tracer();
  ~Tracer();
  Tracer(const Tracer &) = delete;
  Tracer &operator=(const Tracer &) = delete;

  // (Re)builds the acceleration structure from the placed objects.
  void build(const FrameGeometry &geometry);
  void set_preview(PreviewShape shape, double size);
  PreviewShape preview_shape() const { return preview_; }
  // Every later query is appended to `log` (null: none).
  void set_ray_log(RayLog *log) { log_ = log; }
  // The Embree scene of the last build (null before one).
  RTCSceneTy *embree_scene() const { return scene_; }
  double preview_size() const { return preview_size_; }

  // Nearest hit along origin + t dir, 0 < t < tfar (dir need not be unit,
  // t is in its units).
  TraceHit intersect(const double origin[3], const double dir[3], double tfar,
                     const TraceQuery &query) const;

 private:
  TraceHit intersect_preview(const double origin[3], const double dir[3],
                             double tfar) const;

  RTCSceneTy *scene_ = nullptr;
  const FrameGeometry *geometry_ = nullptr;
  PreviewShape preview_ = PreviewShape::None;
  double preview_size_ = 1.0;
  RayLog *log_ = nullptr;
};

// The process's Embree device (created on first use).
RTCDeviceTy *tracer_device();

}  // namespace refhost
