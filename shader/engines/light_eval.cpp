// Light evaluation. Besides what its header declares it keeps the bound on
// shadow walks past transparent occluders, the look-ups of a light record
// or extra-light block from a (light, group) pair, the sibling service's
// factor, and the shadow options of the object a shadow ray meets (an
// occluder that does not cast shadows lets the light through).
#include "shader/engines/light_eval.h"

#include <numbers>
#include <cmath>
#include <cstdlib>

#include "host/object_info.h"
#include "host/scene_objects.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/scratch_record.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// A shadow ray that keeps meeting surfaces it passes gives up after this
// many (the light then counts as blocked): a closed loop of coincident
// surfaces must not hold a render thread forever.
constexpr int kMaxShadowHits = 256;

void to_double(const float in[3], double out[3]) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

// An index outside the instance's light array, or an instance with no array, gives null, which the
// callers below take as no light and add nothing.
const SceneLightRecord *host_light(const ShaderInstance *inst, int light) {
  if (light < 0 || light >= inst->light_count || !inst->lights) return nullptr;
  return &inst->lights[light];
}

// The slot of a valid group can itself hold null; extra_light_element accepts a null block, so
// callers pass this result straight on.
const ExtraLightBlock *block_of(const ShaderInstance *inst, int group) {
  if (group < 0 || group >= inst->extra_light_count || !inst->extra_lights) return nullptr;
  return inst->extra_lights[group];
}

// The factor starts at 1 in each channel, so a service that leaves f alone changes nothing. The
// two function pointers are checked before active() is asked.
void apply_sibling_factor(const ShadePoint *pt, LWShaderAccess *sa, const double position[3],
                          const double reference[3], double d, double colour[3]) {
  const HostMervoService *m = shader_handler_services.mervo;
  if (!m || !m->active || !m->attenuate || !m->active()) return;
  double f[3] = {1, 1, 1};
  m->attenuate(sa, pt->frame_time, position, reference, d, f);
  for (int i = 0; i < 3; ++i) colour[i] *= f[i];
}

// Without the service, its function or an object the answer is 0. That has no cast bit, so the
// shadow walks let light through such a foreign occluder.
uint32_t object_shadow_options(HostItemID object) {
  const HostObjectInfo *oi = shader_handler_services.object_info;
  return oi && oi->shadowOpts && object ? oi->shadowOpts(object) : 0u;
}

}  // namespace

// Code 1 falls linearly to 0 at the range, code 2 is inverse distance, code 3 inverse square, and
// other codes give no falloff. With range 4 and d 2 the results are 0.5, 2 and 4: codes 2 and 3
// are 1 at the range itself and exceed 1 inside it.
double falloff_factor(int code, double range, double d) {
  switch (code) {
    case 1:
      return d >= range ? 0.0 : 1.0 - d / range;
    case 2:
      return range / d;
    case 3:
      return range * range / (d * d);
    default:
      return 1.0;
  }
}

// One index runs over both arrays, vertex elements first: with a vertexCount of 3, index 4 is
// particle 1. Each output pointer may be null. For an index in range the outputs are written even
// when the element array is null; otherwise they keep their old values.
const ExtraLightElement *extra_light_element(const ExtraLightBlock *block, int index,
                                             int *falloff, double *range, int *flags,
                                             bool *vertex) {
  if (!block || index < 0) return nullptr;
  if (index < block->vertexCount) {
    if (falloff) *falloff = block->vertexFalloff;
    if (range) *range = block->vertexRange;
    if (flags) *flags = block->vertexFlags;
    if (vertex) *vertex = true;
    return block->vertexElements ? &block->vertexElements[index] : nullptr;
  }
  const int p = index - block->vertexCount;
  if (p >= block->particleCount) return nullptr;
  if (falloff) *falloff = block->particleFalloff;
  if (range) *range = block->particleRange;
  if (flags) *flags = block->particleFlags;
  if (vertex) *vertex = false;
  return block->particleElements ? &block->particleElements[p] : nullptr;
}

// Gives the unit direction from the position toward the light and returns the distance. A type 0
// light has only an orientation, so its position is ignored and the distant constant returned.
// When the pair names no light, dir stays as the caller set it, and the same constant comes back.
double light_direction(const ShaderInstance *inst, int light, int group,
                       const double position[3], double dir[3]) {
  if (light < 0) return kDistantLightDistance;
  double to[3];
  if (group < 0) {
    const SceneLightRecord *l = host_light(inst, light);
    if (!l) return kDistantLightDistance;
    if (l->type == 0) {
      for (int i = 0; i < 3; ++i) dir[i] = -l->forward[i];
      vec_normalize(dir);
      return kDistantLightDistance;
    }
    for (int i = 0; i < 3; ++i) to[i] = l->position[i] - position[i];
  } else {
    const ExtraLightElement *e =
        extra_light_element(block_of(inst, group), light, nullptr, nullptr, nullptr, nullptr);
    if (!e) return kDistantLightDistance;
    double w[3];
    to_double(e->worldPosition, w);
    for (int i = 0; i < 3; ++i) to[i] = w[i] - position[i];
  }
  const double d = vec_length(to);
  vec_copy(dir, to);
  vec_normalize(dir);
  return d;
}

// A type 0 light brings its own axes, so the frame is the same at each position and the reference
// is unused. For the others Z points at the light, X is the reference with its part along Z
// removed, and Y completes the frame.
double light_frame(const ShaderInstance *inst, int light, int group,
                   const double position[3], const double reference[3], FrameAxes f) {
  double *Z = f.Z, *X = f.X, *Y = f.Y;
  const SceneLightRecord *l = group < 0 ? host_light(inst, light) : nullptr;
  if (l && l->type == 0) {
    vec_copy(X, l->right);
    vec_copy(Y, l->up);
    for (int i = 0; i < 3; ++i) Z[i] = -l->forward[i];
    vec_normalize(X);
    vec_normalize(Y);
    vec_normalize(Z);
    return kDistantLightDistance;
  }
  const double d = light_direction(inst, light, group, position, Z);
  vec_copy(X, reference);
  vec_reject_normalize(X, Z);
  vec_cross(Z, X, Y);
  return d;
}

// Takes the cosine c of the angle off the axis and scales that angle so the weight reaches 0 at
// angle / 2^(5s). With s = 1 and a direction angle / 64 off the axis, x is pi/4 and the exponent
// 1, so the weight is about 0.707. An angle of 0 means no cone: weight 1 everywhere.
double cone_weight(double c, double angle, double s) {
  if (angle == 0.0) return 1.0;
  // Rounding can push a dot product of unit vectors slightly past 1, where acos would return NaN.
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  const double x = std::acos(c) / angle * std::pow(2.0, 5.0 * s) * (std::numbers::pi / 2.0);
  if (x >= std::numbers::pi / 2.0 || x < 0.0) return 0.0;
  return std::pow(std::cos(x), std::pow(2.0, 2.5 * s - 2.5));
}

// Solves cone_weight for the angle at which x becomes pi/2: angle 1.6 with s = 0.2 reaches 0.8.
// The two formulas must change together, or the integral below stops at the wrong place.
double cone_weight_reach(double angle, double s) {
  if (angle == 0.0) return std::numbers::pi;
  const double reach = angle / std::pow(2.0, 5.0 * s);
  return reach < std::numbers::pi ? reach : std::numbers::pi;
}

namespace {

// The integral itself: Simpson's rule over the angle from the axis, up to
// where the weight ends or the hemisphere does.
double cone_weight_integral(double angle, double s) {
  // The weight is 1 throughout here, so the integral is simply the solid angle of a hemisphere.
  if (angle == 0.0) return 2.0 * std::numbers::pi;
  double end = cone_weight_reach(angle, s);
  if (end > std::numbers::pi / 2.0) end = std::numbers::pi / 2.0;
  constexpr int kSteps = 256;
  const double h = end / kSteps;
  double sum = 0.0;
  for (int i = 0; i <= kSteps; ++i) {
    const double theta = i * h;
    // The sine accounts for the size of the ring at theta: rings near the axis cover little solid
    // angle.
    const double f = cone_weight(std::cos(theta), angle, s) * std::sin(theta);
    // Simpson's weights run 1, 4, 2, 4, ..., 4, 1, which requires an even kSteps.
    sum += f * (i == 0 || i == kSteps ? 1.0 : (i % 2 ? 4.0 : 2.0));
  }
  // The weight does not depend on azimuth, so a full turn contributes the factor 2 pi; h / 3
  // belongs to Simpson's rule.
  return 2.0 * std::numbers::pi * sum * h / 3.0;
}

// The few cones a thread's caustic paths carry repeat from path to path:
// their integrals are kept, newest first.
struct ConeIntegral {
  double angle, sharpness, value;
};
constexpr int kKeptIntegrals = 8;
// Each render thread has its own list, so no lock is needed. Only the first kept_count entries
// hold results.
thread_local ConeIntegral kept_integrals[kKeptIntegrals];
thread_local int kept_count = 0;

}  // namespace

// Matches angle and sharpness exactly, so the slightest difference computes a new integral. A hit
// is not moved forward: the order is that of insertion, and a ninth cone drops the oldest.
double cone_weight_solid_angle(double angle, double s) {
  for (int i = 0; i < kept_count; ++i)
    if (kept_integrals[i].angle == angle && kept_integrals[i].sharpness == s)
      return kept_integrals[i].value;
  const double value = cone_weight_integral(angle, s);
  const int n = kept_count < kKeptIntegrals ? kept_count + 1 : kKeptIntegrals;
  // Runs from the tail so that each entry is copied before its slot is overwritten.
  for (int i = n - 1; i > 0; --i) kept_integrals[i] = kept_integrals[i - 1];
  kept_integrals[0] = {angle, s, value};
  kept_count = n;
  return value;
}

// Adds the light's colour times its cone weight about the reference. Types 0 and 1 and extra
// lights are computed from their records without a shadow ray here, while the remaining types ask
// the host. The extra distance lengthens only the falloff, not the direction or the distance given
// to the sibling service. A missing light leaves the accumulator unchanged.
void evaluate_light(const ShadeCall &call, RayContext *ctx, const LightSample &ls,
                    const double position[3], const double reference[3], double accumulator[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const int light = ls.light, group = ls.group;
  const double sharpness = ls.sharpness, angle = ls.angle, extra_distance = ls.extra_distance;
  double dir[3] = {0, 0, 1};
  const double d = light_direction(inst, light, group, position, dir);
  const double h = d + extra_distance;
  double colour[3] = {0, 0, 0};
  if (group < 0) {
    const SceneLightRecord *l = host_light(inst, light);
    if (!l) return;
    if (l->type == 0 || l->type == 1) {
      const double f = l->type == 1 ? falloff_factor(l->falloff, l->range, h) : 1.0;
      for (int i = 0; i < 3; ++i) colour[i] = l->color[i] * f;
      apply_sibling_factor(pt, sa, position, reference, d, colour);
    } else if (l->type == 2) {
      // Ask the host just in front of the spot, so that the cone and its
      // shadows apply, then put the distance falloff back in.
      double p[3], travel[3];
      for (int i = 0; i < 3; ++i) p[i] = l->position[i] - dir[i] * 1e-6;
      ray_cast_illuminate(inst, pt, sa, ctx, l->item, p, travel, colour);
      // Dividing by f0 removes the falloff for the tiny query distance, and fh applies the one for
      // the real path. With code 3 and range 2, f0 is 4e12, while fh at distance 4 is 0.25. A zero
      // f0 skips the division.
      const double f0 = falloff_factor(l->falloff, l->range, 1e-6);
      const double fh = falloff_factor(l->falloff, l->range, h);
      for (int i = 0; i < 3; ++i) colour[i] = (f0 != 0.0 ? colour[i] / f0 : colour[i]) * fh;
    } else {
      double travel[3];
      // The context belongs to the caller, so its kind is changed only for this query and then put
      // back.
      const int kind = ctx->kind;
      ctx->kind = kRayClearQuery;
      ray_cast_illuminate(inst, pt, sa, ctx, l->item, position, travel, colour);
      ctx->kind = kind;
    }
  } else {
    int code = 0;
    double range = 0.0;
    const ExtraLightElement *e =
        extra_light_element(block_of(inst, group), light, &code, &range, nullptr, nullptr);
    if (!e) return;
    const double f = falloff_factor(code, range, h);
    for (int i = 0; i < 3; ++i) colour[i] = e->color[i] * f;
  }
  const double t = vec_dot(reference, dir);
  // A product above 1 is rounding and counts as exactly on the axis. The test for negative t is
  // what cuts off the rear hemisphere when the angle is 0, since cone_weight then returns 1 for
  // any cosine.
  const double w = t > 1.0 ? cone_weight(1.0, angle, sharpness)
                           : t < 0.0 ? 0.0 : cone_weight(t, angle, sharpness);
  for (int i = 0; i < 3; ++i) accumulator[i] += colour[i] * w;
}

// Counterpart of evaluate_light for lights on the side the reference points away from: the cone is
// tested with -t. Host lights of any type go through the illuminate call here, and the returned
// visibility scales the sum. The colour arrives with falloff for d, which is exchanged for that of
// d plus the extra distance; under code 3, an extra distance equal to d leaves a quarter.
void evaluate_light_from_behind(const ShadeCall &call, RayContext *ctx, const LightSample &ls,
                                const double position[3], const double reference[3],
                                double accumulator[3]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const int light = ls.light, group = ls.group;
  const double sharpness = ls.sharpness, angle = ls.angle, extra_distance = ls.extra_distance;
  double dir[3] = {0, 0, 1};
  const double d = light_direction(inst, light, group, position, dir);
  double colour[3] = {0, 0, 0};
  double v = 0.0;
  if (group < 0) {
    const SceneLightRecord *l = host_light(inst, light);
    if (!l) return;
    if (!shader_handler_services.item_info) {
      vec_set(dir, 0.57735, -0.57735, 0.57735);
      vec_set(colour, 1, 1, 1);
      v = 1.0;
    } else {
      double travel[3];
      v = ray_cast_illuminate(inst, pt, sa, ctx, l->item, position, travel, colour);
      const double f0 = falloff_factor(l->falloff, l->range, d);
      const double fh = falloff_factor(l->falloff, l->range, d + extra_distance);
      for (int i = 0; i < 3; ++i) colour[i] = (f0 != 0.0 ? colour[i] / f0 : colour[i]) * fh;
    }
  } else {
    const ExtraLightBlock *block = block_of(inst, group);
    int code = 0;
    double range = 0.0;
    if (!extra_light_element(block, light, &code, &range, nullptr, nullptr)) return;
    double travel[3];
    // The element's own travel direction is ignored: the cone weight uses dir, which points at the
    // light's centre and carries no fuzzy offset.
    v = evaluate_extra_element(pt, sa, ctx, {block, light}, position, colour, travel);
    const double f0 = falloff_factor(code, range, d);
    const double fh = falloff_factor(code, range, d + extra_distance);
    for (int i = 0; i < 3; ++i) colour[i] = (f0 != 0.0 ? colour[i] / f0 : colour[i]) * fh;
  }
  double t = vec_dot(reference, dir);
  t = t < -1.0 ? -1.0 : t > 1.0 ? 1.0 : t;
  const double w = -t >= 0.0 ? cone_weight(-t, angle, sharpness) : 0.0;
  for (int i = 0; i < 3; ++i) accumulator[i] += colour[i] * v * w;
}

// Returns 1 with the colour after occluders and falloff, or 0 when the element is absent, no
// scratch record is available or an opaque surface blocks it. Exhausting the hit limit returns 1
// with a black colour, so callers need both values. Once the light is resolved, dir ends up
// pointing from the light to the position.
double evaluate_extra_element(const ShadePoint *pt, LWShaderAccess *sa, RayContext *ctx,
                              ExtraElement ee, const double position[3], double colour[3],
                              double dir[3]) {
  const ExtraLightBlock *block = ee.block;
  const int element = ee.element;
  int code = 0, flags = 0;
  double range = 0.0;
  bool vertex = false;
  const ExtraLightElement *e = extra_light_element(block, element, &code, &range, &flags, &vertex);
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!e) return 0.0;
  double w[3];
  to_double(e->worldPosition, w);
  double to[3] = {w[0] - position[0], w[1] - position[1], w[2] - position[2]};
  const double m = vec_length(to);
  vec_copy(dir, to);
  vec_normalize(dir);
  LWShaderAccess *hit = scratch_record(sa);
  if (!hit) return 0.0;
  for (int i = 0; i < 3; ++i) colour[i] = e->color[i];
  // A fuzzy vertex light is a small disc seen from the point.
  if (vertex && block->vertexFuzzy > 0.0) {
    double X[3] = {1, 0, 0}, Y[3];
    vec_reject_normalize(X, dir);
    vec_cross(dir, X, Y);
    // phi turns around the axis and theta tilts away from it; a draw of 32767 tilts by half of
    // vertexFuzzy. The distance m was measured before this, so the falloff ignores the offset.
    const double phi = shader_rand() / 32767.0 * 2.0 * std::numbers::pi;
    const double theta = shader_rand() * block->vertexFuzzy / 32767.0 * 0.5;
    for (int i = 0; i < 3; ++i)
      dir[i] = std::cos(theta) * dir[i] +
               std::sin(theta) * (std::sin(phi) * X[i] + std::cos(phi) * Y[i]);
    vec_normalize(dir);
  }
  const uint32_t own = pt->shadow_options;
  // Without the block's shadow flag, or when the shaded object takes neither self nor received
  // shadows, the walk is skipped and the light arrives unshadowed.
  if ((flags & EXTRA_LIGHT_SHADOW) && (own & (HOST_OSHAD_SELF | HOST_OSHAD_RECEIVE)) &&
      sa->rayShade) {
    double origin[3];
    vec_copy(origin, position);
    const HostItemID light_item =
        reinterpret_cast<HostItemID>(static_cast<uintptr_t>(static_cast<uint32_t>(block->item)));
    for (int hits = 0;; ++hits) {
      if (hits >= kMaxShadowHits) {
        vec_set(colour, 0.0, 0.0, 0.0);
        break;
      }
      // Reset before every ray, because a surface that does not answer would otherwise inherit the
      // filter of the previous one.
      ctx->answered_colour_filter = 0.0;
      ray_cast_host_lock(pt);
      const double d = sa->rayShade(origin, dir, hit);
      ray_cast_host_unlock(pt);
      hit->colorFL = ctx->answered_colour_filter;
      // Measured from the lit position, as origin moves forward with each hit; surfaces at or
      // beyond the light cannot block it.
      if (d < 0.0 || vec_distance(hit->wPos, position) >= m) break;
      vec_copy(origin, hit->wPos);
      const bool self = hit->objID == sa->objID;
      const uint32_t theirs = object_shadow_options(hit->objID);
      // Passed without loss are the object itself when self shadows are off, others when it
      // receives none, surfaces that cast none, and the light's own object. The small step keeps
      // the next ray from meeting the same surface again.
      if ((self && !(own & HOST_OSHAD_SELF)) || (!self && !(own & HOST_OSHAD_RECEIVE)) ||
          !(theirs & HOST_OSHAD_CAST) || hit->objID == light_item) {
        for (int i = 0; i < 3; ++i) origin[i] += dir[i] * 1e-6;
        continue;
      }
      if (hit->transparency == 0.0) {
        vec_set(colour, 0.0, 0.0, 0.0);
        for (int i = 0; i < 3; ++i) dir[i] = -dir[i];
        scratch_record_release(hit);
        return 0.0;
      }
      // Each occluder multiplies in its transmission. Transparency 0.5 and colour 0.4 pass 0.2
      // with a filter of 1, but 0.5 with a filter of 0.
      for (int i = 0; i < 3; ++i)
        colour[i] *= hit->transparency * (1.0 - hit->colorFL * (1.0 - hit->color[i]));
      for (int i = 0; i < 3; ++i) origin[i] += dir[i] * 1e-6;
    }
  }
  const double f = falloff_factor(code, range, m);
  for (int i = 0; i < 3; ++i) {
    colour[i] *= f;
    dir[i] = -dir[i];
  }
  scratch_record_release(hit);
  return 1.0;
}

// Follows a ray until it meets the block's light object. Returns 1 when it gets there, 0 when an
// opaque surface stops it, and -1 when it misses, runs past its reach or uses up the hits. On the
// way colour holds the product of the transmissions; the emission is multiplied in at the end.
double object_light_visibility(const ShadeCall &call, RayContext *ctx,
                               const ExtraLightBlock *block, const ReachRay &ray,
                               double colour[3]) {
  const ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const double *origin = ray.origin, *direction = ray.direction;
  const double max_distance = ray.reach;
  LWShaderAccess *hit = scratch_record(sa);
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!hit || !sa->rayShade) {
    scratch_record_release(hit);
    return -1.0;
  }
  const uint32_t own = pt->shadow_options;
  vec_set(colour, 1.0, 1.0, 1.0);
  double o[3];
  vec_copy(o, origin);
  const HostItemID light_item =
      reinterpret_cast<HostItemID>(static_cast<uintptr_t>(static_cast<uint32_t>(block->item)));
  for (int hits = 0; hits < kMaxShadowHits; ++hits) {
    ctx->answered_colour_filter = 0.0;
    ray_cast_host_lock(pt);
    const double d = sa->rayShade(o, direction, hit);
    ray_cast_host_unlock(pt);
    const double travelled = vec_distance(hit->wPos, origin);
    // This comes before the light test, so a light object at or beyond the reach counts as missed.
    if (d < 0.0 || travelled >= max_distance) break;
    vec_copy(o, hit->wPos);
    if (hit->objID == light_item) {
      const double t = falloff_factor(block->objectFalloff, block->objectRange, travelled);
      // The absolute cosine lets either side of the surface emit. Cosine 0.5, luminosity 2,
      // intensity 1 and falloff 0.5 give k = 0.5.
      const double k = std::fabs(vec_dot(hit->wNorm, direction)) * hit->luminous *
                       block->objectIntensity * t;
      for (int i = 0; i < 3; ++i) colour[i] *= k * hit->color[i];
      scratch_record_release(hit);
      return 1.0;
    }
    if ((block->objectFlags & 4) && (own & (HOST_OSHAD_SELF | HOST_OSHAD_RECEIVE))) {
      const bool self = hit->objID == sa->objID;
      // Self hits depend on the shaded object's own option alone; the cast option is asked only of
      // other objects.
      const bool counts = self ? (own & HOST_OSHAD_SELF) != 0
                               : (own & HOST_OSHAD_RECEIVE) &&
                                     (object_shadow_options(hit->objID) & HOST_OSHAD_CAST);
      if (counts) {
        if (hit->transparency == 0.0) {
          vec_set(colour, 0.0, 0.0, 0.0);
          scratch_record_release(hit);
          return 0.0;
        }
        for (int i = 0; i < 3; ++i)
          colour[i] *= hit->transparency * (1.0 - ctx->answered_colour_filter * (1.0 - hit->color[i]));
      }
    }
    for (int i = 0; i < 3; ++i) o[i] += direction[i] * 1e-6;
  }
  // Clears the transmission gathered so far, so that a ray which never reached the light returns
  // black.
  vec_set(colour, 0.0, 0.0, 0.0);
  scratch_record_release(hit);
  return -1.0;
}
