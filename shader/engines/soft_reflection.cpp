// The cone around the centre direction is drawn from the shared sampling
// patterns with at least six samples per ring. A direction that would
// reflect into the surface (or refract out of it) is not traced and does not
// count, so the average is over the accepted directions only; the centre
// (ring 0) is always traced, even when it grazes below the geometric
// surface, which also keeps the average defined.
//
// Two pieces come from the preview shading and the volumetric engine: the
// passage of a preview refraction sample through the preview object
// (`preview_object_passage`) and the absorption of a sample that crossed
// this surface's solid interior (`sample_volume_absorb`).
#include "shader/engines/soft_reflection.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/engines/preview_environment.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/models/option_trace.h"
#include "shader/models/preview_shading.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_arena.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// "Preview background" entry that traces the host's scene.
constexpr int kPreviewLayout = 2;

// Lower bound of samples per ring of the adaptive patterns.
constexpr int kMinPerRing = 6;

// A direction this close to the surface plane still counts as leaving
// (reflection) or, below zero, as entering (refraction).
constexpr double kAcceptSlack = 0.001;

// "Surface(Camera) side" entry under which a ray keeps its side.
constexpr int kSideBoth = 3;

// Whether a refraction sample of a point on a "Solid" (solid code -1) runs
// through the solid's interior, and so is absorbed over its length. Where
// the sides are told apart the sample's side says it (0: within the
// material). Under "No define" they are not: a ray from outside that passes
// the surface enters the solid, one that came through the interior (the
// point answers a ray of this shader that carried the solid code) leaves it
// there, and a totally reflected one stays where it came from.
bool refraction_inside_solid(const ShaderInstance *inst, const ShadePoint *pt,
                             const RayContext *child, bool internal) {
  if (inst->surface_side != kSideBoth) return child->side == 0;
  const bool arrived_inside = pt->has_parent != 0 && pt->parent->solidCode != 0;
  return arrived_inside == internal;
}

// The sampling cone of one engine call.
struct Cone {
  int pattern, rings, total;
  double angle;  // full angular size; 0 collapses it to the centre
  double X[3], Y[3];
};

// Z = centre, X = the incoming direction made perpendicular to Z, Y = Z x X.
// A view along the centre (head-on mirror, straight refraction) leaves
// nothing to make perpendicular; any perpendicular axis serves then, the
// pattern being symmetric about Z.
void frame_axes(const double Z[3], const double view[3], double X[3], double Y[3]) {
  vec_copy(X, view);
  vec_reject(X, Z);
  if (vec_dot(X, X) < 1e-24) {
    const bool away_from_x = std::fabs(Z[0]) < 0.9;
    vec_set(X, away_from_x ? 1.0 : 0.0, away_from_x ? 0.0 : 1.0, 0.0);
    vec_reject(X, Z);
  }
  vec_normalize(X);
  vec_cross(Z, X, Y);
}

Cone cone_setup(const ShadePoint *pt, const double centre[3], int pattern, int quality,
                double angle, int link_gloss) {
  Cone c{};
  c.pattern = pattern;
  // 1. The frame, turned at random for the jittered patterns (one draw).
  frame_axes(centre, pt->view, c.X, c.Y);
  if (pattern == 2 || pattern == 3) basis_rotate(c.X, c.Y, sample_frame_angle());
  // 2. A radiosity sample only wants the mirror colour, not another cone.
  const RayContext *parent = pt->parent;
  c.rings = pt->ray_kind == kRayRadiosity
                ? 0
                : sample_ring_count(pattern, quality - parent->depth, parent->spread);
  // 3. Every sample of the full pattern shares the parent's importance.
  c.total = sample_total_count(c.rings, pattern);
  // 4. "Link to glossiness": a smoother surface narrows the cone.
  c.angle = angle * (link_gloss ? pt->glossy_spread : 1.0);
  return c;
}

// The child context of one sample ray; the rest (side, indices, solid
// code) is the caller's.
void child_context(const ShadePoint *pt, const Cone &c, RayContext *ctx, int kind,
                   double amount) {
  const RayContext *parent = pt->parent;
  sample_ray_child(ctx, parent, kind, parent->depth + (c.rings != 0 ? 1 : 0),
                   parent->weight * amount / c.total, c.total);
  ctx->retry = 0;
  ctx->lightIndex = -1;
  ctx->pathSharpness = ctx->pathCone = ctx->pathLength = 0.0;
  ctx->componentFlags = 0;
}

// Previews show their own backdrop unless they use the layout; without the
// item service nothing of the scene can be traced either.
bool preview_backdrop(const ShaderInstance *inst, const ShadePoint *pt) {
  return !shader_handler_services.item_info ||
         (pt->preview_mode != 0 && inst->preview_background != kPreviewLayout);
}

// What one side's option_trace uses: the "... options" entry, its image,
// whether the host traces that kind of ray, and the image's seam angle.
// `registered`: whether the own context is registered around the host call
// (a nested answer is wanted).
struct TraceOptions {
  OptionTrace how;
  bool registered;
};

TraceOptions reflection_options(const ShaderInstance *inst, const ShadePoint *pt) {
  return {{inst->reflection_options, inst->reflection_image, (pt->render_options & 2u) != 0,
           inst->reflection_seam_angle},
          true};
}

TraceOptions refraction_options(const ShaderInstance *inst, const ShadePoint *pt,
                                bool registered) {
  return {{inst->refraction_options, inst->refraction_image, (pt->render_options & 4u) != 0,
           inst->refraction_seam_angle},
          registered};
}

// One sample ray through option_trace, cast again from 1e-6 further along
// the ray while it hits the surface it started on and the child asked for
// a retry.
double trace_sample(const ShadeCall &call, RayContext *ctx, double origin[3], const double d[3],
                    const TraceOptions &to, double colour[3]) {
  return sample_ray_retry(ctx, origin, d, [&](const double *from) {
    const int32_t tag =
        to.registered
            ? handoff_register(ctx, call.inst, call.pt->vertexless, from, d, 1, call.sa)
            : 0;
    ray_cast_host_lock(call.pt);
    const double dist =
        option_trace(to.how, from, d, colour, call.sa);
    ray_cast_host_unlock(call.pt);
    handoff_clear(tag);
    return dist;
  });
}

// The passage of a preview refraction sample through the preview object
// (preview_object_shade, with the preview object's exit distance): shades
// the exit point into `record` (its wNorm facing into the object) and
// returns true with the distance through the object in `*through`.
bool preview_object_passage(const ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                            LWShaderAccess *record, const double d[3], double *through) {
  double seen[3];
  *through = preview_object_shade({pt->preview_mode, pt->preview_size, inst->double_sided},
                                  record, sa->wPos, d, seen, sa);
  // A sample that misses the object (it cannot, from a point on it, but
  // for a degenerate size) is taken along its own direction instead.
  return *through >= 0.0;
}

// The absorption of a sample that crossed this surface's solid interior
// over `distance` (absorb_and_scatter). Returns the absorption's flags (32
// when it marched a volume), which join the evaluate's flag word.
uint32_t sample_volume_absorb(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                              const double direction[3], double colour[3], double distance) {
  return volume_absorb_sample(inst, pt, sa, direction, colour, distance);
}

// The colour a refraction sample sees in a preview: through the preview
// object and out along the exit direction when its passage can be shaded,
// otherwise along the sample itself. Returns the distance the absorption
// inside a solid uses.
double preview_refraction_sample(const ShadeCall &call, RayContext *ctx, LWShaderAccess *record,
                                 const double d[3], double colour[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const bool backdrop = preview_backdrop(inst, pt);
  double through = -1.0;
  if (record) {
    std::memset(record, 0, sizeof *record);
    if (preview_object_passage(inst, pt, sa, record, d, &through)) {
      double exit_dir[3];
      soft_refraction_exit_direction(d, record->wNorm, ctx->incidentIndex / ctx->transmittedIndex,
                                     exit_dir);
      // The exit ray is not registered: no nested answer is wanted.
      double dist;
      if (backdrop) {
        dist = preview_environment(inst->preview_background, exit_dir, colour);
      } else {
        ray_cast_host_lock(pt);
        dist = option_trace(refraction_options(inst, pt, false).how, record->wPos, exit_dir,
                            colour, sa);
        ray_cast_host_unlock(pt);
      }
      return inst->color_mode != 0 ? through : dist;
    }
  }
  // No passage: the backdrop or an unregistered trace along the sample from
  // its own origin; a solid is then crossed over one unit length.
  double dist;
  if (backdrop) {
    dist = preview_environment(inst->preview_background, d, colour);
  } else {
    double origin[3];
    for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + d[i] * 1e-5;
    for (int i = 0; i < 3; ++i) origin[i] += d[i] * 1e-6;
    dist = trace_sample(call, ctx, origin, d, refraction_options(inst, pt, false),
                        colour);
  }
  return inst->color_mode != 0 ? inst->standard_distance.value[0] : dist;
}

}  // namespace

void soft_refraction_exit_direction(const double d[3], const double n[3], double rho,
                                    double out[3]) {
  const double c = vec_dot(d, n);
  double t[3];
  for (int i = 0; i < 3; ++i) t[i] = rho * (d[i] - c * n[i]);
  const double t2 = vec_dot(t, t);
  if (t2 < 1.0) {
    const double k = std::sqrt(1.0 - t2);
    for (int i = 0; i < 3; ++i) out[i] = t[i] - k * n[i];
    vec_normalize(out);
  } else {
    for (int i = 0; i < 3; ++i) out[i] = d[i] - 2.0 * c * n[i];
  }
}

void soft_reflection(const ShadeCall &call, const double centre[3], double amount,
                     double out[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  RayContext *ctx = pt->own;
  const SampleRayFields point = sample_ray_save(ctx);
  const Cone c = cone_setup(pt, centre, inst->soft_reflection_type, inst->soft_reflection_quality,
                            ctx->point_settings[kPsSoftReflectionAngle],
                            inst->reflection_link_gloss);
  if (c.rings > 0) pt->component_flags |= kCfSoftReflectionRings;
  const bool backdrop = preview_backdrop(inst, pt);
  const bool solid = inst->color_mode != 0;

  double tint[3];
  filter_tint_to(tint, pt->base_colour, sa->colorHL, amount);
  double sum[3] = {0, 0, 0};
  double counter = 0.0;
  for (int ring = 0; ring <= c.rings; ++ring) {
    double azimuth = 0.0, d[3];
    while (next_sample_direction({centre, c.X, c.Y, c.pattern, c.rings, 0, kMinPerRing, c.angle},
                                 ring, &counter, &azimuth, d)) {
      // Acceptance: only directions that leave the surface, by both normals.
      const double gd = vec_dot(sa->gNorm, d);
      if (ring != 0 && !(vec_dot(sa->wNorm, d) > -kAcceptSlack && gd > -kAcceptSlack)) {
        counter -= 1.0;
        continue;
      }
      // The child: the point's side and media; a solid seen from outside
      // whose reflected ray dives below the geometric surface sends it
      // through its own interior.
      child_context(pt, c, ctx, kRaySoftReflection, amount);
      ctx->incidentIndex = point.incidentIndex;
      ctx->transmittedIndex = point.transmittedIndex;
      ctx->side = ctx->point_side;
      ctx->solidCode = 0;
      if (solid && ctx->point_side == 1 && gd < 0.0) {
        ctx->solidCode = -1;
        if (inst->surface_side != kSideBoth) ctx->side = 0;
      }
      double colour[3] = {0, 0, 0};
      double dist;
      if (backdrop) {
        dist = preview_environment(inst->preview_background, d, colour);
      } else {
        double origin[3];
        vec_copy(origin, sa->wPos);
        dist = trace_sample(call, ctx, origin, d, reflection_options(inst, pt), colour);
      }
      pt->component_flags |= static_cast<uint32_t>(ctx->componentFlags) << 10;
      // A ray left inside the solid is absorbed on its way; a preview
      // object is no thicker than its size (a preview backdrop is a miss,
      // which lies beyond it).
      if (ctx->solidCode != 0) {
        if (pt->preview_mode != 0 && (dist < 0.0 || dist > pt->preview_size))
          dist = pt->preview_size;
        pt->component_flags |= sample_volume_absorb(inst, pt, sa, d, colour, dist);
      }
      for (int i = 0; i < 3; ++i) sum[i] += tint[i] * colour[i];
    }
  }
  sample_ray_restore(ctx, point);
  if (counter > 0.0)
    for (int i = 0; i < 3; ++i) out[i] += sum[i] / counter;
}

void soft_refraction(const ShadeCall &call, const double centre[3], double amount,
                     const double band_weight[3], bool internal, double out[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  RayContext *ctx = pt->own;
  const SampleRayFields point = sample_ray_save(ctx);
  const Cone c = cone_setup(pt, centre, inst->soft_refraction_type, inst->soft_refraction_quality,
                            ctx->point_settings[kPsSoftRefractionAngle],
                            inst->refraction_link_gloss);
  if (c.rings > 0) pt->component_flags |= kCfSoftRefractionRings;
  const bool preview = pt->preview_mode != 0;
  const bool backdrop = preview_backdrop(inst, pt);
  // One temporary record for the preview object's exit point serves every
  // sample; without it the samples take the path of a missing passage.
  LWShaderAccess *record =
      preview ? static_cast<LWShaderAccess *>(shade_arena_push_zeroed(sizeof(LWShaderAccess))) : nullptr;

  double weight[3];
  for (int i = 0; i < 3; ++i) weight[i] = band_weight[i] * amount;
  double sum[3] = {0, 0, 0};
  double counter = 0.0;
  for (int ring = 0; ring <= c.rings; ++ring) {
    double azimuth = 0.0, d[3];
    while (next_sample_direction({centre, c.X, c.Y, c.pattern, c.rings, 0, kMinPerRing, c.angle},
                                 ring, &counter, &azimuth, d)) {
      // Acceptance: only directions that pass through the surface, by both
      // normals (under total internal reflection: that leave it on the side
      // the ray arrived on).
      const double nd = vec_dot(sa->wNorm, d), gd = vec_dot(sa->gNorm, d);
      const bool accepted = internal ? nd > -kAcceptSlack && gd > -kAcceptSlack
                                     : nd < 0.0 && gd < 0.0;
      if (ring != 0 && !accepted) {
        counter -= 1.0;
        continue;
      }
      // The child enters the other medium, on the other side; a totally
      // reflected one stays where it is.
      child_context(pt, c, ctx, kRaySoftRefraction, amount);
      ctx->incidentIndex = internal ? point.incidentIndex : point.transmittedIndex;
      ctx->transmittedIndex = internal ? point.transmittedIndex : point.incidentIndex;
      ctx->side = internal || inst->surface_side == kSideBoth ? ctx->point_side
                                                               : 1 - ctx->point_side;
      ctx->solidCode = point.solidCode;
      const bool through_interior = refraction_inside_solid(inst, pt, ctx, internal);
      double colour[3] = {0, 0, 0};
      double dist;
      if (preview && !internal) {
        dist = preview_refraction_sample(call, ctx, record, d, colour);
      } else if (backdrop) {
        dist = preview_environment(inst->preview_background, d, colour);
      } else {
        double origin[3];
        for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + d[i] * 1e-5;
        for (int i = 0; i < 3; ++i) origin[i] += d[i] * 1e-6;
        dist = trace_sample(call, ctx, origin, d, refraction_options(inst, pt, true),
                            colour);
      }
      pt->component_flags |= static_cast<uint32_t>(ctx->componentFlags) << 20;
      // A sample that the child left inside the solid is absorbed over its
      // length, but only while it runs through the interior: one that
      // leaves the solid at this point travels outside it to its hit.
      if (point.solidCode == -1 && ctx->solidCode != 0 && through_interior)
        pt->component_flags |= sample_volume_absorb(inst, pt, sa, d, colour, dist);
      for (int i = 0; i < 3; ++i) sum[i] += weight[i] * colour[i];
    }
  }
  shade_arena_pop(record);
  sample_ray_restore(ctx, point);
  if (counter > 0.0)
    for (int i = 0; i < 3; ++i) out[i] += sum[i] / counter;
}
