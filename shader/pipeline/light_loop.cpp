// The loop over every light source the shader knows: the frame's host
// lights (group -1) and the vertex and particle elements of the
// extra-light blocks (groups 0 and up), each lit directly through the
// shader's diffuse model and the specular layers; and the object-light loop
// that samples the bounding boxes of extra-light objects as area lights.
//
// Both loops keep their results in the sample caches: the light loop's
// whole result in the caustics cache and the extra-light part in the first
// extra-light cache, the object lights in the second. With caustics, every
// light that takes part in them is sampled by the caustics engine instead
// of being lit once.
#include "shader/pipeline/light_loop.h"

#include <numbers>
#include <cmath>
#include <cstdlib>

#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_effect.h"
#include "shader/engines/caustics.h"
#include "shader/engines/light_eval.h"
#include "shader/core/sample_cache.h"
#include "shader/engines/sampling.h"
#include "shader/engines/volume_march.h"
#include "shader/models/diffuse_term.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/models/specular_layers.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// What a loop has added so far: the two accumulators it fills and the
// three per-pixel luminance sums (the caches' auxiliary triple).
struct LightSums {
  double diffuse[3], specular[3];
  double lum_diffuse, lum_specular, lum_seen;
};

// The diffuse and specular accumulators a cached light result belongs to.
struct AccPair {
  int diffuse, specular;
};
constexpr AccPair kDirectAccs{kAccDirectDiffuse, kAccDirectSpecular};
constexpr AccPair kObjectAccs{kAccObjectDiffuse, kAccObjectSpecular};

LightSums light_sums(const ShadePoint *pt, AccPair accs) {
  const int acc_diffuse = accs.diffuse, acc_specular = accs.specular;
  LightSums s{};
  for (int i = 0; i < 3; ++i) {
    s.diffuse[i] = pt->acc[acc_diffuse][i];
    s.specular[i] = pt->acc[acc_specular][i];
  }
  s.lum_diffuse = pt->lum_diffuse;
  s.lum_specular = pt->lum_specular;
  s.lum_seen = pt->lum_seen;
  return s;
}

// A cached result near the point, added to the accumulators.
bool add_cached_light(ColourPairCacheTable *table, int key, ShadePoint *pt,
                      const LWShaderAccess *sa, SampleCacheTolerance tolerance, AccPair accs) {
  const int acc_diffuse = accs.diffuse, acc_specular = accs.specular;
  double diffuse[3], specular[3];
  float lum[3];
  if (!cache_lookup(table, key, sa->wPos, sa->wNorm, sa->spotSize, tolerance, diffuse, specular,
                    lum))
    return false;
  for (int i = 0; i < 3; ++i) {
    pt->acc[acc_diffuse][i] += diffuse[i];
    pt->acc[acc_specular][i] += specular[i];
  }
  pt->lum_diffuse += lum[0];
  pt->lum_specular += lum[1];
  pt->lum_seen += lum[2];
  return true;
}

// Stores what was added since `from`.
void store_light(ColourPairCacheTable *table, int key, const ShadePoint *pt,
                 const LWShaderAccess *sa, const LightSums &from, AccPair accs) {
  if (!table) return;
  const LightSums now = light_sums(pt, accs);
  double diffuse[3], specular[3];
  for (int i = 0; i < 3; ++i) {
    diffuse[i] = now.diffuse[i] - from.diffuse[i];
    specular[i] = now.specular[i] - from.specular[i];
  }
  const float lum[3] = {static_cast<float>(now.lum_diffuse - from.lum_diffuse),
                        static_cast<float>(now.lum_specular - from.lum_specular),
                        static_cast<float>(now.lum_seen - from.lum_seen)};
  cache_insert(table, key, sa->wPos, sa->wNorm, diffuse, specular, lum);
}

// 6. Direct diffuse carries the base colour and the diffuse amount.
void direct_diffuse_finish(ShadePoint *pt, const LWShaderAccess *sa) {
  for (int i = 0; i < 3; ++i) pt->acc[kAccDirectDiffuse][i] *= pt->base_colour[i] * sa->diffuse;
  pt->lum_diffuse *= sa->diffuse;
}

bool lights_diffuse(const SceneLightRecord *l, int extra_flags) {
  return l ? (l->flags & 2) == 0 : (extra_flags & EXTRA_LIGHT_DIFFUSE) != 0;
}
bool lights_specular(const SceneLightRecord *l, int extra_flags) {
  return l ? (l->flags & 4) == 0 : (extra_flags & EXTRA_LIGHT_SPECULAR) != 0;
}

// The own context for a light query. A solid lit through its inside:
// the query travels within the solid.
void light_query_context(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa,
                         const double towards[3]) {
  RayContext *ctx = pt->own;
  ctx->kind = kRayLight;
  ctx->volumeFlag = 0;
  ctx->solidCode = 0;
  ctx->side = ctx->point_side;
  if (inst->color_mode == 1 && vec_dot(towards, sa->wNorm0) < 0.0 && ctx->point_side == 1) {
    ctx->solidCode = -1;
    if (inst->surface_side != 3) ctx->side = 0;
  }
}

// Direct lighting of one element (host light or extra-light element).
void direct_light(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, int light,
                  int group, double density) {
  RayContext *ctx = pt->own;
  const SceneLightRecord *hl = group < 0 ? &inst->lights[light] : nullptr;
  const ExtraLightBlock *block = group >= 0 ? inst->extra_lights[group] : nullptr;
  int eflags = 0;
  bool vertex = false;
  if (block) extra_light_element(block, light, nullptr, nullptr, &eflags, &vertex);

  double towards[3] = {0, 0, 1};
  light_direction(inst, light, group, sa->wPos, towards);
  light_query_context(inst, pt, sa, towards);
  const int solid_before = ctx->solidCode;

  double L[3] = {0, 0, 1}, colour[3] = {0, 0, 0};
  double lit = 0.0;
  if (hl) {
    if (shader_handler_services.item_info) {
      lit = ray_cast_illuminate(inst, pt, sa, ctx, hl->item, sa->wPos, L, colour);
    } else {
      vec_set(L, 0.57735, -0.57735, 0.57735);
      vec_set(colour, 1.0, 1.0, 1.0);
      lit = 1.0;
    }
  } else {
    const int32_t tag = handoff_register(ctx, inst, pt->vertexless, sa->wPos, nullptr, 1, sa);
    ray_cast_host_lock(pt);
    lit = evaluate_extra_element(pt, sa, ctx, {block, light}, sa->wPos, colour, L);
    ray_cast_host_unlock(pt);
    handoff_clear(tag);
    if (vertex)
      for (int i = 0; i < 3; ++i) colour[i] /= density;
  }
  const int solid_back = ctx->solidCode;
  ctx->solidCode = solid_before;
  if (!(lit > 0.0)) return;

  pt->lum_seen += luminance(colour);
  if (solid_back == 0) {
    if (pt->preview_mode && inst->double_sided && vec_dot(L, sa->wNorm0) > 0.0)
      filter_tint(colour, pt->base_colour, sa->colorFL, sa->transparency);
  } else {
    // Light that crossed a solid's interior is absorbed there, on the way
    // from where it entered to this point (back along its travel).
    const double toward[3] = {-L[0], -L[1], -L[2]};
    pt->component_flags |= volume_absorb_shadow(inst, pt, sa, toward, colour);
  }
  for (int i = 0; i < 3; ++i) colour[i] *= lit;

  double q[3];
  vec_copy(q, colour);
  const double k = diffuse_term(L, true, q, sa, ctx, inst);
  if (lights_diffuse(hl, eflags) && k != 0.0) {
    for (int i = 0; i < 3; ++i) pt->acc[kAccDirectDiffuse][i] += q[i];
    pt->lum_diffuse += luminance(colour) * k;
  }
  if (lights_specular(hl, eflags) && sa->specular != 0.0)
    pt->lum_specular += specular_layers({inst, pt, sa}, {L, colour, k}, pt->view,
                                        pt->base_colour, pt->acc[kAccDirectSpecular]);
}

// e. One element: lit once, or sampled for soft light and caustics.
void light_element(const ShadeCall &call, int rings, int light, int group, double density) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const SceneLightRecord *hl = group < 0 ? &inst->lights[light] : nullptr;
  int eflags = 0;
  bool vertex = false;
  if (!hl) extra_light_element(inst->extra_lights[group], light, nullptr, nullptr, &eflags, &vertex);
  if (rings == -1 || !light_takes_part_in_caustics(hl, eflags)) {
    direct_light(inst, pt, sa, light, group, density);
    return;
  }
  pt->component_flags |= kCfCausticsLight;
  ray_effect_begin(HOST_EFFECT_CAUSTICS);
  sample_light_caustics(call, light, group, rings, vertex ? 1.0 / density : 1.0);
  ray_effect_end(HOST_EFFECT_CAUSTICS);
}

}  // namespace

void light_loop(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  // 1. Caustic rings (n = -1: no caustics). The caches key on 2n + 5.
  const RayContext *parent = pt->parent;
  const int n = inst->caustics_quality == 0
                    ? -1
                    : sample_ring_count(inst->caustics_type,
                                        inst->caustics_quality - parent->depth - 1,
                                        parent->spread);
  pt->last_rings = n;
  const int key = 2 * n + 5;
  const bool unlit = sa->diffuse == 0.0 && sa->translucency == 0.0 && sa->specular == 0.0;
  ColourPairCacheTable *extra_cache = inst->extra_light_cache[0];
  const SampleCacheTolerance caustics_tolerance{inst->caustics_position_error,
                                                inst->caustics_bearing_error};
  const SampleCacheTolerance extra_tolerance{inst->extra_light_position_error,
                                             inst->extra_light_bearing_error};
  // The caches hold only what this loop adds.
  const LightSums start = light_sums(pt, kDirectAccs);

  // 2. The whole loop from a neighbour.
  if (add_cached_light(inst->caustics_cache, key, pt, sa, caustics_tolerance, kDirectAccs)) {
    direct_diffuse_finish(pt, sa);
    return;
  }
  LightSums after_host = start;
  bool extra_from_cache = false;
  // 3. Every group: host lights, then each extra-light block.
  for (int g = -1; g < inst->extra_light_count; ++g) {
    if (g < 0) {
      for (int i = 0; i < inst->light_count; ++i) {
        if (inst->lights[i].gain == 0.0 || unlit) continue;
        light_element(call, n, i, -1, 1.0);
      }
      // f. The extra-light cache keeps what the groups below add.
      if (extra_cache) after_host = light_sums(pt, kDirectAccs);
      continue;
    }
    // a. All extra-light groups from a neighbour. Asked once, before the
    // first group: the cached value covers every group.
    if (g == 0 && add_cached_light(extra_cache, key, pt, sa, extra_tolerance, kDirectAccs)) {
      extra_from_cache = true;
      break;
    }
    const ExtraLightBlock *block = inst->extra_lights[g];
    if (!block) break;
    double d = block->vertexDensity;
    if (d < 0.001) d = 0.001;
    const int first = inst->receive_vertex_light ? 0 : block->vertexCount;
    const int last = block->vertexCount + (inst->receive_particle_light ? block->particleCount : 0);
    for (int e = first; e < last; ++e) {
      // Any element of a thinned or fuzzy block marks direct light as noisy.
      if (d < 1.0 || block->vertexFuzzy != 0.0) pt->component_flags |= kCfExtraLightStochastic;
      // Thinning by density: each chosen vertex element is brighter by
      // 1 / d, so the expected light stays the same.
      if (e < block->vertexCount && !(shader_rand() / 32767.0 < d)) continue;
      if (unlit) continue;
      light_element(call, n, e, g, d);
    }
  }
  // 4. The whole result, for the neighbours.
  store_light(inst->caustics_cache, key, pt, sa, start, kDirectAccs);
  // 5. The extra-light part.
  if (!extra_from_cache)
    store_light(extra_cache, key, pt, sa, after_host, kDirectAccs);
  direct_diffuse_finish(pt, sa);
}

void object_light_loop(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  const RayContext *parent = pt->parent;
  RayContext *ctx = pt->own;
  // Keyed on the rings the evaluation computed last.
  const int key = 2 * pt->last_rings + 5;
  ColourPairCacheTable *cache = inst->extra_light_cache[1];
  const SampleCacheTolerance tolerance{inst->extra_light_position_error,
                                       inst->extra_light_bearing_error};
  const LightSums start = light_sums(pt, kObjectAccs);
  // A neighbour's result stands for every block. It is stored before the
  // diffuse amount and base colour are applied, so it takes them below
  // like a sampled one.
  const bool cached = add_cached_light(cache, key, pt, sa, tolerance, kObjectAccs);
  for (int g = 0; !cached && g < inst->extra_light_count; ++g) {
    const ExtraLightBlock *block = inst->extra_lights[g];
    if (!block) break;
    if (!(block->objectIntensity > 0.0) || !(block->objectFlags & 3) || block->objectQuality == 0)
      continue;
    pt->component_flags |= kCfObjectLights;
    const int pattern = block->objectSampling;
    const int rings = sample_ring_count(pattern, block->objectQuality - parent->depth - 1,
                                        parent->spread);
    // Frame towards the box; the cone covers its eight corners.
    double Z[3] = {block->boxCenter[0] - sa->wPos[0], block->boxCenter[1] - sa->wPos[1],
                   block->boxCenter[2] - sa->wPos[2]};
    vec_normalize(Z);
    double X[3], Y[3];
    vec_copy(X, sa->wNorm);
    vec_reject_normalize(X, Z);
    vec_cross(Z, X, Y);
    // The widest corner is the one of the smallest cosine: acos falls
    // monotonically, so one acos of that cosine is the cone.
    double reach = 0.0, min_c = 1.0;
    for (int corner = 0; corner < 8; ++corner) {
      const double *xs = (corner & 1) ? block->boxXMax : block->boxXMin;
      const double *ys = (corner & 2) ? block->boxYMax : block->boxYMin;
      const double *zs = (corner & 4) ? block->boxZMax : block->boxZMin;
      double to[3];
      for (int i = 0; i < 3; ++i) to[i] = block->boxCenter[i] + xs[i] + ys[i] + zs[i] - sa->wPos[i];
      const double len = vec_length(to);
      if (len > reach) reach = len;
      vec_normalize(to);
      double c = vec_dot(to, Z);
      c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
      if (c < min_c) min_c = c;
    }
    double cone = std::acos(min_c);
    if (cone >= std::numbers::pi) cone = 2.0 * std::numbers::pi;  // inside the box: the whole sphere
    if (pattern == 2 || pattern == 3) basis_rotate(X, Y, shader_rand() * 2.0 * std::numbers::pi / 32767.0);

    double dsum[3] = {0, 0, 0}, ssum[3] = {0, 0, 0};
    double lum_d = 0.0, lum_s = 0.0, lum_seen = 0.0;
    int count = 0;
    double counter = 0.0;
    for (int ring = 0; ring <= rings; ++ring) {
      double azimuth = 0.0, d[3];
      while (next_sample_direction({Z, X, Y, pattern, rings, 0, 6, cone}, ring, &counter, &azimuth,
                                   d)) {
        light_query_context(inst, pt, sa, d);
        const int solid_before = ctx->solidCode;
        double colour[3];
        const int32_t tag = handoff_register(ctx, inst, pt->vertexless, sa->wPos, nullptr, 1, sa);
        ray_cast_host_lock(pt);
        const double v =
            object_light_visibility(call, ctx, block, {sa->wPos, d, reach}, colour);
        ray_cast_host_unlock(pt);
        handoff_clear(tag);
        const int solid_back = ctx->solidCode;
        ctx->solidCode = solid_before;
        if (v < 0.0) continue;
        ++count;
        if (v == 0.0) continue;
        lum_seen += luminance(colour);
        if (solid_back != 0) pt->component_flags |= volume_absorb_shadow(inst, pt, sa, d, colour);
        double q[3];
        vec_copy(q, colour);
        const double k = diffuse_term(d, false, q, sa, ctx, inst);
        if ((block->objectFlags & 1) && k != 0.0) {
          for (int i = 0; i < 3; ++i) dsum[i] += q[i];
          lum_d += luminance(colour) * k;
        }
        if ((block->objectFlags & 2) && sa->specular != 0.0) {
          const double travel[3] = {-d[0], -d[1], -d[2]};
          lum_s += specular_layers(call, {travel, colour, k}, pt->view,
                                   pt->base_colour, ssum);
        }
      }
    }
    if (count > 0) {
      for (int i = 0; i < 3; ++i) {
        pt->acc[kAccObjectDiffuse][i] += dsum[i] / count;
        pt->acc[kAccObjectSpecular][i] += ssum[i] / count;
      }
      pt->lum_diffuse += lum_d / count * sa->diffuse;
      pt->lum_specular += lum_s / count;
      pt->lum_seen += lum_seen / count;
    }
  }
  if (!cached) store_light(cache, key, pt, sa, start, kObjectAccs);
  for (int i = 0; i < 3; ++i) pt->acc[kAccObjectDiffuse][i] *= sa->diffuse * pt->base_colour[i];
}
