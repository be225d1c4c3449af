// The per-call record of the rays one evaluate casts.
//
// A caster fills its own context before each ray and registers it in the
// hand-off table; the nested evaluate of the point the ray hits finds it
// there and reads and writes it directly (only the caster's thread, inside
// its own host call, ever touches it, so it needs no lock).
#pragma once

#include <cstdint>

#include "shader/core/ray_kinds.h"

struct LWShaderAccess;
struct ShaderInstance;
struct VolumeRecord;

constexpr int kLayerCount = 6;

// uvRequest values.
constexpr int32_t kUvRequestValues = -1;
constexpr int32_t kUvRequestSelfLit = -2;

// Indices of the per-point setting values.
enum PointSetting {
  kPsEdgeReflection,
  kPsEdgeOpaque,
  kPsEdgeWidth,
  kPsChromaticAberration,
  kPsDiffuseRange,
  kPsTranslucencyRange,
  kPsDiffuseCurve,
  kPsTranslucencyCurve,
  kPsTranslucencyFilter,  // three values
  kPsInsideAngle = kPsTranslucencyFilter + 3,
  kPsInsideDepth,
  kPsInsideMixing,
  kPsInsideSoftness,
  kPsSoftReflectionAngle,
  kPsSoftRefractionAngle,
  kPsAmbientGain,
  kPointSettingCount
};
static_assert(kPointSettingCount == 18, "eighteen per-point values");

// Surface values copied from the caster's record.
enum ContextSurfaceValue {
  kSvTransparency,
  kSvAddTransparency,
  kSvColorFL,
  kSvLuminous,  // later the luminosity factor
  kSvDiffuse,
  kSvTranslucency,
  kSurfaceValueCount
};

struct RayContext {
  const char *layer_uv_names[kLayerCount];
  float layer_vertex_uvs[kLayerCount][4][3];
  int32_t layer_uv_found[kLayerCount];
  float layer_uvs[kLayerCount][2];
  const char *normal_uv_name;
  float normal_vertex_uvs[4][3];
  int32_t normal_uv_found;
  float normal_uv[2];
  float vertex_positions[8][3];  // base then deformed positions
  ShaderInstance *instance;      // written by handoff_register
  double origin[3];              // origin of the ray last registered
  int32_t side;
  int32_t kind;
  int32_t depth;
  int32_t spread;
  int32_t volumeFlag;
  double weight;
  int32_t lightIndex;
  int32_t lightGroup;
  double pathSharpness;
  double pathCone;
  double pathLength;
  int32_t uvRequest;
  int32_t answered_uv_found[kLayerCount];
  float answered_uvs[kLayerCount][2];
  const char *requested_normal_uv_name;
  float answered_normal_uv[2];
  int32_t retry;
  double incidentIndex;
  double transmittedIndex;
  int32_t point_side;
  int32_t solidCode;
  double baseColour[3];
  double surface_values[kSurfaceValueCount];
  double answered_distance;
  int32_t hitCode;
  double answered_filter[3];
  double probe_direction[3];
  double probe_distance;
  double answered_indices[2];
  double answered_colour_filter;
  ShaderInstance *hitInstance;
  LWShaderAccess *hitRecord;
  VolumeRecord *volumeRecord;
  int32_t componentFlags;
  double point_settings[kPointSettingCount];
  LWShaderAccess *record;  // the caster's own shading record
};
