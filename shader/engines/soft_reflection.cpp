// The sampling cone needs the shared sampling patterns; until they are in
// place every ray traces its centre direction only (rings = 0), which is the
// engine's own behaviour at quality 0.
#include "shader/engines/soft_reflection.h"

#include "host/item_info.h"
#include "host/shader_access.h"
#include "module/host_services.h"
#include "shader/engines/preview_environment.h"
#include "shader/pipeline/option_trace.h"
#include "shader/pipeline/ray_cast.h"
#include "shader/pipeline/ray_context.h"
#include "shader/pipeline/ray_handoff.h"
#include "shader/pipeline/shade_point.h"
#include "shader/pipeline/vector_helpers.h"
#include "shader/settings/shader_instance.h"

namespace {

constexpr int kMaxRetries = 64;

bool preview_backdrop(const ShaderInstance *inst, const ShadePoint *pt) {
  return !shader_handler_services.item_info ||
         (pt->preview_mode != 0 && inst->preview_background != 2);
}

// One sample ray through option_trace, registered around the host call
// when `registered`; steps past a surface the ray started on.
double trace_sample(ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                    RayContext *ctx, double origin[3], const double d[3], int options,
                    HostImageID image, int tracing_on, double seam, bool registered,
                    bool advance_before, double colour[3]) {
  double dist = -1.0;
  for (int attempt = 0;; ++attempt) {
    if (advance_before)
      for (int i = 0; i < 3; ++i) origin[i] += d[i] * 1e-6;
    ctx->retry = 0;
    const int32_t tag =
        registered ? handoff_register(ctx, inst, pt->vertexless, origin, d, 1, sa) : 0;
    ray_cast_host_lock(pt);
    dist = option_trace(options, origin, d, colour, sa, image, tracing_on, seam);
    ray_cast_host_unlock(pt);
    handoff_clear(tag);
    if (!advance_before)
      for (int i = 0; i < 3; ++i) origin[i] += d[i] * 1e-6;
    if (dist >= 0.0 && dist < 1e-6 && ctx->retry && attempt < kMaxRetries) continue;
    return dist;
  }
}

void child_context(const ShadePoint *pt, RayContext *ctx, int kind, double amount) {
  const RayContext *parent = pt->parent;
  ctx->kind = kind;
  ctx->depth = parent->depth;
  ctx->weight = parent->weight * amount;
  ctx->spread = parent->spread;
  ctx->retry = 0;
  ctx->lightIndex = -1;
  ctx->pathSharpness = ctx->pathCone = ctx->pathLength = 0.0;
}

}  // namespace

void soft_reflection(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                     const double centre[3], double amount, double out[3]) {
  RayContext *ctx = pt->own;
  const int point_side = ctx->point_side;
  const double point_ni = ctx->incidentIndex, point_nt = ctx->transmittedIndex;
  const int point_solid = ctx->solidCode;
  child_context(pt, ctx, kRaySoftReflection, amount);
  ctx->side = point_side;
  ctx->solidCode = 0;
  // A solid seen from outside: a reflected ray that dives below the
  // geometric surface travels inside it.
  if (inst->color_mode != 0 && point_side == 1 && vec_dot(sa->gNorm, centre) < 0.0) {
    ctx->solidCode = -1;
    if (inst->surface_side != 3) ctx->side = 0;
  }
  double colour[3] = {0, 0, 0};
  if (preview_backdrop(inst, pt)) {
    preview_environment(inst->preview_background, centre, colour);
  } else {
    double origin[3];
    vec_copy(origin, sa->wPos);
    const int tracing = (pt->render_options & 2u) != 0;
    trace_sample(inst, pt, sa, ctx, origin, centre, inst->reflection_options, inst->reflection_image,
                 tracing, inst->reflection_seam_angle, true, false, colour);
  }
  pt->component_flags |= static_cast<uint32_t>(ctx->componentFlags) << 10;
  for (int i = 0; i < 3; ++i)
    out[i] += (1.0 - (1.0 - pt->base_colour[i]) * sa->colorHL) * colour[i] * amount;
  // The own context describes the shading point again for later stages.
  ctx->side = point_side;
  ctx->incidentIndex = point_ni;
  ctx->transmittedIndex = point_nt;
  ctx->solidCode = point_solid;
}

void soft_refraction(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                     const double centre[3], double amount,
                     const double band_weight[3], double out[3]) {
  RayContext *ctx = pt->own;
  const int point_side = ctx->point_side;
  const double point_ni = ctx->incidentIndex, point_nt = ctx->transmittedIndex;
  const int point_solid = ctx->solidCode;
  child_context(pt, ctx, kRaySoftRefraction, amount);
  // The refracted ray enters the other medium.
  ctx->incidentIndex = point_nt;
  ctx->transmittedIndex = point_ni;
  ctx->side = inst->surface_side != 3 ? 1 - point_side : point_side;
  ctx->solidCode = point_solid;
  double colour[3] = {0, 0, 0};
  if (preview_backdrop(inst, pt)) {
    preview_environment(inst->preview_background, centre, colour);
  } else {
    double origin[3];
    for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] + centre[i] * 1e-5;
    const int tracing = (pt->render_options & 4u) != 0;
    trace_sample(inst, pt, sa, ctx, origin, centre, inst->refraction_options, inst->refraction_image,
                 tracing, inst->refraction_seam_angle, pt->preview_mode == 0, true, colour);
  }
  pt->component_flags |= static_cast<uint32_t>(ctx->componentFlags) << 20;
  for (int i = 0; i < 3; ++i) out[i] += band_weight[i] * colour[i] * amount;
  ctx->side = point_side;
  ctx->incidentIndex = point_ni;
  ctx->transmittedIndex = point_nt;
  ctx->solidCode = point_solid;
}
