// Indirect diffuse light: rays over a cone around the shading normal, drawn
// from the shared sampling patterns, averaged with an angular weight and
// optionally fed through the specular layers as lights; results are cached
// per position and normal in the radiosity cache.
//
// The sample rays carry kind 3 in the own context, so the nested evaluate
// of a hit point knows it is a radiosity sample and how much of the pixel
// it still carries. The own context describes the shading point again once
// the engine is done (later stages read its side, indices and solid code).
#include "shader/engines/radiosity.h"

#include <cmath>
#include <numbers>

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/engines/preview_environment.h"
#include "shader/core/sample_cache.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/core/angular_weight.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_point.h"
#include "shader/models/specular_layers.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// "Interaction mode" entries.
enum InteractionMode {
  kInteractionRegular = 0,
  kInteractionHigh = 1,
  kInteractionLow = 2,
  kInteractionNone = 3,
  kInteractionEnvironmentOnly = 4,
};

// "Preview background" entry that traces the host's scene.
constexpr int kPreviewLayout = 2;

// Far enough that an "Environment only" ray starts beyond all geometry.
constexpr double kEnvironmentDistance = 1e16;

// The sample total the budget test uses: the full quality, not what is
// left of it at this depth.
int budget_total(const ShaderInstance *inst) {
  if (inst->interaction_mode == kInteractionHigh) return 2500;
  int total = inst->radiosity_quality * inst->radiosity_quality * 3;
  if (inst->radiosity_type == 0 || inst->radiosity_type == 2) total *= 2;
  return total < 1 ? 1 : total;
}

// The host's ambient light x "Ambient light gain"; grey 0.2 without the
// light- or item-information service.
void ambient_colour(const ShadePoint *pt, double out[3]) {
  const ShaderHandlerServices &hs = shader_handler_services;
  vec_set(out, 0.2, 0.2, 0.2);
  if (hs.light_info && hs.item_info && hs.light_info->ambient)
    hs.light_info->ambient(pt->frame_time, out);
  const double gain = pt->own->point_settings[kPsAmbientGain];
  for (int i = 0; i < 3; ++i) out[i] *= gain;
}

// One registered host trace; the raw host distance (negative on a miss).
double registered_trace(const ShadeCall &call, RayContext *ctx, const double origin[3],
                        const double d[3], double colour[3]) {
  vec_set(colour, 0.0, 0.0, 0.0);
  return sample_ray_trace_once(call, ctx, origin, d, colour);
}

// One engine run: the point's records, its saved own-context fields and
// what every sample shares.
struct Radiosity {
  ShadeCall call;
  SampleRayFields point;  // the own context as the shading point left it
  bool preview, specular;
  int rings, total;
  double angle, softness;
  double Z[3];
  double flat[3];  // the colour every hit returns without interaction
  double colour_sum[3], specular_sum[3], weight_sum;
};

// The colour one sample direction sees, by interaction mode; returns the
// hit distance (negative for a miss).
double sample_colour(const Radiosity &r, RayContext *ctx, const double origin[3],
                     const double d[3], double colour[3]) {
  const ShaderInstance *inst = r.call.inst;
  if (r.preview) return preview_environment(inst->preview_background, d, colour);
  switch (inst->interaction_mode) {
    case kInteractionNone: {
      // Hits all return the flat ambient colour; only misses are traced,
      // for the environment.
      const double dist = ray_cast_distance(r.call.pt, r.call.sa, origin, d);
      if (dist < kMissDistance) {
        vec_copy(colour, r.flat);
        return dist;
      }
      registered_trace(r.call, ctx, origin, d, colour);
      return -1.0;
    }
    case kInteractionEnvironmentOnly: {
      // Seen from infinitely far along d: only the environment.
      double far[3];
      for (int i = 0; i < 3; ++i) far[i] = origin[i] + d[i] * kEnvironmentDistance;
      return registered_trace(r.call, ctx, far, d, colour);
    }
    default:
      return registered_trace(r.call, ctx, origin, d, colour);
  }
}

// One sample along d: the child ray, its colour (absorbed on a path
// through this surface's solid), its angular weight, and the sample as a
// light for the specular layers.
void radiosity_sample(Radiosity &r, const double d[3]) {
  ShaderInstance *inst = r.call.inst;
  ShadePoint *pt = r.call.pt;
  LWShaderAccess *sa = r.call.sa;
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  // a. Behind the shading normal: not part of the hemisphere.
  double c = vec_dot(d, r.Z);
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  if (c <= 0.0) return;
  // b. Under the real surface: black, but it still counts, so such samples
  // darken the average rather than being left out.
  if (vec_dot(d, sa->gNorm) <= 0.0) {
    r.weight_sum += c;
    return;
  }
  // c. The child's context.
  sample_ray_child(ctx, parent, kRayRadiosity, parent->depth + (r.rings != 0 ? 1 : 0) + 1,
                   parent->weight * c / r.total * 0.9, r.total);
  ctx->incidentIndex = r.point.incidentIndex;
  ctx->transmittedIndex = parent->transmittedIndex;
  ctx->side = ctx->point_side;
  ctx->lightIndex = -1;
  ctx->lightGroup = -1;
  ctx->pathSharpness = ctx->pathCone = ctx->pathLength = 0.0;
  ctx->solidCode = 0;
  // d. Trace, stepping past a surface the ray starts on.
  double origin[3], colour[3];
  for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + 1e-6 * sa->wNorm[i];
  double dist = sample_ray_retry(ctx, origin, sa->wNorm, [&](const double *from) {
    return sample_colour(r, ctx, from, d, colour);
  });
  // e. A ray that crossed this surface's solid interior is absorbed over
  // its length (in a preview no farther than the object's size).
  if (ctx->solidCode != 0) {
    if (pt->preview_mode != 0 && (dist < 0.0 || dist > pt->preview_size))
      dist = pt->preview_size;
    pt->component_flags |= volume_absorb_sample(inst, pt, sa, d, colour, dist);
  }
  // f. Angular weight: 1 on the normal, falling to 0 at the rim of the
  // cone; softness flattens it towards a plain average.
  double w = 1.0;
  if (r.angle != 0.0) w = angular_weight(c, r.angle, r.softness);
  // g. Sums.
  for (int i = 0; i < 3; ++i) r.colour_sum[i] += w * colour[i];
  r.weight_sum += w;
  // h. The sample as a light for the specular layers.
  if (r.specular) {
    sample_ray_restore(ctx, r.point);
    const double travel[3] = {-d[0], -d[1], -d[2]};
    specular_layers(r.call, {travel, colour, w}, pt->view, pt->base_colour, r.specular_sum);
  }
}

// X of the frame: the incoming ray's direction made perpendicular to the
// normal. A ray along the normal leaves nothing to make perpendicular; any
// perpendicular axis serves then (the pattern is symmetric about Z).
void frame_axes(const double Z[3], const double view[3], double X[3], double Y[3]) {
  vec_copy(X, view);
  vec_reject(X, Z);
  if (vec_dot(X, X) < 1e-24) {
    const double ref[3] = {std::fabs(Z[0]) < 0.9 ? 1.0 : 0.0, std::fabs(Z[0]) < 0.9 ? 0.0 : 1.0,
                           0.0};
    vec_copy(X, ref);
    vec_reject(X, Z);
  }
  vec_normalize(X);
  vec_cross(Z, X, Y);
}

// Every sample of the pattern over `cone`; the own context describes the
// shading point again afterwards.
void gather_samples(Radiosity &r, const SampleCone &cone) {
  const ShaderInstance *inst = r.call.inst;
  const ShadePoint *pt = r.call.pt;
  RayContext *ctx = pt->own;
  r.point = sample_ray_save(ctx);
  r.preview = !shader_handler_services.item_info ||
              (pt->preview_mode != 0 && inst->preview_background != kPreviewLayout);
  r.specular = r.call.sa->specular > 0.0 && inst->specular_calculate;
  double counter = 0.0;
  for (int ring = 0; ring <= cone.rings; ++ring) {
    double azimuth = 0.0, d[3];
    while (next_sample_direction(cone, ring, &counter, &azimuth, d)) radiosity_sample(r, d);
  }
  sample_ray_restore(ctx, r.point);
}

}  // namespace

bool radiosity_conditions_hold(const ShaderInstance *inst, const ShadePoint *pt,
                               const LWShaderAccess *sa) {
  // 1. Inside diffuse may have replaced all surface diffuse.
  if (!pt->diffuse_remains && inst->radiosity_sss) return false;
  // 2. With "Low interaction" a radiosity sample does not gather in turn.
  if (inst->interaction_mode == kInteractionLow && pt->ray_kind == kRayRadiosity) return false;
  // 3. No gain, no radiosity.
  if (inst->radiosity_addition.value[0] == 0.0) return false;
  // 4. Deeper than the quality allows.
  if (pt->parent->depth > inst->radiosity_quality) return false;
  // 5. Something to light.
  return sa->diffuse != 0.0 || (sa->specular != 0.0 && inst->specular_calculate);
}

void compute_radiosity(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  if (!radiosity_conditions_hold(inst, pt, sa)) return;
  const RayContext *parent = pt->parent;
  // 6. The sample budget of the ray tree below this point.
  if (budget_total(inst) * parent->weight < 0.1) return;
  pt->component_flags |= kCfRadiosity;

  const int pattern = inst->radiosity_type;
  const double angle = inst->radiosity_angle.value[0];
  const double softness = inst->radiosity_softness.value[0];
  const int mode = inst->interaction_mode;

  Radiosity r{};
  r.call = call;
  r.angle = angle;
  r.softness = softness;

  // 1. The colour every hit returns without interaction.
  if (mode == kInteractionNone) ambient_colour(pt, r.flat);

  // 2. Rings and total.
  const int rings =
      sample_ring_count(pattern, inst->radiosity_quality - parent->depth, parent->spread);
  const int total = sample_total_count(rings, pattern);
  pt->last_rings = rings;
  r.rings = rings;
  r.total = total;

  // 3. The frame around the shading normal.
  double X[3], Y[3];
  vec_copy(r.Z, sa->wNorm);
  frame_axes(r.Z, pt->view, X, Y);
  if (pattern == 2 || pattern == 3) basis_rotate(X, Y, sample_frame_angle());

  // 4. A neighbour's result.
  const int key = 2 * rings + 5;
  const int table_flag = pt->has_parent ? 1 : 0;
  const SampleCacheTolerance tolerance{inst->radiosity_position_error,
                                       inst->radiosity_bearing_error};
  double *colour_sum = r.colour_sum, *specular_sum = r.specular_sum;
  const bool hit = cache_lookup(inst->radiosity_cache, table_flag, key, sa->wPos, sa->wNorm,
                                sa->spotSize, tolerance, mode == kInteractionEnvironmentOnly,
                                colour_sum, specular_sum) != 0;
  if (!hit) {
    // 5. Every sample of the pattern.
    gather_samples(r, {r.Z, X, Y, pattern, rings, 0, 1, angle});
    // 6. The weighted average, with the gain.
    if (r.weight_sum != 0.0) {
      const double scale = inst->radiosity_addition.value[0] / r.weight_sum;
      for (int i = 0; i < 3; ++i) {
        colour_sum[i] *= scale;
        specular_sum[i] *= scale;
      }
    }
    // 7. For the neighbours.
    cache_insert(inst->radiosity_cache, table_flag, key, sa->wPos, sa->wNorm, colour_sum,
                 specular_sum);
  }

  // 8. Diffuse radiosity takes the surface colour and amount; the specular
  // response is already shaped by the layers.
  for (int i = 0; i < 3; ++i) {
    pt->acc[kAccRadiosityDiffuse][i] += colour_sum[i] * pt->base_colour[i] * sa->diffuse;
    pt->acc[kAccRadiositySpecular][i] += specular_sum[i];
  }
}
