// Exit-point lighting for the inside-diffuse walks. These are the surface
// light loop and the radiosity engine cut down to what a point deep in a
// translucent solid can use: only the diffuse model shades the light (no
// specular layers, no per-pixel sums), applied to the scratch record that a
// recording answer filled for the exit point.
//
// Cache keys here are even (2 x rings + 4) so that exit-point results never
// answer a surface light loop or radiosity run at the same position, whose
// keys are odd.
#include "shader/engines/exit_point_lighting.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/engines/caustics.h"
#include "shader/engines/light_eval.h"
#include "shader/engines/preview_environment.h"
#include "shader/core/sample_cache.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/models/diffuse_term.h"
#include "shader/models/preview_shading.h"
#include "shader/core/angular_weight.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// Values of interaction_mode that change the radiosity here: this one fixes the nominal sample
// total at 2500, and kInteractionNone makes every radiosity ray start far out along its own
// direction.
constexpr int kInteractionHigh = 1;
constexpr int kInteractionNone = 3;
constexpr int kPreviewLayout = 2;
constexpr int kSideNoDefine = 3;
constexpr double kFar = 1e16;

// The exit record's own medium for the rays of one operation; the own
// context points at it only while the operation runs.
VolumeRecord *exit_volume_begin(const ShaderInstance *inst, const ShadePoint *pt,
                                const LWShaderAccess *exit, RayContext *ctx,
                                VolumeRecord *record) {
  // The record belongs to the caller's stack frame, so the pointer returned here has to be put
  // back into ctx->volumeRecord on every way out of the caller. Otherwise the context would keep
  // pointing at a dead local.
  VolumeRecord *saved = ctx->volumeRecord;
  volume_setup(inst, pt, exit, record);
  ctx->volumeRecord = record;
  return saved;
}

// Bit value 2 shuts the light out of diffuse shading: flags of 1 pass, flags of 2 or 3 do not.
bool host_light_diffuse(const SceneLightRecord &l) { return (l.flags & 2) == 0; }

// One direct evaluation of a light at the exit; the shaded light in `out`.
// Returns whether the light arrived.
bool exit_direct(const ExitPoint &x, const ExitSide &es, ExitLight el, double density,
                 double out[3], double travel_out[3]) {
  ShaderInstance *exit_inst = x.inst;
  LWShaderAccess *exit = x.record;
  ShadePoint *pt = x.pt;
  RayContext *ctx = x.own;
  const int light = el.element, group = el.group;
  vec_set(out, 0.0, 0.0, 0.0);
  double towards[3] = {0, 0, 1};
  light_direction(exit_inst, light, group, exit->wPos, towards);
  // These fields are set before exit_solid_test because that test reads side and may overwrite
  // both side and solidCode. A value left from an earlier light would otherwise decide whether
  // this one counts as crossing the solid.
  ctx->kind = kRayLight;
  ctx->volumeFlag = 1;
  ctx->solidCode = 0;
  ctx->side = es.side;
  ctx->lightIndex = -1;
  ctx->lightGroup = -1;
  exit_solid_test(exit_inst, exit, es, ctx, towards);
  double origin[3];
  // The start is moved 1e-5 against the normal, to the inside, so that the shadow ray does not
  // meet the exit surface itself.
  for (int i = 0; i < 3; ++i) origin[i] = exit->wPos[i] - 1e-5 * exit->wNorm[i];
  double L[3] = {-towards[0], -towards[1], -towards[2]}, colour[3] = {0, 0, 0};
  double lit = 0.0;
  if (group < 0) {
    if (shader_handler_services.item_info) {
      lit = ray_cast_illuminate(exit_inst, pt, exit, ctx, exit_inst->lights[light].item, origin,
                                L, colour);
    } else {
      // Without the host's item service no light can be queried, so a white light of full strength
      // on a fixed diagonal stands in. Its direction is already unit length, since 3 x 0.57735^2
      // is about 1.
      vec_set(L, 0.57735, -0.57735, 0.57735);
      vec_set(colour, 1.0, 1.0, 1.0);
      lit = 1.0;
    }
  } else {
    const ExtraLightBlock *block = exit_inst->extra_lights[group];
    // The handoff entry has to exist while the element is evaluated and is cleared right after,
    // outside the host lock. Keep the order of register, lock, evaluate, unlock and clear, and add
    // no return between them.
    const int32_t tag = handoff_register(ctx, exit_inst, pt->vertexless, origin, nullptr, 1, exit);
    ray_cast_host_lock(pt);
    lit = evaluate_extra_element(pt, exit, ctx, {block, light}, origin, colour, L);
    ray_cast_host_unlock(pt);
    handoff_clear(tag);
    // An element kept with probability density stands for the ones dropped: at 0.25 about one in
    // four is evaluated and each counts four times. Callers pass 1 for particles, which are not
    // thinned.
    for (int i = 0; i < 3; ++i) colour[i] /= density;
  }
  // Stored before the test below, so the caller gets a direction even when no light arrives.
  vec_copy(travel_out, L);
  if (!(lit > 0.0)) return false;
  // Light that came through the solid is absorbed on its way in.
  if (ctx->solidCode != 0) {
    if (pt->preview_mode)
      absorb_shadow_ray_preview(exit_inst, pt, exit, {exit->wPos, towards, 0}, colour);
    else
      absorb_shadow_ray(exit_inst, pt, exit, {exit->wPos, towards, 0}, colour);
  }
  for (int i = 0; i < 3; ++i) colour[i] *= lit;
  // Light reaching the inside of a front-recorded exit arrives through the
  // surface: the diffuse model sees it from the other side.
  const bool travel = !(es.side == 0 && !es.flipped);
  diffuse_term(L, travel, colour, exit, ctx, exit_inst);
  vec_copy(out, colour);
  return true;
}

// One light at the exit: sampled for soft light and caustics when there
// are rings (-1: none) and the light takes part in them, else one direct
// evaluation. The shaded light in `out`, the direction of travel of its
// light in `travel`; returns the flags the sampling sets.
uint32_t exit_light(const ExitPoint &x, const ExitSide &es, int rings, ExitLight el,
                    double density, double out[3], double travel[3]) {
  ShaderInstance *exit_inst = x.inst;
  // Stays null for an extra-light element, which is how light_takes_part_in_caustics tells the two
  // kinds apart and knows to go by eflags instead.
  const SceneLightRecord *hl = el.group < 0 ? &exit_inst->lights[el.element] : nullptr;
  int eflags = 0;
  bool vertex = false;
  if (!hl)
    extra_light_element(exit_inst->extra_lights[el.group], el.element, nullptr, nullptr, &eflags,
                        &vertex);
  if (rings == -1 || !light_takes_part_in_caustics(hl, eflags)) {
    if (!exit_direct(x, es, el, density, out, travel)) vec_set(out, 0.0, 0.0, 0.0);
    return 0;
  }
  // The thinning factor is handed over as a scale here, whereas exit_direct divides by the density
  // itself. Each route applies it exactly once, so callers must not correct the result again.
  sample_exit_light_caustics({exit_inst, x.pt, x.record}, es, el.element, el.group, rings,
                             vertex ? 1.0 / density : 1.0, out, travel);
  return kCfCausticsLight;
}

// Rings for sampling a light at the exit, or -1 to light it once. Quality drops with the parent's
// depth: quality 4 under a parent of depth 1 asks sample_ring_count for 4 - 1 - 1 = 2.
int caustic_rings(const ShaderInstance *exit_inst, const RayContext *parent, int caustics_sss) {
  if (!caustics_sss || exit_inst->caustics_quality == 0) return -1;
  return sample_ring_count(exit_inst->caustics_type,
                           exit_inst->caustics_quality - parent->depth - 1, parent->spread);
}

// Nominal sample total, used only to decide whether radiosity is worth running; the real count
// comes from sample_total_count. Quality 4 gives 4 x 4 x 3 = 48, doubled to 96 for types 0 and 2,
// and the result is never below 1.
int radiosity_total(const ShaderInstance *inst) {
  if (inst->interaction_mode == kInteractionHigh) return 2500;
  int total = inst->radiosity_quality * inst->radiosity_quality * 3;
  if (inst->radiosity_type == 0 || inst->radiosity_type == 2) total *= 2;
  return total < 1 ? 1 : total;
}

// One side's pass of an exit's radiosity: what its samples share, and its
// sums. `s` is -1 for the pass inside, +1 outside; Z the side's normal.
struct ExitPass {
  // filter and Z are borrowed pointers, Z into a local of the loop body in radiosity_exit_point,
  // so a pass must not outlive the iteration that built it. pass holds weighted colour and
  // weight_sum the matching weights; only their quotient means anything.
  ExitPoint x;
  ExitSide es;
  int s;
  int rings, total;
  double angle, softness;
  bool preview, env_preview, env_only;
  double preview_size;
  const double *filter;
  const double *Z;
  double pass[3], weight_sum;
};

// One radiosity sample of an exit along d: the child ray from just off the
// exit on the pass's side, its colour filtered through the exit or
// absorbed across the solid, its angular weight, and the diffuse model.
void exit_radiosity_sample(ExitPass &p, const double d[3]) {
  ShaderInstance *exit_inst = p.x.inst;
  const ShaderInstance *xi = exit_inst;
  LWShaderAccess *exit = p.x.record;
  ShadePoint *pt = p.x.pt;
  RayContext *own = p.x.own;
  const RayContext *parent = p.x.parent;
  const ExitSide &es = p.es;
  const int s = p.s, rings = p.rings, total_r = p.total;
  const double angle = p.angle, softness = p.softness;
  const bool preview = p.preview, env_preview = p.env_preview, env_only = p.env_only;
  const double preview_size = p.preview_size;
  const double *filter = p.filter, *Z = p.Z;
  // Cosine to the side's normal, clamped against rounding. A direction at or below that horizon is
  // dropped without any weight, so it does not affect the average.
  double c = vec_dot(d, Z);
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  if (c <= 0.0) return;
  // wNorm and wNorm0 can differ, so a direction may be above one and behind the other. Such a
  // sample brings no light but still adds its cosine to the weights, which darkens the average
  // instead of leaving the missing part out.
  if (s * vec_dot(d, exit->wNorm0) <= 0.0) {
    p.weight_sum += c;
    return;
  }
  // The child's weight is its share of the parent's: weight 1, cosine 0.5 and 100 samples give 0.5
  // / 100 x 0.9 = 0.0045. Depth rises by two when there are rings and by one for a lone sample.
  sample_ray_child(own, parent, kRayRadiosity, parent->depth + (rings != 0 ? 1 : 0) + 1,
                   parent->weight * c / total_r * 0.9, total_r);
  own->incidentIndex = own->answered_indices[0];
  own->transmittedIndex = own->answered_indices[1];
  own->volumeFlag = 1;
  own->lightIndex = own->lightGroup = -1;
  // side and solidCode are set again for each sample because exit_solid_test may have changed them
  // for the previous direction.
  own->side = es.side;
  own->solidCode = 0;
  exit_solid_test(exit_inst, exit, es, own, d);
  double colour[3] = {0, 0, 0}, origin[3], hit_distance = -1.0;
  for (int i = 0; i < 3; ++i) origin[i] = exit->wPos[i] + s * 1e-6 * exit->wNorm[i];
  if (env_preview) {
    preview_environment(xi->preview_background, d, colour);
  } else if (exit->rayTrace) {
    // Z is the side's normal: the retry steps along it.
    hit_distance = sample_ray_retry(own, origin, Z, [&](const double *o) {
      double from[3];
      // With env_only the ray starts 1e16 along its own direction, beyond the scene's geometry, so
      // that it picks up the surroundings only.
      for (int i = 0; i < 3; ++i) from[i] = env_only ? o[i] + kFar * d[i] : o[i];
      return sample_ray_trace_once({exit_inst, pt, exit}, own, from, d, colour);
    });
  }
  // solidCode is still 0 when the sample did not cross the solid. In preview, light from the
  // wNorm0 side is then tinted by the exit: filter 0.5, colorFL 0.4 and transparency 0.5 leave (1
  // - 0.5 x 0.4) x 0.5 = 0.4 of it.
  if (own->solidCode == 0) {
    if (preview && vec_dot(d, exit->wNorm0) > 0.0)
      for (int i = 0; i < 3; ++i)
        colour[i] *= (1.0 - (1.0 - filter[i]) * exit->colorFL) * exit->transparency;
  } else {
    // A sample that crossed the solid is absorbed and scattered over
    // its length.
    const double len =
        preview ? preview_exit_distance(exit->wPos, preview_size, pt->preview_mode, d,
                                        nullptr, nullptr)
                : hit_distance;
    // A textured medium is marched along the sample's own ray from the exit.
    pt->component_flags |= absorb_and_scatter(
        exit_inst, pt, exit, {len, exit->color, filter, exit->color, 1, exit->wPos, d}, colour);
  }
  // A zero angle gives every sample the same weight.
  double w = 1.0;
  if (angle != 0.0) w = angular_weight(c, angle, softness);
  // The flag turns with the pass and with the side the exit was recorded from. For side 0, not
  // flipped, it is true inside and false outside; side 1 or a flipped exit swaps the two.
  // diffuse_term is handed wNorm0 rather than d, while the sample's own angle enters through w.
  const bool travel = (s < 0) != (es.side == 1 || es.flipped);
  diffuse_term(exit->wNorm0, travel, colour, exit, own, exit_inst);
  for (int i = 0; i < 3; ++i) p.pass[i] += w * colour[i];
  p.weight_sum += w;
}

}  // namespace

// Marks the context as crossing the solid when `towards` lies on the wNorm0 side of a solid exit,
// or on the opposite side for a single-sided exit with side 1; a grazing direction counts as
// crossing. The caller must have set side and cleared solidCode, since a failed test leaves both
// alone.
void exit_solid_test(const ShaderInstance *exit_inst, const LWShaderAccess *exit,
                     const ExitSide &es, RayContext *ctx, const double towards[3]) {
  if (!es.solid) return;
  const double x = vec_dot(exit->wNorm0, towards);
  const bool holds = (es.side == 1 && !exit_inst->double_sided) ? -x >= 0.0 : x >= 0.0;
  if (!holds) return;
  ctx->solidCode = -1;
  if (exit_inst->surface_side != kSideNoDefine && ctx->side == 1) ctx->side = 0;
}

// Bit value 2 of the magnitude is the side, 8 marks a solid and the sign means flipped. A code of
// -10 has magnitude 8 + 2 and so decodes to side 1, solid, flipped.
ExitSide exit_side_decode(int32_t hit_code) {
  const int32_t a = hit_code < 0 ? -hit_code : hit_code;
  return {(a & 2) ? 1 : 0, (a & 8) != 0, hit_code < 0};
}

// Bends the light's travel direction at the surface by Snell's law and compares it with the walk.
// The weight is 1 when the walk runs exactly against the bent ray and 0 when it runs along it. At
// right angles the half-angle cosine is 0.707, giving 0.25 at softness 0, 0.5 at softness 0.5 and
// 1 at softness 1.
double exit_tracking_weight(const double travel[3], const double n[3], double incident,
                            double transmitted, const double walk[3], double softness) {
  const double ln = vec_dot(travel, n);
  const double ratio = incident != 0.0 ? transmitted / incident : 1.0;
  double t[3];
  for (int i = 0; i < 3; ++i) t[i] = (travel[i] - ln * n[i]) * ratio;
  const double t2 = vec_dot(t, t);
  // The squared sine of the bent ray has reached 1: total internal reflection. With a ratio of
  // 1.5, a tangential part of 0.8 becomes 1.2, squared 1.44. The negative result tells this apart
  // from an ordinary weight of 0.
  if (t2 >= 1.0) return -1.0;
  const double s = std::sqrt(1.0 - t2);
  double R[3];
  for (int i = 0; i < 3; ++i) R[i] = t[i] + n[i] * s;
  vec_normalize(R);
  double c = vec_dot(R, walk);
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  const double b = std::cos(std::acos(-c) / 2.0);
  return b <= 0.0 ? 0.0 : std::pow(b, 4.0 - 4.0 * softness);
}

uint32_t light_exit_point(const ExitPoint &x, const ExitReceives &rx, double acc[3]) {
  ShaderInstance *exit_inst = x.inst;
  LWShaderAccess *exit = x.record;
  ShadePoint *pt = x.pt;
  RayContext *own = x.own;
  const int caustics_sss = rx.caustics_sss;
  const int receive_vertex = rx.receive_vertex, receive_particle = rx.receive_particle;
  if (exit->diffuse == 0.0 && exit->translucency == 0.0) return 0;
  // Decoded once, before rays are cast through the same context.
  const ExitSide es = exit_side_decode(own->hitCode);
  const int rings = caustic_rings(exit_inst, x.parent, caustics_sss);
  // Unsampled exits (rings -1) get key 2, a ring count of 0 gets 4 and 3 gets 10, so results of
  // different quality never answer each other.
  const int key = 2 * rings + 4;
  const SampleCacheTolerance tolerance{exit_inst->caustics_position_error,
                                       exit_inst->caustics_bearing_error};
  double cached[3], unused[3];
  float aux[3];
  // The stored colour already includes the extra lights, so a hit is added as it is. It returns
  // before the volume record is swapped in, which leaves nothing to restore.
  if (cache_lookup(exit_inst->caustics_cache, key, exit->wPos, exit->wNorm, exit->spotSize,
                   tolerance, cached, unused, aux)) {
    for (int i = 0; i < 3; ++i) acc[i] += cached[i];
    return 0;
  }
  VolumeRecord volume{};
  VolumeRecord *const outer_volume = exit_volume_begin(exit_inst, pt, exit, own, &volume);
  uint32_t flags = 0;
  double result[3] = {0, 0, 0}, q[3], travel[3];
  for (int i = 0; i < exit_inst->light_count; ++i) {
    const SceneLightRecord &l = exit_inst->lights[i];
    if (l.gain == 0.0 || !host_light_diffuse(l)) continue;
    flags |= exit_light(x, es, rings, {-1, i, 0}, 1.0, q, travel);
    for (int c = 0; c < 3; ++c) result[c] += q[c];
  }
  // The extra-light part from a neighbour stands for every group.
  const SampleCacheTolerance extra_tolerance{exit_inst->extra_light_position_error,
                                             exit_inst->extra_light_bearing_error};
  double extra[3] = {0, 0, 0};
  const bool extra_cached =
      exit_inst->extra_light_count > 0 &&
      cache_lookup(exit_inst->extra_light_cache[0], key, exit->wPos, exit->wNorm,
                   exit->spotSize, extra_tolerance, extra, unused, aux);
  for (int g = 0; !extra_cached && g < exit_inst->extra_light_count; ++g) {
    const ExtraLightBlock *block = exit_inst->extra_lights[g];
    // An empty slot ends the whole loop; groups after it are not looked at.
    if (!block) break;
    // The floor keeps the 1 / density factor at 1000 or less.
    double d = block->vertexDensity < 0.001 ? 0.001 : block->vertexDensity;
    // Vertices are numbered first, particles after them. With 8 vertices and 3 particles, vertices
    // alone cover 0 to 7, particles alone 8 to 10, and with neither received the range is empty.
    const int first = receive_vertex ? 0 : block->vertexCount;
    const int last = block->vertexCount + (receive_particle ? block->particleCount : 0);
    for (int e = first; e < last; ++e) {
      int eflags = 0;
      bool vertex = false;
      if (!extra_light_element(block, e, nullptr, nullptr, &eflags, &vertex)) continue;
      if (!(eflags & EXTRA_LIGHT_DIFFUSE) || !(eflags & EXTRA_LIGHT_SSS)) continue;
      if (vertex) {
        // Raised before the draw, so that the result is marked stochastic even if this element is
        // then dropped.
        if (d < 1.0 || block->vertexFuzzy != 0.0) flags |= kCfExtraLightStochastic;
        if (!(shader_rand() / 32767.0 < d)) continue;
      }
      flags |= exit_light(x, es, rings, {g, e, 0}, vertex ? d : 1.0, q, travel);
      for (int c = 0; c < 3; ++c) extra[c] += q[c];
    }
  }
  const double none[3] = {0, 0, 0};
  const float zero[3] = {0, 0, 0};
  // The extra-light sum is stored on its own before it joins the result, while caustics_cache gets
  // the complete sum. A later exit can thus reuse the extra part and still light the host lights
  // afresh.
  if (!extra_cached && exit_inst->extra_light_count > 0)
    cache_insert(exit_inst->extra_light_cache[0], key, exit->wPos, exit->wNorm, extra, none,
                 zero);
  for (int c = 0; c < 3; ++c) result[c] += extra[c];
  cache_insert(exit_inst->caustics_cache, key, exit->wPos, exit->wNorm, result, none, zero);
  for (int i = 0; i < 3; ++i) acc[i] += result[i];
  own->volumeRecord = outer_volume;
  return flags;
}

uint32_t radiosity_exit_point(const ExitPoint &x, const ExitReceives &rx,
                              const double reference[3], double acc[3]) {
  ShaderInstance *exit_inst = x.inst;
  LWShaderAccess *exit = x.record;
  ShadePoint *pt = x.pt;
  RayContext *own = x.own;
  const RayContext *parent = x.parent;
  const int radiosity_sss = rx.radiosity_sss, preview = rx.preview;
  const double preview_size = rx.preview_size;
  const ShaderInstance *xi = exit_inst;
  // 1. Run conditions.
  if (!radiosity_sss || xi->radiosity_addition.value[0] == 0.0 || exit->diffuse == 0.0) return 0;
  // Stops radiosity whose total contribution would be negligible: 96 nominal samples at a parent
  // weight of 0.001 make 0.096, below the limit of 0.1.
  if (radiosity_total(xi) * parent->weight < 0.1) return 0;
  const ExitSide es = exit_side_decode(own->hitCode);
  // 2. Rings and a neighbour's result.
  const int pattern = xi->radiosity_type;
  const int rings = sample_ring_count(pattern, xi->radiosity_quality - parent->depth,
                                      parent->spread);
  const int key = 2 * rings + 4;
  // Results at depth 0 and at deeper levels are looked up and stored under separate table flags.
  const int table_flag = own->depth >= 1 ? 1 : 0;
  const bool env_only = xi->interaction_mode == kInteractionNone;
  const SampleCacheTolerance tolerance{xi->radiosity_position_error, xi->radiosity_bearing_error};
  double result[3] = {0, 0, 0}, unused[3] = {0, 0, 0};
  if (cache_lookup(exit_inst->radiosity_cache, table_flag, key, exit->wPos, exit->wNorm,
                   exit->spotSize, tolerance, env_only, result, unused)) {
    for (int i = 0; i < 3; ++i) acc[i] += result[i];
    return kCfRadiosity;
  }
  VolumeRecord volume{};
  VolumeRecord *const outer_volume = exit_volume_begin(exit_inst, pt, exit, own, &volume);
  const int total_r = sample_total_count(rings, pattern);
  const double angle = xi->radiosity_angle.value[0];
  const double softness = xi->radiosity_softness.value[0];
  const bool env_preview = preview && (xi->preview_background != kPreviewLayout ||
                                       !shader_handler_services.item_info);
  const double *filter = &own->point_settings[kPsTranslucencyFilter];
  // 3. One pass inside, and one outside when the exit lets light through.
  for (int s = -1; s <= 1; s += 2) {
    // The outside pass needs translucency. Each pass is averaged by its own weights and then
    // added, so the second does not dilute the first.
    if (s == 1 && !(exit->translucency > 0.0)) break;
    double Z[3], X[3], Y[3];
    for (int i = 0; i < 3; ++i) Z[i] = s * exit->wNorm[i];
    vec_copy(X, reference);
    vec_reject(X, exit->wNorm);
    // The reference is parallel to the normal and leaves no tangent. The x axis is used instead,
    // or the y axis when the normal is nearly along x, so the substitute can never be parallel as
    // well.
    if (vec_dot(X, X) < 1e-24) {
      const double alt[3] = {std::fabs(Z[0]) < 0.9 ? 1.0 : 0.0, std::fabs(Z[0]) < 0.9 ? 0.0 : 1.0,
                             0.0};
      vec_copy(X, alt);
      vec_reject(X, exit->wNorm);
    }
    vec_normalize(X);
    vec_cross(exit->wNorm, X, Y);
    if (pattern == 2 || pattern == 3) basis_rotate(X, Y, sample_frame_angle());
    ExitPass p{.x = x,
               .es = es,
               .s = s,
               .rings = rings,
               .total = total_r,
               .angle = angle,
               .softness = softness,
               .preview = preview != 0,
               .env_preview = env_preview,
               .env_only = env_only,
               .preview_size = preview_size,
               .filter = filter,
               .Z = Z,
               .pass = {0, 0, 0},
               .weight_sum = 0.0};
    // Carries over between calls and rings, since next_sample_direction advances it; it starts
    // afresh only with a new pass.
    double counter = 0.0;
    for (int ring = 0; ring <= rings; ++ring) {
      double azimuth = 0.0, d[3];
      while (next_sample_direction({Z, X, Y, pattern, rings, 0, 1, angle}, ring, &counter, &azimuth,
                                   d)) {
        exit_radiosity_sample(p, d);
      }
    }
    // The weighted mean times the addition setting: four samples of weight 1 and colour 0.2 at an
    // addition of 0.5 add 0.8 x 0.5 / 4 = 0.1. A pass in which no sample counted adds nothing.
    if (p.weight_sum != 0.0)
      for (int i = 0; i < 3; ++i)
        result[i] += p.pass[i] * xi->radiosity_addition.value[0] / p.weight_sum;
  }
  // 4. Result and cache.
  for (int i = 0; i < 3; ++i) acc[i] += result[i];
  cache_insert(exit_inst->radiosity_cache, table_flag, key, exit->wPos, exit->wNorm, result,
               unused);
  own->volumeRecord = outer_volume;
  return kCfRadiosity;
}

// Lights the exit by one chosen light, with no cache involved. `weight` stays 0 when the light is
// rejected, is the tracking weight when the walk's direction matters and is 1 otherwise, even if
// the light turned out to be shadowed. `out` already includes it.
uint32_t light_exit_point_single(const ExitPoint &x, const ExitReceives &rx, ExitLight light,
                                 const double walk[3], double out[3], double *weight) {
  ShaderInstance *exit_inst = x.inst;
  LWShaderAccess *exit = x.record;
  ShadePoint *pt = x.pt;
  RayContext *own = x.own;
  const int group = light.group, element = light.element, is_particle = light.is_particle;
  *weight = 0.0;
  vec_set(out, 0.0, 0.0, 0.0);
  if (exit->diffuse == 0.0 && exit->translucency == 0.0) return 0;
  uint32_t flags = 0;
  double density = 1.0;
  if (group < 0) {
    if (element < 0 || element >= exit_inst->light_count) return 0;
    if (exit_inst->lights[element].gain == 0.0) return 0;
  } else {
    if (group >= exit_inst->extra_light_count || !exit_inst->extra_lights[group]) return 0;
    const ExtraLightBlock *block = exit_inst->extra_lights[group];
    if (!is_particle) {
      density = block->vertexDensity < 0.001 ? 0.001 : block->vertexDensity;
      // A dropped vertex still returns this flag, with black light and weight 0.
      flags |= kCfExtraLightStochastic;
      if (!(shader_rand() / 32767.0 < density)) return flags;
    }
  }
  const ExitSide es = exit_side_decode(own->hitCode);
  VolumeRecord volume{};
  VolumeRecord *const outer_volume = exit_volume_begin(exit_inst, pt, exit, own, &volume);
  // Sampled for soft light and caustics, or lit once; with sampling the
  // light travels along the reverse of the direction to its centre.
  double travel[3];
  // The particle field can be 0 here because exit_light asks the block itself whether the element
  // is a vertex.
  flags |= exit_light(x, es, caustic_rings(exit_inst, x.parent, rx.caustics_sss),
                      {group, element, 0}, density, out, travel);
  const double softness = own->point_settings[kPsInsideSoftness];
  const double angle = own->point_settings[kPsInsideAngle];
  // Near softness 1 the exponent 4 - 4 x softness is almost 0 and the weight almost 1, so the
  // directional test is skipped.
  if (softness < 0.999 && angle != 0.0 && es.side != 1) {
    double L[3];
    vec_copy(L, travel);
    const double w = exit_tracking_weight(L, exit->wNorm, own->answered_indices[0],
                                          own->answered_indices[1], walk, softness);
    if (w < 0.0) {
      vec_set(out, 0.0, 0.0, 0.0);
      *weight = 0.0;
      // This early return needs its own restore, as `volume` dies with the function.
      own->volumeRecord = outer_volume;
      return flags;
    }
    for (int i = 0; i < 3; ++i) out[i] *= w;
    *weight = w;
  } else {
    *weight = 1.0;
  }
  own->volumeRecord = outer_volume;
  return flags;
}
