// Per light: a frame around the direction to the light, two direction
// steppers sharing one sample counter (A over the "Caustics angle" cone for
// the caustic path rays, B over the cone narrowed by "Direct ray sharpness"
// for the shadow rays), and per stream a weight sum with diffuse and
// specular sums. A path ray counts only when the nested evaluate of this
// shader that it reached delivered the light (set lightIndex back to -1);
// the shadow stream then leaves the sample's light to it.
//
// Neither stream weights the colour it adds: the cone weight is already in
// the light each sample brings back (evaluated against the sample's own
// direction), and each stream is divided by the sum of the weights of its
// samples.
#include "shader/engines/caustics.h"

#include <cmath>
#include <initializer_list>

#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/engines/light_eval.h"
#include "shader/engines/preview_environment.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/models/diffuse_term.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_point.h"
#include "shader/models/specular_layers.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// An azimuth accumulator at or beyond this has finished its ring.
constexpr double kRingEnd = 6.220353454107791;

// "Preview background" entry that traces the host's scene.
constexpr int kPreviewLayout = 2;

// The back-side evaluation starts this far before an occluder.
constexpr double kOccluderPullBack = 5e-6;

double clamp1(double c) { return c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c; }

// Sample rays see the preview backdrop instead of the scene.
bool preview_backdrop(const ShaderInstance *inst, const ShadePoint *pt) {
  return !shader_handler_services.item_info ||
         (pt->preview_mode != 0 && inst->preview_background != kPreviewLayout);
}

// What one light can do, by its flags (host light) or its group's flags.
struct LightAbility {
  bool diffuse, specular, shadows;
};

LightAbility light_ability(const ShaderInstance *inst, int light, int group) {
  if (group < 0) {
    const int flags = light >= 0 && light < inst->light_count && inst->lights
                          ? inst->lights[light].flags
                          : 0;
    return {(flags & 2) == 0, (flags & 4) == 0, true};
  }
  int flags = 0;
  const ExtraLightBlock *block =
      group < inst->extra_light_count && inst->extra_lights ? inst->extra_lights[group] : nullptr;
  if (block) extra_light_element(block, light, nullptr, nullptr, &flags, nullptr);
  return {(flags & EXTRA_LIGHT_DIFFUSE) != 0, (flags & EXTRA_LIGHT_SPECULAR) != 0,
          (flags & EXTRA_LIGHT_SHADOW) != 0};
}

// A light straight along the shading normal leaves nothing of the normal
// to make perpendicular; any perpendicular axis serves then (the patterns
// are symmetric about Z).
void repair_frame(const double Z[3], double X[3], double Y[3]) {
  if (std::fabs(vec_dot(X, Z)) < 1e-9 && std::fabs(vec_dot(X, X) - 1.0) < 1e-9) return;
  vec_set(X, std::fabs(Z[0]) < 0.9 ? 1.0 : 0.0, std::fabs(Z[0]) < 0.9 ? 0.0 : 1.0, 0.0);
  vec_reject_normalize(X, Z);
  vec_cross(Z, X, Y);
}

// In "Color mode" "Solid", a ray from the outside that dives below the
// geometric surface travels within the solid.
void solid_test(const ShaderInstance *inst, RayContext *ctx, const LWShaderAccess *sa,
                const double d[3]) {
  if (inst->color_mode == 1 && ctx->point_side == 1 && vec_dot(d, sa->wNorm0) < 0.0) {
    ctx->solidCode = -1;
    if (inst->surface_side != 3) ctx->side = 0;
  }
}

// Light that crossed the interior of a "Solid" object on its way here is
// absorbed over the distance it travelled inside (a probe's: the light's
// own distance, or the preview object's exit distance in a preview).
void absorb_through_solid(const ShadePoint *pt, double distance, double colour[3]) {
  const RayContext *own = pt->own;
  if (!own || !own->instance || !own->record) return;
  volume_absorb_light(own->instance, pt, own->record, colour, distance);
}

// One sum per stream.
struct Stream {
  double weight;
  double diffuse[3], specular[3];
  double lum_diffuse, lum_specular, lum_seen;
};

// Shades one light colour arriving from `towards` (a direction towards the
// light) with the diffuse model and, when the light lights specular, the
// specular layers; adds the results to `s`.
void shade_light(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                 const double towards[3], const double colour[3], LightAbility ability,
                 Stream &s) {
  s.lum_seen += luminance(colour);
  double q[3];
  vec_copy(q, colour);
  const double k = diffuse_term(towards, false, q, sa, pt->own, inst);
  if (ability.diffuse && k != 0.0) {
    for (int i = 0; i < 3; ++i) s.diffuse[i] += q[i];
    s.lum_diffuse += luminance(colour) * k;
  }
  if (ability.specular && sa->specular != 0.0) {
    const double travel[3] = {-towards[0], -towards[1], -towards[2]};
    s.lum_specular += specular_layers(inst, pt, sa, travel, pt->view, colour, s.specular,
                                      pt->base_colour, k, pt->view_distance);
  }
}

// A sample's colour: shaded at once with "Dispersion shading", otherwise
// summed raw for one shading from the light's centre direction.
void add_sample(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, const SampleRayFields &point,
                bool dispersion, const double d[3], const double colour[3], LightAbility ability,
                Stream &s) {
  if (!dispersion) {
    for (int i = 0; i < 3; ++i) {
      s.diffuse[i] += colour[i];
      s.specular[i] += colour[i];
    }
    return;
  }
  const SampleRayFields probe = sample_ray_save(pt->own);
  sample_ray_restore(pt->own, point);
  shade_light(inst, pt, sa, d, colour, ability, s);
  sample_ray_restore(pt->own, probe);
}

// The light of (light, group) at this point as a light probe: unoccluded
// from the shading position (occluder null), or from behind, at the
// occluder. The probe's context sees every surface as opaque and carries
// the path's light slot.
void probe_light(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, const SampleRayFields &point,
                 int light, int group, const double reference[3], double sharpness,
                 double angle, double extra_distance, const double *occluder,
                 double colour[3]) {
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  ctx->kind = kRayOpaqueQuery;
  ctx->volumeFlag = 0;
  ctx->side = point.side;
  ctx->solidCode = 0;
  ctx->lightIndex = parent->lightIndex;
  ctx->lightGroup = parent->lightGroup;
  ctx->pathSharpness = parent->pathSharpness;
  ctx->pathCone = parent->pathCone;
  ctx->pathLength = parent->pathLength;
  solid_test(inst, ctx, sa, reference);
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!occluder)
    evaluate_light(inst, pt, sa->wPos, reference, colour, sa, ctx, sharpness, angle,
                   extra_distance, light, group);
  else
    evaluate_light_from_behind(inst, pt, light, reference, colour, sa, ctx, sharpness, angle,
                               extra_distance, group, occluder);
  if (ctx->solidCode != 0) absorb_through_solid(pt, extra_distance, colour);
  // A double-sided preview object lets light in through its back.
  if (pt->preview_mode && inst->double_sided && vec_dot(reference, sa->gNorm) < 0.0) {
    double f[3];
    filter_tint_to(f, &ctx->point_settings[kPsTranslucencyFilter], sa->colorFL,
                   sa->transparency);
    for (int i = 0; i < 3; ++i) colour[i] *= f[i];
  }
}

// A registered path ray from `origin` along d, stepping 1e-6 along `step`
// past a double-sided surface it starts on. Returns the hit distance,
// kMissDistance on a miss.
double path_trace(const ShadeCall &call, RayContext *ctx, const double origin[3],
                  const double d[3], const double step[3], double colour[3]) {
  const double dist = sample_ray_trace(call, ctx, origin, d, step, colour);
  return dist < 0.0 ? kMissDistance : dist;
}

}  // namespace

void sample_light_caustics(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, int light,
                           int group, int rings, double scale) {
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  const SampleRayFields point = sample_ray_save(ctx);
  const LightAbility ability = light_ability(inst, light, group);
  const int pattern = inst->caustics_type;
  const double angle = inst->caustics_angle.value[0];
  const double DS = inst->direct_sharpness.value[0];
  const double IS = inst->indirect_sharpness.value[0];
  const bool dispersion = inst->dispersion_shading != 0;
  const bool backdrop = preview_backdrop(inst, pt);
  const bool casts = pt->preview_mode == 0;  // no occluders in a preview

  // 1. The frame around the direction to the light.
  double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
  const double L = light_frame(inst, light, group, sa->wPos, sa->wNorm, Z, X, Y);
  repair_frame(Z, X, Y);
  if (pattern == 2 || pattern == 3) basis_rotate(X, Y, sample_frame_angle());
  const int total = sample_total_count(rings, pattern);
  const double cone_b = angle / std::pow(2.0, 5.0 * DS);

  double origin[3];
  for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + 1e-6 * sa->wNorm[i];

  Stream A{}, B{};
  bool delivered = false;  // of the most recent traced path ray
  double counter = 0.0;
  for (int ring = 0; ring <= rings; ++ring) {
    double phi_a = 0.0, phi_b = 0.0;
    while (phi_a >= 0.0 || phi_b >= 0.0) {
      double dA[3], dB[3];
      vec_copy(dA, Z);
      vec_copy(dB, Z);
      if (phi_a >= 0.0 && !next_sample_direction(Z, ring, 0, rings, pattern, &counter, &phi_a, dA,
                                                 X, Y, 6, angle))
        phi_a = -1.0;
      if (DS == 0.0) {
        // One stepper drives both streams.
        vec_copy(dB, dA);
        phi_b = phi_a;
      } else if (phi_b >= 0.0 && !next_sample_direction(Z, ring, 0, rings, pattern, &counter,
                                                        &phi_b, dB, X, Y, 6, cone_b)) {
        phi_b = -1.0;
      }

      // Stream A: the caustic path ray.
      double cA = 1.0, D = kMissDistance;
      if (phi_a >= 0.0) {
        cA = clamp1(vec_dot(dA, Z));
        if (IS >= 1.0 && ring != 0) {
          // Not traced; a shadow stream that shares the direction still
          // needs its occluder.
          if (DS == 0.0 && casts) D = ray_cast_distance(pt, sa, origin, dA);
        } else {
          double w = IS >= 1.0 ? 1.0 : cone_weight(cA, angle, IS);
          if (dispersion) w *= std::fabs(cA);
          A.weight += w;
          sample_ray_child(ctx, parent, kRayMirror, parent->depth + (rings != 0 ? 1 : 0) + 1,
                           parent->weight / total, total);
          ctx->side = point.side;
          ctx->incidentIndex = point.incidentIndex;
          ctx->transmittedIndex = point.transmittedIndex;
          ctx->volumeFlag = 0;
          ctx->solidCode = 0;
          solid_test(inst, ctx, sa, dA);
          ctx->lightIndex = light;
          ctx->lightGroup = group;
          ctx->pathSharpness = IS;
          ctx->pathCone = angle;
          ctx->pathLength = 0.0;
          double colour[3] = {0, 0, 0};
          if (backdrop) {
            preview_environment(inst->preview_background, dA, colour);
            D = kMissDistance;
            delivered = false;
          } else {
            D = path_trace({inst, pt, sa}, ctx, origin, dA, sa->wNorm, colour);
            delivered = ctx->lightIndex == -1;
          }
          if (delivered) {
            if (ctx->solidCode != 0) absorb_through_solid(pt, D, colour);
            add_sample(inst, pt, sa, point, dispersion, dA, colour, ability, A);
          }
        }
        if (phi_a >= kRingEnd) phi_a = -1.0;
      }

      // Stream B: the shadow ray.
      if (phi_b >= 0.0) {
        const double c = DS == 0.0 ? cA : clamp1(vec_dot(dB, Z));
        double w = 1.0;
        bool counts = ring == 0;
        if (DS < 1.0) {
          w = cone_weight(c, angle, DS);
          counts = w > 0.0;
        }
        if (counts) {
          if (dispersion) w *= std::fabs(c);
          B.weight += w;
          if (DS != 0.0) D = casts ? ray_cast_distance(pt, sa, origin, dB) : kMissDistance;
          if (!ability.shadows) D = kMissDistance;
          if (D >= kMissDistance || D >= L || !delivered) {
            double colour[3];
            if (D >= L) {
              probe_light(inst, pt, sa, point, light, group, dB, DS, angle, 0.0, nullptr, colour);
            } else {
              // The light reaching the occluder, seen from its far side.
              double at[3];
              for (int i = 0; i < 3; ++i) at[i] = origin[i] + dB[i] * (D - kOccluderPullBack);
              probe_light(inst, pt, sa, point, light, group, dB, DS, angle, D, at, colour);
            }
            add_sample(inst, pt, sa, point, dispersion, dB, colour, ability, B);
          }
        }
        if (phi_b >= kRingEnd) phi_b = -1.0;
      }
    }
  }
  sample_ray_restore(ctx, point);

  // Both streams' averages.
  Stream sum{};
  for (const Stream *s : {&B, &A}) {
    if (!(s->weight > 0.0)) continue;
    const double k = scale / s->weight;
    for (int i = 0; i < 3; ++i) {
      sum.diffuse[i] += s->diffuse[i] * k;
      sum.specular[i] += s->specular[i] * k;
    }
    sum.lum_diffuse += s->lum_diffuse * k;
    sum.lum_specular += s->lum_specular * k;
    sum.lum_seen += s->lum_seen * k;
  }
  if (!dispersion) {
    // One light from the centre direction: diffuse from the diffuse sum,
    // the highlights from the specular sum.
    Stream shaded{};
    shade_light(inst, pt, sa, Z, sum.diffuse, {ability.diffuse, false, ability.shadows}, shaded);
    if (ability.specular && sa->specular != 0.0) {
      double q[3];
      vec_copy(q, sum.diffuse);
      const double k = diffuse_term(Z, false, q, sa, ctx, inst);
      const double travel[3] = {-Z[0], -Z[1], -Z[2]};
      shaded.lum_specular += specular_layers(inst, pt, sa, travel, pt->view, sum.specular,
                                             shaded.specular, pt->base_colour, k,
                                             pt->view_distance);
    }
    sum = shaded;
  }
  for (int i = 0; i < 3; ++i) {
    pt->acc[kAccDirectDiffuse][i] += sum.diffuse[i];
    pt->acc[kAccDirectSpecular][i] += sum.specular[i];
  }
  pt->lum_diffuse += sum.lum_diffuse;
  pt->lum_specular += sum.lum_specular;
  pt->lum_seen += sum.lum_seen;
}

void continue_caustic_path(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                           const double direction[3], double amount, int refraction,
                           double colour[3]) {
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  const SampleRayFields point = sample_ray_save(ctx);
  vec_set(colour, 0.0, 0.0, 0.0);
  const int light = parent->lightIndex, group = parent->lightGroup;

  // 1. The path's cone widens, and its sharpness falls, with the stage's
  // own soft cone.
  const int quality = refraction ? inst->soft_refraction_quality : inst->soft_reflection_quality;
  const double soft = ctx->point_settings[refraction ? kPsSoftRefractionAngle
                                                     : kPsSoftReflectionAngle];
  const bool linked = (refraction ? inst->refraction_link_gloss : inst->reflection_link_gloss) != 0;
  const double a = parent->pathCone, s = parent->pathSharpness;
  double cone = a, sharpness = s;
  if (quality != 0) {
    if (!linked) {
      cone = a + soft;
      sharpness = s - soft;
    } else {
      const double g = pt->glossy_spread;
      cone = a + g * soft;
      sharpness = s - (soft / a) * (std::log(g) / std::log(32.0) + 1.0);
    }
  }
  // A path without a cone, or a perfectly smooth surface, leaves nothing
  // finite to narrow by: the extremes stand for it.
  if (std::isnan(sharpness)) sharpness = s;
  if (std::isinf(sharpness)) sharpness = sharpness > 0.0 ? 1.0 : 0.0;
  const double travelled = parent->pathLength + pt->view_distance;

  // 2. The continued ray.
  sample_ray_child(ctx, parent, refraction ? kRayRefraction : kRayMirror, parent->depth + 1,
                   parent->weight * amount, 1);
  ctx->volumeFlag = 0;
  ctx->lightIndex = light;
  ctx->lightGroup = group;
  ctx->pathSharpness = sharpness;
  ctx->pathCone = cone;
  ctx->pathLength = travelled;
  double origin[3];
  if (refraction) {
    // It enters the other medium.
    ctx->incidentIndex = point.transmittedIndex;
    ctx->transmittedIndex = point.incidentIndex;
    ctx->side = inst->surface_side != 3 ? 1 - point.side : point.side;
    ctx->solidCode = point.solidCode;
    for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + direction[i] * (1e-5 + 1e-6);
  } else {
    ctx->side = point.side;
    ctx->solidCode = 0;
    if (inst->color_mode != 0 && point.side == 1 && vec_dot(sa->gNorm, direction) < 0.0) {
      ctx->solidCode = -1;
      if (inst->surface_side != 3) ctx->side = 0;
    }
    vec_copy(origin, sa->wPos);
  }
  double traced[3] = {0, 0, 0};
  double D = kMissDistance;
  bool delivered = false;
  if (preview_backdrop(inst, pt)) {
    preview_environment(inst->preview_background, direction, traced);
  } else {
    D = path_trace({inst, pt, sa}, ctx, origin, direction, direction, traced);
    delivered = ctx->lightIndex == -1;
  }

  // 3. The light itself when nothing stands before it, or what reaches the
  // occluder when no surface of this shader carried the path on.
  double towards[3] = {0, 0, 1};
  const double to_light = light_direction(inst, light, group, sa->wPos, towards);
  if (D >= kMissDistance || D >= to_light) {
    probe_light(inst, pt, sa, point, light, group, direction, sharpness, cone, travelled, nullptr,
                colour);
  } else if (!delivered) {
    double at[3];
    for (int i = 0; i < 3; ++i) at[i] = origin[i] + direction[i] * (D - kOccluderPullBack);
    probe_light(inst, pt, sa, point, light, group, direction, sharpness, cone, travelled + D, at,
                colour);
  } else {
    vec_copy(colour, traced);
  }
  sample_ray_restore(ctx, point);
}
