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
#include "shader/engines/exit_point_lighting.h"
#include "shader/engines/light_eval.h"
#include "shader/engines/preview_environment.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/models/diffuse_term.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_point.h"
#include "shader/models/preview_shading.h"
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

// The same test where the light is sampled: at a surface point of this
// shader (exit null), or at the exit point of an inside-diffuse walk
// (exit: its decoded side), where the exit's own rule applies.
void site_solid_test(const ShadeCall &call, const ExitSide *exit, RayContext *ctx,
                     const double d[3]) {
  if (exit)
    exit_solid_test(call.inst, call.sa, *exit, ctx, d);
  else
    solid_test(call.inst, ctx, call.sa, d);
}

// Light that crossed the interior of a "Solid" object on its way here is
// absorbed over the distance it travelled inside, by the medium of the
// surface it is sampled at.
void absorb_through_solid(const ShadeCall &call, double distance, double colour[3]) {
  if (!call.pt->own) return;
  volume_absorb_light(call.inst, call.pt, call.sa, colour, distance);
}

// One sum per stream.
struct Stream {
  double weight;
  double diffuse[3], specular[3];
  double lum_diffuse, lum_specular, lum_seen;
};

// Shades one light colour arriving from `towards` (a direction towards the
// light; with `through` the diffuse model takes it as arriving through the
// surface) with the diffuse model and, when the light lights specular, the
// specular layers; adds the results to `s`.
void shade_light(const ShadeCall &call, const double towards[3], bool through,
                 const double colour[3], LightAbility ability, Stream &s) {
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  s.lum_seen += luminance(colour);
  double q[3];
  vec_copy(q, colour);
  const double k = diffuse_term(towards, through, q, sa, pt->own, call.inst);
  if (ability.diffuse && k != 0.0) {
    for (int i = 0; i < 3; ++i) s.diffuse[i] += q[i];
    s.lum_diffuse += luminance(colour) * k;
  }
  if (ability.specular && sa->specular != 0.0) {
    const double travel[3] = {-towards[0], -towards[1], -towards[2]};
    s.lum_specular += specular_layers(call, {travel, colour, k}, pt->view, pt->base_colour,
                                      s.specular);
  }
}

// How far light along `direction` travels inside the solid below this
// point: up to the first surface the ray meets (D), or to the light (L)
// when that lies nearer; no surface met gives a miss (-1), which absorption
// takes as "Maximum distance". The preview object's exit in a preview.
double inside_distance(const ShadePoint *pt, const LWShaderAccess *sa, const double direction[3],
                       double D, double L) {
  if (pt->preview_mode)
    return preview_exit_distance(sa->wPos, pt->preview_size, pt->preview_mode, direction,
                                 nullptr, nullptr);
  if (D >= kMissDistance) return L < kMissDistance ? L : -1.0;
  return D < L ? D : L;
}

// The light of one light sample at this point as a light probe: unoccluded
// from the shading position (occluder null), or from behind, at the
// occluder. The probe's context sees every surface as opaque and carries
// the path's light slot. `inside` is how far the light travels inside the
// solid when the probe's direction lies within it.
void probe_light(const ShadeCall &call, const ExitSide *exit, const SampleRayFields &point,
                 const LightSample &ls, const double reference[3], const double *occluder,
                 double inside, double colour[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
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
  site_solid_test(call, exit, ctx, reference);
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!occluder)
    evaluate_light(call, ctx, ls, sa->wPos, reference, colour);
  else
    evaluate_light_from_behind(call, ctx, ls, occluder, reference, colour);
  if (ctx->solidCode != 0) absorb_through_solid(call, inside, colour);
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

// One engine run of sample_light_caustics: the light, its settings, the
// frame around the direction to it and the two streams' sums.
struct Caustics {
  ShadeCall call;
  const ExitSide *exit;   // at an inside-diffuse exit point: its side
  SampleRayFields point;  // the own context as the shading point left it
  LightAbility ability;
  int light, group, rings, total;
  double angle, DS, IS;
  double L;  // distance to the light
  bool dispersion, backdrop, casts;
  bool shared;   // one stepper drives both streams
  bool through;  // the diffuse model takes the light as arriving through
  double Z[3], X[3], Y[3];
  double origin[3], step[3];  // of the rays, and their retry step
  Stream A, B;
  bool delivered;  // of the most recent traced path ray
};

// A sample's colour: shaded at once with "Dispersion shading", otherwise
// summed raw for one shading from the light's centre direction.
void add_sample(const Caustics &r, const double d[3], const double colour[3], Stream &s) {
  if (!r.dispersion) {
    for (int i = 0; i < 3; ++i) {
      s.diffuse[i] += colour[i];
      s.specular[i] += colour[i];
    }
    return;
  }
  RayContext *own = r.call.pt->own;
  const SampleRayFields probe = sample_ray_save(own);
  sample_ray_restore(own, r.point);
  shade_light(r.call, d, r.through, colour, r.ability, s);
  sample_ray_restore(own, probe);
}

// Stream A, the caustic path ray along dA (cA its cosine to the light).
// Returns the occluder distance along dA where it is known (the shadow
// stream sharing the direction uses it), kMissDistance otherwise.
double path_sample(Caustics &r, int ring, const double dA[3], double cA) {
  ShaderInstance *inst = r.call.inst;
  ShadePoint *pt = r.call.pt;
  LWShaderAccess *sa = r.call.sa;
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  double D = kMissDistance;
  if (r.IS >= 1.0 && ring != 0) {
    // Not traced; a shadow stream that shares the direction still needs
    // its occluder.
    if (r.shared && r.casts) D = ray_cast_distance(pt, sa, r.origin, dA);
    return D;
  }
  double w = r.IS >= 1.0 ? 1.0 : cone_weight(cA, r.angle, r.IS);
  if (r.dispersion) w *= std::fabs(cA);
  r.A.weight += w;
  // An exit point's path rays weigh in the budget by their cosine too.
  const double share = r.exit ? cA / r.total : 1.0 / r.total;
  sample_ray_child(ctx, parent, kRayMirror, parent->depth + (r.rings != 0 ? 1 : 0) + 1,
                   parent->weight * share, r.total);
  ctx->side = r.point.side;
  ctx->incidentIndex = r.point.incidentIndex;
  ctx->transmittedIndex = r.point.transmittedIndex;
  ctx->volumeFlag = r.exit ? 1 : 0;
  ctx->solidCode = 0;
  site_solid_test(r.call, r.exit, ctx, dA);
  ctx->lightIndex = r.light;
  ctx->lightGroup = r.group;
  ctx->pathSharpness = r.IS;
  ctx->pathCone = r.angle;
  ctx->pathLength = 0.0;
  double colour[3] = {0, 0, 0};
  if (r.backdrop) {
    preview_environment(inst->preview_background, dA, colour);
    D = kMissDistance;
    r.delivered = false;
  } else {
    D = path_trace(r.call, ctx, r.origin, dA, r.step, colour);
    // A surface beyond the light cannot bring it: the light itself stands
    // in front of it, and the shadow stream counts it.
    r.delivered = ctx->lightIndex == -1 && D < r.L;
  }
  if (r.delivered) {
    if (ctx->solidCode != 0) absorb_through_solid(r.call, D, colour);
    add_sample(r, dA, colour, r.A);
  }
  return D;
}

// Stream B, the shadow ray along dB (c its cosine to the light); D is the
// path stream's occluder distance when both share the direction. The light
// comes unoccluded, or from behind the occluder, unless a path ray of this
// direction delivered it already.
void shadow_sample(Caustics &r, int ring, const double dB[3], double c, double D) {
  ShadePoint *pt = r.call.pt;
  LWShaderAccess *sa = r.call.sa;
  double w = 1.0;
  bool counts = ring == 0;
  if (r.DS < 1.0) {
    w = cone_weight(c, r.angle, r.DS);
    counts = w > 0.0;
  }
  if (!counts) return;
  if (r.dispersion) w *= std::fabs(c);
  r.B.weight += w;
  if (!r.shared) D = r.casts ? ray_cast_distance(pt, sa, r.origin, dB) : kMissDistance;
  if (!r.ability.shadows) D = kMissDistance;
  if (!(D >= kMissDistance || D >= r.L || !r.delivered)) return;
  double colour[3];
  const double inside = inside_distance(pt, sa, dB, D, r.L);
  if (D >= r.L) {
    probe_light(r.call, r.exit, r.point, {r.light, r.group, r.DS, r.angle, 0.0}, dB, nullptr,
                inside, colour);
  } else {
    // The light reaching the occluder, seen from its far side.
    double at[3];
    for (int i = 0; i < 3; ++i) at[i] = r.origin[i] + dB[i] * (D - kOccluderPullBack);
    probe_light(r.call, r.exit, r.point, {r.light, r.group, r.DS, r.angle, D}, dB, at, inside,
                colour);
  }
  add_sample(r, dB, colour, r.B);
}

// The apex angle of the cone a stepper covers so that its samples reach
// every direction the stream's cone weight counts (a stepper's outer ring
// lies at about half its cone from the centre, while the weight reaches
// "Caustics angle" / 2^(5 x sharpness) from it).
double stepper_cone(double angle, double sharpness) {
  return 2.0 * cone_weight_reach(angle, sharpness);
}

// The cone of the path stream's stepper. Its rays look for light that a
// refracting or mirroring surface turns into this point, which arrives from
// well away from the light's own direction when the surface focuses it (a
// glass ball gathers the light it intercepts from directions tens of
// degrees around the light's into the spot it lights): with a stepper of
// its own the stream samples the "Caustics angle" cone, and at least every
// direction its weight counts. One stepper for both streams covers the
// wider of the two weights.
double path_stepper_cone(const Caustics &r) {
  if (r.angle == 0.0) return 0.0;
  if (r.shared) return stepper_cone(r.angle, std::fmin(r.IS, r.DS));
  return std::fmax(r.angle, stepper_cone(r.angle, r.IS));
}

// Every sample of both streams: one stepper per stream over a shared
// counter, one stepper for both without "Direct ray sharpness".
void sample_streams(Caustics &r) {
  const int pattern = r.call.inst->caustics_type;
  const double cone_a = path_stepper_cone(r);
  const double cone_b = r.angle == 0.0 ? 0.0 : stepper_cone(r.angle, r.DS);
  double counter = 0.0;
  for (int ring = 0; ring <= r.rings; ++ring) {
    double phi_a = 0.0, phi_b = 0.0;
    while (phi_a >= 0.0 || phi_b >= 0.0) {
      double dA[3], dB[3];
      vec_copy(dA, r.Z);
      vec_copy(dB, r.Z);
      if (phi_a >= 0.0 && !next_sample_direction({r.Z, r.X, r.Y, pattern, r.rings, 0, 6, cone_a},
                                                 ring, &counter, &phi_a, dA))
        phi_a = -1.0;
      if (r.shared) {
        vec_copy(dB, dA);
        phi_b = phi_a;
      } else if (phi_b >= 0.0 &&
                 !next_sample_direction({r.Z, r.X, r.Y, pattern, r.rings, 0, 6, cone_b}, ring,
                                        &counter, &phi_b, dB)) {
        phi_b = -1.0;
      }
      double cA = 1.0, D = kMissDistance;
      if (phi_a >= 0.0) {
        cA = clamp1(vec_dot(dA, r.Z));
        D = path_sample(r, ring, dA, cA);
        if (phi_a >= kRingEnd) phi_a = -1.0;
      }
      if (phi_b >= 0.0) {
        const double c = r.shared ? cA : clamp1(vec_dot(dB, r.Z));
        shadow_sample(r, ring, dB, c, D);
        if (phi_b >= kRingEnd) phi_b = -1.0;
      }
    }
  }
}

// Both streams' averages, each over the sum of its own weights, times
// `scale`.
Stream stream_average(const Caustics &r, double scale) {
  Stream sum{};
  for (const Stream *s : {&r.B, &r.A}) {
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
  return sum;
}

// Without "Dispersion shading" the raw sums are one light from the centre
// direction: diffuse from the diffuse sum, the highlights from the
// specular sum.
Stream shade_from_centre(const Caustics &r, const Stream &sum) {
  const ShadeCall &call = r.call;
  LWShaderAccess *sa = call.sa;
  const double *Z = r.Z;
  Stream shaded{};
  shade_light(call, Z, r.through, sum.diffuse, {r.ability.diffuse, false, r.ability.shadows},
              shaded);
  if (r.ability.specular && sa->specular != 0.0) {
    double q[3];
    vec_copy(q, sum.diffuse);
    const double k = diffuse_term(Z, false, q, sa, call.pt->own, call.inst);
    const double travel[3] = {-Z[0], -Z[1], -Z[2]};
    shaded.lum_specular += specular_layers(call, {travel, sum.specular, k}, call.pt->view,
                                           call.pt->base_colour, shaded.specular);
  }
  return shaded;
}

// The cone and sharpness a caustic path carries on with: the caster's,
// widened and blurred by this stage's own soft cone (narrowed by the
// glossiness with "Link to glossiness").
struct PathCone {
  double cone, sharpness;
};

PathCone widened_path_cone(const ShaderInstance *inst, const ShadePoint *pt, int refraction) {
  const RayContext *parent = pt->parent;
  const int quality = refraction ? inst->soft_refraction_quality : inst->soft_reflection_quality;
  const double soft = pt->own->point_settings[refraction ? kPsSoftRefractionAngle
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
  return {cone, sharpness};
}

// Both streams of one light at the own context's point (its side and
// indices as the rays start with them), their averages times `scale`, and
// without "Dispersion shading" their one shading from the centre
// direction. Without an exit the rays leave on the normal's side and the
// streams have a stepper each (one when "Direct ray sharpness" is 0); at
// an exit point they leave on the inside and one stepper drives both.
Stream sample_one_light(const ShadeCall &call, const ExitSide *exit, int light, int group,
                        int rings, double scale, double centre[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  RayContext *ctx = pt->own;
  Caustics r{};
  r.call = call;
  r.exit = exit;
  r.point = sample_ray_save(ctx);
  r.ability = light_ability(inst, light, group);
  if (exit) r.ability.specular = false;  // an exit point is lit diffusely only
  r.light = light;
  r.group = group;
  r.rings = rings;
  const int pattern = inst->caustics_type;
  r.angle = inst->caustics_angle.value[0];
  r.DS = inst->direct_sharpness.value[0];
  r.IS = inst->indirect_sharpness.value[0];
  r.dispersion = inst->dispersion_shading != 0;
  r.backdrop = preview_backdrop(inst, pt);
  r.casts = pt->preview_mode == 0;  // no occluders in a preview
  r.shared = exit || r.DS == 0.0;
  // A front-recorded exit that is not "Inside(Fliped)" receives its light
  // through the surface.
  r.through = exit && exit->side == 0 && !exit->flipped;

  // 1. The frame around the direction to the light.
  vec_set(r.Z, 0, 0, 1);
  vec_set(r.X, 1, 0, 0);
  vec_set(r.Y, 0, 1, 0);
  r.L = light_frame(inst, light, group, sa->wPos, sa->wNorm, {r.Z, r.X, r.Y});
  repair_frame(r.Z, r.X, r.Y);
  if (pattern == 2 || pattern == 3) basis_rotate(r.X, r.Y, sample_frame_angle());
  r.total = sample_total_count(rings, pattern);
  const double side = exit ? -1.0 : 1.0;
  for (int i = 0; i < 3; ++i) {
    r.step[i] = side * sa->wNorm[i];
    r.origin[i] = sa->wPos[i] + 1e-6 * r.step[i];
  }
  vec_copy(centre, r.Z);

  // 2. Both streams' samples; the own context describes the point again.
  sample_streams(r);
  sample_ray_restore(ctx, r.point);

  // 3. Their averages, shaded from the centre without dispersion shading.
  Stream sum = stream_average(r, scale);
  if (!r.dispersion) sum = shade_from_centre(r, sum);
  return sum;
}

}  // namespace

bool light_takes_part_in_caustics(const SceneLightRecord *l, int extra_flags) {
  return l ? (l->flags & 8) == 0 : (extra_flags & EXTRA_LIGHT_CAUSTICS) != 0;
}

void sample_light_caustics(const ShadeCall &call, int light, int group, int rings,
                           double scale) {
  ShadePoint *pt = call.pt;
  double centre[3];
  const Stream sum = sample_one_light(call, nullptr, light, group, rings, scale, centre);
  for (int i = 0; i < 3; ++i) {
    pt->acc[kAccDirectDiffuse][i] += sum.diffuse[i];
    pt->acc[kAccDirectSpecular][i] += sum.specular[i];
  }
  pt->lum_diffuse += sum.lum_diffuse;
  pt->lum_specular += sum.lum_specular;
  pt->lum_seen += sum.lum_seen;
}

void sample_exit_light_caustics(const ShadeCall &call, const ExitSide &exit, int light,
                                int group, int rings, double scale, double colour[3],
                                double travel[3]) {
  RayContext *ctx = call.pt->own;
  const SampleRayFields outer = sample_ray_save(ctx);
  // The rays start on the exit's recorded side, in the media the walk's
  // recording ray answered.
  ctx->side = exit.side;
  ctx->incidentIndex = ctx->answered_indices[0];
  ctx->transmittedIndex = ctx->answered_indices[1];
  double centre[3];
  const Stream sum = sample_one_light(call, &exit, light, group, rings, scale, centre);
  sample_ray_restore(ctx, outer);
  vec_copy(colour, sum.diffuse);
  for (int i = 0; i < 3; ++i) travel[i] = -centre[i];
}

void continue_caustic_path(const ShadeCall &call, const double direction[3], double amount,
                           int refraction, double colour[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  RayContext *ctx = pt->own;
  const RayContext *parent = pt->parent;
  const SampleRayFields point = sample_ray_save(ctx);
  vec_set(colour, 0.0, 0.0, 0.0);
  const int light = parent->lightIndex, group = parent->lightGroup;

  // 1. The path's cone widens, and its sharpness falls, with the stage's
  // own soft cone. A blurring surface spreads the light it passes on over
  // that wider cone; it does not make more of it: what the path brings back
  // is scaled by the ratio of what the two cones gather.
  const PathCone widened = widened_path_cone(inst, pt, refraction);
  const double cone = widened.cone, sharpness = widened.sharpness;
  double spread = 1.0;
  if (cone != parent->pathCone || sharpness != parent->pathSharpness) {
    spread = cone_weight_solid_angle(parent->pathCone, parent->pathSharpness) /
             cone_weight_solid_angle(cone, sharpness);
    if (!(spread < 1.0)) spread = 1.0;
  }
  // The caster learns that its path was carried on.
  pt->path_continued = 1;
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
    D = path_trace(call, ctx, origin, direction, direction, traced);
    delivered = ctx->lightIndex == -1;
  }

  // 3. The light itself when nothing stands before it, or what reaches the
  // occluder when no surface of this shader carried the path on.
  double towards[3] = {0, 0, 1};
  const double to_light = light_direction(inst, light, group, sa->wPos, towards);
  const double inside = inside_distance(pt, sa, direction, D, to_light);
  if (D >= kMissDistance || D >= to_light) {
    probe_light(call, nullptr, point, {light, group, sharpness, cone, travelled}, direction,
                nullptr, inside, colour);
  } else if (!delivered) {
    double at[3];
    for (int i = 0; i < 3; ++i) at[i] = origin[i] + direction[i] * (D - kOccluderPullBack);
    probe_light(call, nullptr, point, {light, group, sharpness, cone, travelled + D},
                direction, at, inside, colour);
  } else {
    vec_copy(colour, traced);
  }
  for (int i = 0; i < 3; ++i) colour[i] *= spread;
  sample_ray_restore(ctx, point);
}
