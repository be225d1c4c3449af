// UV values at a point: each map is read at the polygon's vertices (a
// triangle's empty fourth vertex needs no value) and blended with the
// record's weights; the gradient probe asks a nested evaluate for the UVs
// at two points one step along the surface.
#include "shader/models/layer_uvs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/object_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/scratch_record.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_locks.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// Reads one map at the polygon's vertices. Triangles leave the fourth
// vertex empty; only the vertices that exist must have a value.
bool read_map(HostMeshInfo *mesh, const char *name, const LWShaderAccess *sa,
              float out[4][3]) {
  if (!name || !name[0] || !mesh->pntVLookup || !mesh->pntVSelect || !mesh->pntVGet)
    return false;
  void *vmap = mesh->pntVLookup(mesh, HOST_VMAP_TXUV, name);
  if (!vmap) return false;
  const int dim = mesh->pntVSelect(mesh, vmap);
  if (dim < 2) return false;
  int present = 0;
  for (int k = 0; k < 4; ++k) {
    out[k][0] = out[k][1] = out[k][2] = 0.0f;
    if (!sa->verts[k]) continue;
    float v[8] = {0};
    if (!mesh->pntVGet(mesh, sa->verts[k], v)) return false;
    out[k][0] = v[0];
    out[k][1] = v[1];
    ++present;
  }
  return present > 0;
}

}  // namespace

void read_layer_uvs_at(ShaderInstance *inst, RayContext *ctx, LWShaderAccess *sa,
                       bool with_positions) {
  const HostObjectInfo *oi = shader_handler_services.object_info;
  bool any = false;
  for (int l = 0; l < kLayerCount; ++l) any = any || ctx->layer_uv_names[l];
  any = any || ctx->normal_uv_name || (with_positions && inst->spare_setting);
  if (!any || !oi || !oi->meshInfo || !sa->objID) return;
  shader_lock(kLockVertexMaps);
  HostMeshInfo *mesh = oi->meshInfo(sa->objID, 0);
  if (mesh) {
    for (int l = 0; l < kLayerCount; ++l)
      ctx->layer_uv_found[l] = read_map(mesh, ctx->layer_uv_names[l], sa, ctx->layer_vertex_uvs[l]);
    ctx->normal_uv_found = read_map(mesh, ctx->normal_uv_name, sa, ctx->normal_vertex_uvs);
    if (with_positions && inst->spare_setting) {
      for (int k = 0; k < 4; ++k) {
        if (!sa->verts[k]) continue;
        if (mesh->pntBasePos) mesh->pntBasePos(mesh, sa->verts[k], ctx->vertex_positions[k]);
        if (mesh->pntOtherPos) mesh->pntOtherPos(mesh, sa->verts[k], ctx->vertex_positions[4 + k]);
      }
    }
    if (mesh->destroy) mesh->destroy(mesh);
  }
  shader_unlock(kLockVertexMaps);
}

void point_uv(const RayContext *ctx, int layer, const float weights[4], double uv[2]) {
  uv[0] = uv[1] = 0.0;
  for (int k = 0; k < 4; ++k) {
    uv[0] += static_cast<double>(weights[k]) * ctx->layer_vertex_uvs[layer][k][0];
    uv[1] += static_cast<double>(weights[k]) * ctx->layer_vertex_uvs[layer][k][1];
  }
}

void axis_from_angles(double H, double P, double out[3]) {
  out[0] = std::sin(H) * std::sin(P);
  out[1] = std::cos(P);
  out[2] = std::cos(H) * std::sin(P);
}

void uv_gradient_probe(const ShadeCall &call, int layer, const double T[3], const double N[3],
                       double s, double g[2]) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  g[0] = 0.0;
  g[1] = 1.0;
  RayContext *ctx = pt->own;
  if (!ctx->layer_uv_found[layer] || !sa->rayShade || !sa->rayTrace) return;
  LWShaderAccess *answer = scratch_record(sa);
  if (!answer) return;
  double t[3];
  vec_copy(t, T);
  vec_reject_normalize(t, N);
  double here[2];
  point_uv(ctx, layer, sa->weights, here);
  double sum[2] = {0, 0};
  int count = 0;
  // Probes land on the same surface a little to either side of the point
  // along the highlight's tangent; each answers the map's UV there.
  for (int side = 0; side < 2; ++side) {
    for (int rep = 0; rep < 2; ++rep) {
      const double scale = rep == 0 ? 1.0 : 10.0;
      double o[3], origin[3];
      for (int i = 0; i < 3; ++i) {
        o[i] = side == 0 ? -s * (N[i] + t[i]) * scale : (-s * N[i] + s * t[i]) * scale;
        origin[i] = sa->wPos[i] + o[i];
      }
      ctx->kind = kRayLight;  // answered as a UV request, never as a query
      ctx->uvRequest = kUvRequestValues;
      for (int l = 0; l < kLayerCount; ++l) ctx->answered_uv_found[l] = 0;
      ctx->hitRecord = answer;
      double colour[3];
      const int32_t tag = handoff_register(ctx, inst, pt->vertexless, origin, N, 1, sa);
      ray_cast_host_lock(pt);
      const double d = sa->rayTrace(origin, N, colour);
      ray_cast_host_unlock(pt);
      handoff_clear(tag);
      const bool answered = ctx->uvRequest > 0 && ctx->answered_uv_found[layer];
      ctx->uvRequest = 0;
      ctx->hitRecord = nullptr;
      if (d == -1.0 || !answered) continue;
      if (side == 0 && !(d < 2.0 * s)) continue;
      const double du = here[0] - ctx->answered_uvs[layer][0];
      const double dv = here[1] - ctx->answered_uvs[layer][1];
      sum[0] += side == 0 ? du : -du;
      sum[1] += side == 0 ? dv : -dv;
      ++count;
    }
  }
  scratch_record_release(answer);
  if (count > 0) {
    sum[0] /= count;
    sum[1] /= count;
  }
  auto safe = [](double delta) {
    if (std::fabs(delta) < 1e-6) return delta < 0.0 ? -1e-6 : 1e-6;
    return delta;
  };
  sum[0] /= safe(inst->layer_direction_u.value[layer][0]);
  sum[1] /= safe(inst->layer_direction_v.value[layer][0]);
  const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1]);
  // Nothing measured, or the probes cancelled each other: there is no
  // direction in UV space, and the answer is (0, 1) as whenever the probe
  // cannot measure.
  if (len == 0.0 || !std::isfinite(len)) return;
  g[0] = sum[0] / len;
  g[1] = sum[1] / len;
}
