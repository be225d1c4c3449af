// Nested answers. UVs of a point are the record's vertex UVs blended with
// its barycentric weights.
#include "shader/pipeline/nested_answers.h"

#include <cstring>

#include "host/shader_access.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/models/layer_uvs.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

void interpolate(const float vertex_uvs[4][3], const float weights[4], float out[2]) {
  out[0] = out[1] = 0.0f;
  for (int v = 0; v < 4; ++v) {
    out[0] += vertex_uvs[v][0] * weights[v];
    out[1] += vertex_uvs[v][1] * weights[v];
  }
}

}  // namespace

void nested_make_self_lit(LWShaderAccess *sa) {
  sa->luminous = 1.0;
  sa->mirror = sa->diffuse = sa->specular = 0.0;
  sa->transparency = sa->translucency = sa->addTransparency = 0.0;
}

void nested_answer_uv(ShaderInstance *, ShadePoint *, LWShaderAccess *sa, RayContext *parent) {
  ShaderInstance *caster = parent->instance;
  // The caster's maps are read at this polygon's vertices into a scratch
  // context, then interpolated at the point.
  RayContext scratch;
  // With no caster the zeroed found flags stay clear, so every layer is answered as not found.
  std::memset(&scratch, 0, sizeof scratch);
  if (caster) {
    for (int l = 0; l < kLayerCount; ++l)
      scratch.layer_uv_names[l] = caster->layer_direction_uv_name[l];
    scratch.normal_uv_name = parent->requested_normal_uv_name
                                 ? parent->requested_normal_uv_name
                                 : caster->norm_uv_name;
    read_layer_uvs_at(caster, &scratch, sa, false);
  }
  // Not-found flags are copied too, which clears any older answer; UVs are written only where the
  // flag is set.
  for (int l = 0; l < kLayerCount; ++l) {
    parent->answered_uv_found[l] = scratch.layer_uv_found[l];
    if (scratch.layer_uv_found[l])
      interpolate(scratch.layer_vertex_uvs[l], sa->weights, parent->answered_uvs[l]);
  }
  // The request field now carries the reply: 1 for the layers alone, 3 when the normal UV was
  // found as well.
  parent->uvRequest = 1;
  if (scratch.normal_uv_found) {
    interpolate(scratch.normal_vertex_uvs, sa->weights, parent->answered_normal_uv);
    parent->uvRequest |= 2;
  }
  nested_make_self_lit(sa);
}

void nested_answer_probe(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                         RayContext *parent) {
  if (parent->instance != inst) return;
  // The hand-off leads the traced ray's evaluate back to this same context, and the changed kind
  // then sends it to nested_answer_record.
  parent->kind = parent->kind == kRayProbe ? kRayRecord : kRayRecord2;
  double colour[3];
  const int32_t tag = handoff_register(parent, inst, pt->vertexless, parent->origin,
                                       parent->probe_direction, 0, sa);
  // Stays -1 when the host offers no rayTrace.
  double d = -1.0;
  if (sa->rayTrace) {
    ray_cast_host_lock(pt);
    d = sa->rayTrace(parent->origin, parent->probe_direction, colour);
    ray_cast_host_unlock(pt);
  }
  handoff_clear(tag);
  parent->probe_distance = d;
  // A trace that recorded nothing leaves the record kind in place, so it is reset here.
  parent->kind = kRayLight;
}

void nested_answer_record(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                          RayContext *parent) {
  if (parent->instance == inst && !inst->double_sided) {
    // 16 cannot be mistaken for a code built below, whose magnitude is at most 2 + 4 + 8 = 14.
    parent->hitCode = 16;
    return;
  }
  // The sides and indices must already be set by choose_sides, which answer_caster runs just
  // before this call.
  const RayContext *own = pt->own;
  parent->answered_indices[0] = own->incidentIndex;
  parent->answered_indices[1] = own->transmittedIndex;
  parent->hitInstance = inst;
  // For example, point_side 1 on a double-sided surface with color_mode 1 gives 2 + 4 = 6, stored
  // as -6.
  int code = own->point_side == 1 ? 2 : 1;
  if (own->point_side == 0 && own->solidCode == 2) {
    parent->answered_distance = inst->standard_distance.value[0];
    for (int c = 0; c < 3; ++c)
      parent->answered_filter[c] = own->point_settings[kPsTranslucencyFilter + c];
  }
  if (inst->double_sided) code += 4;
  if (inst->surface_side == 2) code += 8;
  if (inst->color_mode == 1) code = -code;
  parent->hitCode = code;
  parent->kind = kRayLight;
  // Copied before the point is made self-lit, which would otherwise overwrite the surface's
  // diffuse, specular and transparency in the caster's record.
  if (parent->hitRecord) std::memcpy(parent->hitRecord, sa, sizeof *sa);
  nested_make_self_lit(sa);
}
