// Undercoat and normal control. Both rest on one probe: a ray from 1e-4
// below the surface out through it, which reports whether it met the
// surface right there and the colour and map values the host gives it.
// UV differences are guarded against division by a vanishing delta.
#include "shader/models/undercoat_normal.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "host/shader_access.h"
#include "shader/core/scratch_record.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr double kPi = std::numbers::pi;

// One probe from 1e-4 below the surface out through it. Returns whether it
// hit the surface right there, with the colour the host reports for it.
bool probe(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, const char *normal_map,
           double colour[3], int *answered) {
  *answered = 0;
  if (!sa->rayShade || !sa->rayTrace) return false;
  LWShaderAccess *answer = scratch_record(sa);
  if (!answer) return false;
  RayContext *ctx = pt->own;
  double origin[3];
  // From here the surface lies 1e-4 along the ray. The final test accepts distances from 0 up to
  // 2e-4, which leaves room for rounding but rejects geometry farther out.
  for (int i = 0; i < 3; ++i) origin[i] = sa->wPos[i] - 1e-4 * sa->wNorm[i];
  // The request travels in the point's own context, so all of its fields must be set before the
  // trace.
  ctx->hitRecord = answer;
  ctx->kind = kRayLight;  // answered as a UV request, never as a query
  ctx->uvRequest = kUvRequestValues;
  // Clears flags left by an earlier probe, which could pass for answers to this one.
  for (int l = 0; l < kLayerCount; ++l) ctx->answered_uv_found[l] = 0;
  ctx->requested_normal_uv_name = normal_map;
  const int32_t tag = handoff_register(ctx, inst, pt->vertexless, origin, sa->wNorm, 0, sa);
  ray_cast_host_lock(pt);
  const double d = sa->rayTrace(origin, sa->wNorm, colour);
  ray_cast_host_unlock(pt);
  handoff_clear(tag);
  *answered = ctx->uvRequest > 0 ? ctx->uvRequest : 0;
  // uvRequest carries the answer back, so it is reset only after being read. hitRecord is cleared
  // before the record is released, leaving no pointer to it in the context.
  ctx->uvRequest = 0;
  ctx->hitRecord = nullptr;
  scratch_record_release(answer);
  return d != -1.0 && d >= 0.0 && d < 2e-4;
}

// Raises a divisor to at least 0.001 in size and keeps its sign: -0.0004 becomes -0.001, and 0
// becomes 0.001.
double safe_delta(double d) {
  if (std::fabs(d) < 0.001) return d < 0.0 ? -0.001 : 0.001;
  return d;
}

}  // namespace

// Finds the unit world directions in which only u (Tu) or only v (Tv) grows at the point. Ea and
// Eb are two directions across the quad, da and db the UV changes along them; a combination of the
// two cancels the unwanted coordinate. Reads normal_vertex_uvs, so the normal UVs must have been
// found.
void uv_tangents(const LWShaderAccess *sa, const RayContext *ctx, double Tu[3], double Tv[3]) {
  double p[4][3];
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) p[k][i] = sa->vertsWPos[k][i];
  double u[4], v[4];
  for (int k = 0; k < 4; ++k) {
    u[k] = ctx->normal_vertex_uvs[k][0];
    v[k] = ctx->normal_vertex_uvs[k][1];
  }
  double e01[3], e03[3], e12[3], e32[3];
  for (int i = 0; i < 3; ++i) {
    e01[i] = p[1][i] - p[0][i];
    e03[i] = p[3][i] - p[0][i];
    e12[i] = p[2][i] - p[1][i];
    e32[i] = p[2][i] - p[3][i];
  }
  const double w1 = sa->weights[1], w2 = sa->weights[2], w3 = sa->weights[3];
  // With bilinear weights, s runs from edge 0-3 to edge 1-2 and t from edge 0-1 to edge 3-2; four
  // weights of 0.25 give s = t = 0.5.
  const double s = w1 + w2, t = w2 + w3;
  double Ea[3], Eb[3], da[2], db[2];
  // On a collapsed edge the interpolated Ea would have almost no length. The two edges that meet
  // at that corner are used instead; the next branch does the same for the other pair.
  if ((vec_length(e03) < 1e-7 && s == 0.0) || (vec_length(e12) < 1e-7 && s == 1.0)) {
    vec_copy(Ea, e32);
    da[0] = u[2] - u[3];
    da[1] = v[2] - v[3];
    vec_copy(Eb, e01);
    db[0] = u[1] - u[0];
    db[1] = v[1] - v[0];
  } else if ((vec_length(e01) < 1e-7 && t == 0.0) || (vec_length(e32) < 1e-7 && t == 1.0)) {
    vec_copy(Ea, e12);
    da[0] = u[2] - u[1];
    da[1] = v[2] - v[1];
    vec_copy(Eb, e03);
    db[0] = u[3] - u[0];
    db[1] = v[3] - v[0];
  } else {
    for (int i = 0; i < 3; ++i) {
      Ea[i] = e12[i] * s + e03[i] * (1.0 - s);
      Eb[i] = e32[i] * t + e01[i] * (1.0 - t);
    }
    da[0] = (u[2] - u[1]) * s + (u[3] - u[0]) * (1.0 - s);
    da[1] = (v[2] - v[1]) * s + (v[3] - v[0]) * (1.0 - s);
    db[0] = (u[2] - u[3]) * t + (u[1] - u[0]) * (1.0 - t);
    db[1] = (v[2] - v[3]) * t + (v[1] - v[0]) * (1.0 - t);
  }
  // Tv: u constant.
  double tv_dv;
  // Dividing by the larger u change keeps r within -1 to 1, and r = 0 covers both being 0. With da
  // = (0.5, 0) and db = (0.25, 1), r = 0.5: the u change is 0.25 - 0.5 * 0.5 = 0 and tv_dv is 1.
  if (std::fabs(db[0]) < std::fabs(da[0])) {
    const double r = db[0] / da[0];
    for (int i = 0; i < 3; ++i) Tv[i] = Eb[i] - r * Ea[i];
    tv_dv = db[1] - r * da[1];
  } else {
    const double r = db[0] != 0.0 ? da[0] / db[0] : 0.0;
    for (int i = 0; i < 3; ++i) Tv[i] = Ea[i] - r * Eb[i];
    tv_dv = da[1] - r * db[1];
  }
  // The elimination leaves the sign open; flipping makes v grow along Tv.
  if (tv_dv < 0.0)
    for (int i = 0; i < 3; ++i) Tv[i] = -Tv[i];
  // Tu: v constant.
  double tu_du;
  if (std::fabs(db[1]) < std::fabs(da[1])) {
    const double r = db[1] / da[1];
    for (int i = 0; i < 3; ++i) Tu[i] = Eb[i] - r * Ea[i];
    tu_du = db[0] - r * da[0];
  } else {
    const double r = db[1] != 0.0 ? da[1] / db[1] : 0.0;
    for (int i = 0; i < 3; ++i) Tu[i] = Ea[i] - r * Eb[i];
    tu_du = da[0] - r * db[0];
  }
  if (tu_du < 0.0)
    for (int i = 0; i < 3; ++i) Tu[i] = -Tu[i];
  vec_normalize(Tu);
  vec_normalize(Tv);
}

void undercoat_and_normal(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                          double base[3]) {
  vec_copy(base, sa->color);
  RayContext *ctx = pt->own;
  const double mixing = inst->undercoat_mixing.value[0];
  double colour[3] = {0, 0, 0};
  // Without normal UVs the normal stays as it is, and the probe is worth its trace only for the
  // undercoat colour.
  if (!ctx->normal_uv_found) {
    if (mixing == 0.0) return;
    int answered = 0;
    if (probe(inst, pt, sa, nullptr, colour, &answered)) vec_copy(base, colour);
    return;
  }
  double uvP[2] = {0, 0};
  for (int k = 0; k < 4; ++k) {
    uvP[0] += static_cast<double>(sa->weights[k]) * ctx->normal_vertex_uvs[k][0];
    uvP[1] += static_cast<double>(sa->weights[k]) * ctx->normal_vertex_uvs[k][1];
  }
  double Tu[3], Tv[3];
  uv_tangents(sa, ctx, Tu, Tv);
  vec_reject_normalize(Tu, sa->wNorm);
  vec_reject_normalize(Tv, sa->wNorm);
  // Starting from the point's own UV means a failed or unanswered probe gives au = av = 0, so n is
  // 2N and normalizes back to the old direction.
  double uvH[2] = {uvP[0], uvP[1]};
  int answered = 0;
  if (probe(inst, pt, sa, inst->norm_uv_name, colour, &answered)) {
    if (mixing != 0.0) vec_copy(base, colour);
    if (answered & 2) {
      uvH[0] = ctx->answered_normal_uv[0];
      uvH[1] = ctx->answered_normal_uv[1];
    }
  }
  // A UV difference of 0.01 over a delta of 0.04 gives au = pi / 4. With av = 0 the sum is 1.707 N
  // + 0.707 Tu, a tilt of 22.5 degrees: half of au, because the v term still stands along N.
  const double au = (uvH[0] - uvP[0]) / safe_delta(inst->norm_u_delta.value[0]) * kPi;
  const double av = (uvH[1] - uvP[1]) / safe_delta(inst->norm_v_delta.value[0]) * kPi;
  double N[3], n[3];
  vec_copy(N, sa->wNorm);
  for (int i = 0; i < 3; ++i)
    n[i] = std::cos(au) * N[i] + std::sin(au) * Tu[i] + std::cos(av) * N[i] + std::sin(av) * Tv[i];
  vec_normalize(n);
  // The tilted normal replaces the record's own, so code that reads wNorm afterwards, such as
  // undercoat_blend, sees it.
  vec_copy(sa->wNorm, n);
}

// Mixes the undercoat in `base` with the surface colour by viewing angle. Expects `base` to be
// filled already; where it still equals sa->color the blend changes nothing.
void undercoat_blend(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, double base[3]) {
  const double m = inst->undercoat_mixing.value[0];
  if (m == 0.0) return;
  double c = -vec_dot(sa->wNorm, pt->view);
  // Rounding can push the cosine just past 1, where acos returns NaN.
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  const double phi = std::acos(c);
  const double MAX = inst->undercoat_max.value[0], MIN = inst->undercoat_min.value[0];
  double f;
  // phi is 0 face on and pi / 2 at grazing view. MIN 0.5, MAX 1.5 and phi 1.0 give f = 0.5, which
  // a mixing of 0.8 lowers to 0.4.
  if (MIN < MAX) {
    f = phi < MIN ? 0.0 : phi >= MAX ? 1.0 : (phi - MIN) / (MAX - MIN);
  } else {
    // Reversed limits make the undercoat fade towards grazing view: MIN 1.5, MAX 0.5 and phi 0.75
    // give 0.75. Equal limits make a hard step, as one of the first two tests then holds and the
    // division by 0 is not reached.
    f = phi <= MAX ? 1.0 : phi > MIN ? 0.0 : (phi - MIN) / (MAX - MIN);
  }
  f *= m;
  for (int i = 0; i < 3; ++i) base[i] = base[i] * f + sa->color[i] * (1.0 - f);
}
