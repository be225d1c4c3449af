// The working state of one evaluate call.
//
// Everything that describes the point being shaded lives here, on the
// calling thread's stack, and is handed to the stages explicitly: calls run
// on all render threads at once and re-entrantly, so per-point values
// (preview mode and size, the vertex-less flag, the object's position and
// shadow options) never go into the shared instance.
#pragma once

#include <cstdint>

#include "host/host_types.h"

struct LWShaderAccess;
struct RayContext;
struct ShaderInstance;

// The ten component accumulators, RGB each.
enum Accumulator {
  kAccDirectDiffuse,
  kAccDirectSpecular,
  kAccReflection,
  kAccRefraction,
  kAccLuminosity,
  kAccInsideDiffuse,
  kAccRadiosityDiffuse,
  kAccRadiositySpecular,
  kAccObjectDiffuse,
  kAccObjectSpecular,
  kAccCount
};

// Bits of the component flag word: which stages produced sampled light.
constexpr uint32_t kCfRadiosity = 0x1;
constexpr uint32_t kCfInsideDiffuse = 0x2;
constexpr uint32_t kCfCausticsLight = 0x4;
constexpr uint32_t kCfSoftReflectionRings = 0x8;
constexpr uint32_t kCfSoftRefractionRings = 0x10;
constexpr uint32_t kCfSolidVolume = 0x20;
constexpr uint32_t kCfExtraLightStochastic = 0x80;
constexpr uint32_t kCfObjectLights = 0x100;
// Accumulators that count as noisy for each group of bits.
constexpr uint32_t kCfNoisyReflection = 0x000FFC48;
constexpr uint32_t kCfNoisyRefraction = 0x3FF00030;
constexpr uint32_t kCfNoisyDirect = 0x84;

// Item types of the ray's source.
constexpr int kSourceObject = 0;
constexpr int kSourceCamera = 2;

struct ShadePoint {
  // Classification (entry step 1).
  int32_t preview_mode;  // 0 none, 1 preview sphere, 2 preview cube
  double preview_size;
  int32_t vertexless;
  double object_position[3];
  uint32_t shadow_options;
  double frame_time;
  int host_major;

  // Scene values (defaults without the scene-information service).
  int32_t recursion_depth;
  uint32_t render_options;

  // View.
  double view[3];
  double view_distance;
  double cosNV, sinNV;
  double offset[3];     // wNorm * 1e-6, for ray origins on the surface
  double in_plane[3];   // the view direction within the surface plane

  // Rays.
  RayContext *own;
  RayContext *parent;   // the caster's context, or the default one
  RayContext *default_parent;  // null in a call answered to its caster
  int32_t has_parent;   // found through the hand-off
  int32_t camera_ray;   // the host's camera ray (per-pixel records)
  int32_t ray_kind;
  int32_t source_kind;
  double glossy_spread;

  // Results.
  double acc[kAccCount][3];
  uint32_t component_flags;
  double lum_diffuse;   // luminance of the diffuse light (x diffuse)
  double lum_specular;  // luminance of the specular light
  double lum_seen;      // luminance of all light arriving
  double ambient[3];    // the ambient term added to direct diffuse
  double base_colour[3];
  double luminosity_factor;
  int32_t diffuse_remains;
  double band_reflect_weight;  // RR of the last colour band
  double band_refract_weight;  // RT of the last colour band

  // The record's values as the host handed them (per-pixel record).
  double received_color[3];
  double received_luminous, received_diffuse, received_specular;

  // A caustic path ray reaching this point was carried on towards its
  // light (reflection or refraction stage): only then has it delivered it.
  int32_t path_continued;

  // The ray reached the back of the surface as the host gave it (its
  // normals were turned to face the ray): it leaves the material there.
  int32_t arrived_behind;

  // The ring count a sampling stage computed last (the light loop's caustic
  // rings, radiosity's rings): the object-light cache keys on it.
  int32_t last_rings;
};

inline double luminance(const double c[3]) {
  return (77.0 * c[0] + 155.0 * c[1] + 23.0 * c[2]) / 255.0;
}
