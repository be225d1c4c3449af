// Six specular layers, each evaluated for every light direction reaching
// the point: a half-vector lobe and a mirror-direction lobe blended by
// "Model Cook<->Phong", an optional ring tilt of the normal, and beams
// (halation, fan or band) around an axis chosen by "Angle controler".
#include "shader/models/specular_layers.h"

#include <cmath>
#include <numbers>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/models/layer_uvs.h"
#include "shader/models/point_settings.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_locks.h"
#include "shader/core/vector_helpers.h"
#include "shader/settings/env_param_table.h"
#include "shader/core/shader_instance.h"
#include "shader/textures/gradient_inputs.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The layer settings' panel controls and the clamps of a textured value.
struct LayerRow {
  unsigned int control;
  double lo, hi;
};
enum LayerValue {
  kLvModel, kLvCurve, kLvRing, kLvDiffuseAmount, kLvAmountCurve, kLvBeamLength,
  kLvBeamRotation, kLvAxisH, kLvAxisP, kLvUDelta, kLvVDelta, kLvLightFilter,
  kLvHighlight, kLvGain, kLvGlossOffset, kLayerValueCount
};
constexpr LayerRow kLayerRows[kLayerValueCount] = {
    {0x801C, 0, 1},          {0x801D, 0, 1},      {0x801F, 0, kPi / 2},
    {0x8020, 0, 1},          {0x8021, -1, 1},     {0x8023, 0, 2},
    {0x8027, -10 * kPi, 10 * kPi}, {0x8025, -2 * kPi, 2 * kPi}, {0x8026, -2 * kPi, 2 * kPi},
    {0x8039, -1000, 1000},   {0x803A, -1000, 1000}, {0x802B, 0, 1},
    {0x802C, 0, 1},          {0x802D, 0, 1000},   {0x802E, -1, 1},
};

// The parameter rows of the layer settings, found once: the lookups run
// for every layer of every light at every point.
struct LayerRowDescs {
  const EnvParamDesc *desc[kLayerValueCount];
};

const LayerRowDescs &layer_rows() {
  static const LayerRowDescs rows = [] {
    LayerRowDescs r{};
    for (int i = 0; i < kLayerValueCount; ++i) r.desc[i] = env_param_find_control(kLayerRows[i].control);
    return r;
  }();
  return rows;
}

// The light being evaluated, as the layers' textures see it: its
// direction of travel, the normal, the half vector and the surface's base
// gloss, from which its texture record is made.
struct LayerLight {
  const double *L, *N, *half;
  double g0;
};

TextureLightRecord texture_light_record(const LayerLight &light);

// The point's value of one layer setting: textured ones are evaluated at
// the point (under lock 5), the others keep their frame value. Their sample
// carries the record of the light being evaluated, which the light and
// specular gradient inputs read; sample and record are made when the first
// textured setting needs them.
struct LayerSettings {
  ShaderInstance *inst;
  ShadePoint *pt;
  LWShaderAccess *sa;
  LayerLight light;
  TextureLightRecord record;
  LWMicropol mp;
  bool mp_ready;
};

void layer_value(LayerSettings &ls, int row, int layer, double out[3]) {
  ShaderInstance *inst = ls.inst;
  const EnvParamDesc *desc = layer_rows().desc[row];
  if (!desc) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double *v = env_param_value(inst, desc, layer);
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
  const int slot = env_param_texture_slot(desc, layer);
  if (slot < 0 || !inst->texture_active[slot]) return;
  HostVParmID handle = *env_param_handle(inst, desc, layer);
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  if (!handle || !vp || !vp->getVal) return;
  if (!ls.mp_ready) {
    micropol_from_record(inst, ls.pt, ls.sa, &ls.mp);
    ls.record = texture_light_record(ls.light);
    ls.mp.context = &ls.record;
    ls.mp_ready = true;
  }
  shader_lock(kLockTextures);
  vp->getVal(handle, ls.pt->frame_time, &ls.mp, out);
  shader_unlock(kLockTextures);
  for (int c = 0; c < 3; ++c)
    out[c] = out[c] < kLayerRows[row].lo ? kLayerRows[row].lo
                                         : out[c] > kLayerRows[row].hi ? kLayerRows[row].hi : out[c];
}

double scalar(LayerSettings &ls, int row, int layer) {
  double v[3];
  layer_value(ls, row, layer, v);
  return v[0];
}

// The angle of P around the axis, from Bv towards X (0 to 2 pi).
double beam_angle(const double Bv[3], const double X[3], const double P[3]) {
  const double b = vec_dot(Bv, P);
  double perp[3];
  for (int i = 0; i < 3; ++i) perp[i] = P[i] - b * Bv[i];
  double s = vec_length(perp);
  s = s > 1.0 ? 1.0 : s;
  double phi = std::asin(s);
  if (b < 0.0) phi = kPi - phi;
  if (vec_dot(X, P) < 0.0) phi = 2.0 * kPi - phi;
  return phi;
}

void object_axis(const LWShaderAccess *sa, double H, double P, double out[3]) {
  double a[3];
  axis_from_angles(H, P, a);
  for (int i = 0; i < 3; ++i)
    out[i] = a[0] * sa->oXfrm[i] + a[1] * sa->oXfrm[3 + i] + a[2] * sa->oXfrm[6 + i];
}

// Where the point lies around a layer's beam axis: the angle phi0 and the
// length of the projection that sets the beams' width (ell).
struct BeamPhase {
  double phi0, ell;
};

double clamp_ell(double ell) { return ell < 1e-6 ? 1e-6 : ell > 1.0 ? 1.0 : ell; }

// "Angle controler" UV: the direction of the layer's UV gradient at the
// point; without UVs the beams stand at angle 0.
BeamPhase uv_beam_phase(LayerSettings &ls, int i, const double half[3], const double Np[3]) {
  const LWShaderAccess *sa = ls.sa;
  BeamPhase bp{0.0, 1.0};
  if (!ls.pt->own->layer_uv_found[i]) return bp;
  double d02[3], d13[3];
  for (int c = 0; c < 3; ++c) {
    d02[c] = sa->vertsWPos[0][c] - sa->vertsWPos[2][c];
    d13[c] = sa->vertsWPos[1][c] - sa->vertsWPos[3][c];
  }
  const double s = 0.05 * (vec_length(d02) + vec_length(d13));
  double g[2];
  uv_gradient_probe({ls.inst, ls.pt, ls.sa}, i, half, Np, s, g);
  double P[3];
  vec_copy(P, half);
  vec_reject(P, Np);
  bp.ell = clamp_ell(vec_length(P));
  const double gx = g[0] < -1.0 ? -1.0 : g[0] > 1.0 ? 1.0 : g[0];
  bp.phi0 = std::acos(gx);
  if (g[1] < 0.0) bp.phi0 = 2.0 * kPi - bp.phi0;
  return bp;
}

// The other controllers: an axis frame (T0 the axis, Bv and X across it)
// and the point's direction P around it. 0: the half vector, oriented by
// the view; 1: the half vector, oriented by the object axis; 2 and 3: the
// normal, oriented by the object axis (3 turned further by the layer's UVs).
BeamPhase axis_beam_phase(LayerSettings &ls, int i, int ctrl, const double half[3],
                          const double Np[3], const double V[3]) {
  const LWShaderAccess *sa = ls.sa;
  double T0[3], Bv[3], X[3], P[3];
  if (ctrl == 0) {
    vec_copy(T0, half);
    vec_copy(Bv, V);
    vec_reject_normalize(Bv, T0);
    vec_cross(T0, Bv, X);
    vec_copy(P, Np);
    vec_reject(P, T0);
  } else if (ctrl == 1) {
    vec_copy(T0, half);
    object_axis(sa, scalar(ls, kLvAxisH, i), scalar(ls, kLvAxisP, i), X);
    vec_reject_normalize(X, T0);
    vec_cross(T0, X, Bv);
    vec_copy(P, Np);
    vec_reject(P, T0);
  } else {
    double H = scalar(ls, kLvAxisH, i), Pa = scalar(ls, kLvAxisP, i);
    if (ctrl == 3 && ls.pt->own->layer_uv_found[i]) {
      double uv[2];
      point_uv(ls.pt->own, i, sa->weights, uv);
      H -= 2.0 * kPi * (uv[0] - 0.25) * scalar(ls, kLvUDelta, i);
      Pa += kPi * (uv[1] - 0.5) * scalar(ls, kLvVDelta, i);
    }
    vec_copy(T0, Np);
    object_axis(sa, H, Pa, X);
    vec_reject_normalize(X, T0);
    vec_cross(T0, X, Bv);
    vec_copy(P, half);
    vec_reject(P, Np);
  }
  BeamPhase bp{};
  bp.ell = clamp_ell(vec_length(P));
  vec_normalize(P);
  bp.phi0 = beam_angle(Bv, X, P);
  return bp;
}

// The shape of one layer's lobes at the point: the model blend M, the beam
// length B, the specular mode, whether beams are drawn, the beam phase's
// sine beta and width ell, the curve kappa and the gloss g.
struct LobeShape {
  double M, B;
  int mode;
  bool beams;
  double beta, ell, kappa, g;
};

// The lobe shape: x from the squared sine s2, with or without beams.
double lobe_x(double s2, const LobeShape &s, bool curve_on_x0) {
  const double beta = s.beta, ell = s.ell, kappa = s.kappa, B = s.B;
  const int mode = s.mode;
  if (!s.beams || mode == 0) return kappa != 0.0 ? std::pow(s2, std::pow(9.0, kappa)) : s2;
  double x0 = beta * beta;
  if (mode == 2) x0 *= ell * ell;
  if (curve_on_x0 && kappa != 0.0) x0 = std::pow(x0, std::pow(9.0, kappa));
  return (1.0 - x0) * std::pow(s2, 4.0 * B * B + 0.1) + x0;
}

// Step 1: the ring tilts the normal towards the half vector's side.
void ring_normal(LayerSettings &ls, int i, const double N[3], const double half[3],
                 double Np[3]) {
  vec_copy(Np, N);
  const double r = scalar(ls, kLvRing, i);
  if (r == 0.0) return;
  double t[3];
  vec_copy(t, half);
  vec_reject_normalize(t, N);
  for (int c = 0; c < 3; ++c) Np[c] = std::cos(r) * N[c] + std::sin(r) * t[c];
  vec_normalize(Np);
}

// Steps 2 and 3: beams around the axis of the layer's "Angle controler"
// (halation widens the curve, fan and band set beta), then the curve and
// the gloss (g0 the surface's own).
void beams_and_gloss(LayerSettings &ls, int i, double g0, const double half[3],
                     const double Np[3], const double V[3], LobeShape &s) {
  const ShaderInstance *inst = ls.inst;
  const int n = inst->layer_beam_count[i];
  s.mode = inst->layer_specular_mode[i];
  s.beams = n != 0 && (s.B != 0.0 || s.mode != 0);
  double w = 0.0;
  s.beta = 0.0;
  s.ell = 1.0;
  if (s.beams) {
    int ctrl = inst->layer_angle_control[i];
    if (ctrl == 4 && ls.pt->preview_mode) ctrl = 3;
    const BeamPhase bp = ctrl == 4 ? uv_beam_phase(ls, i, half, Np)
                                   : axis_beam_phase(ls, i, ctrl, half, Np, V);
    s.ell = bp.ell;
    const double theta = n * (bp.phi0 + scalar(ls, kLvBeamRotation, i));
    if (s.mode == 0)
      w = (std::pow((std::cos(theta) + 1.0) / 2.0, (64.0 / n) * s.B) + 0.1) * s.B;
    else
      s.beta = std::sin(theta);
  }
  s.kappa = (scalar(ls, kLvCurve, i) - 0.5) + w;
  s.g = g0 * std::pow(2.0, 10.0 * scalar(ls, kLvGlossOffset, i));
}

// Steps 4 and 5: the half-vector lobe and the mirror-direction lobe,
// blended by M; their sum.
double lobes(const LobeShape &s, const double V[3], const double L[3], const double Np[3]) {
  double Lh = 0.0;
  if (s.M != 1.0) {
    double Hn[3] = {V[0] + L[0], V[1] + L[1], V[2] + L[2]};
    vec_normalize(Hn);
    double c = -vec_dot(Hn, Np);
    c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
    if (c >= 0.0) {
      const double x = lobe_x(1.0 - c * c, s, true);
      Lh = (1.0 - s.M) * std::pow(1.0 - x, 2.0 * s.g);
    }
  }
  double Lm = 0.0;
  const double vn = vec_dot(V, Np);
  if (s.M != 0.0 && vn < 0.0) {
    double R[3];
    for (int c = 0; c < 3; ++c) R[c] = V[c] - 2.0 * vn * Np[c];
    double c = -vec_dot(L, R);
    c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
    if (c >= 0.0) {
      const double x = lobe_x(1.0 - c * c, s, false);
      Lm = s.M * std::pow(1.0 - x, s.g);
    }
  }
  return Lh + Lm;
}

// The record of the light being evaluated that the layers' textures read:
// its direction of travel, the angle between the normal and the half vector
// (what the highlight is a function of) and the level of the surface's plain
// highlight there, cos^(4 g0) of that angle (0 past 90 deg).
TextureLightRecord texture_light_record(const LayerLight &light) {
  TextureLightRecord r{};
  r.tag = kTextureLightTag;
  vec_copy(r.direction, light.L);
  double c = vec_dot(light.N, light.half);
  if (!std::isfinite(c)) c = 0.0;  // viewer and light opposite: no half vector
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  r.specular_angle = std::acos(c);
  r.specular_level = c > 0.0 ? std::pow(c, 4.0 * light.g0) : 0.0;
  if (!std::isfinite(r.specular_level)) r.specular_level = 0.0;
  return r;
}

}  // namespace

double specular_layers(const ShadeCall &call, const SpecularLight &light, const double V[3],
                       const double base[3], double accumulator[3]) {
  const ShadePoint *pt = call.pt;
  const LWShaderAccess *sa = call.sa;
  const double *L = light.L, *colour = light.colour;
  const double k = light.k;
  if (sa->specular == 0.0) return 0.0;
  const double *N = sa->wNorm;
  const double g0 = pt->vertexless ? std::pow(2.0, 10.0 * sa->roughness) : 0.25 / sa->roughness;
  double half[3] = {-(V[0] + L[0]), -(V[1] + L[1]), -(V[2] + L[2])};
  vec_normalize(half);
  LayerSettings ls{call.inst, call.pt, call.sa, {L, N, half, g0}, {}, {}, false};
  double total = 0.0;

  for (int i = 0; i < kLayerCount; ++i) {
    const double G = scalar(ls, kLvGain, i);
    if (G == 0.0) continue;
    LobeShape shape{};
    shape.M = scalar(ls, kLvModel, i);
    shape.B = scalar(ls, kLvBeamLength, i);

    // 1. The ring tilts the normal towards the half vector's side.
    double Np[3];
    ring_normal(ls, i, N, half, Np);

    // 2-3. Beams around an axis; curve and gloss.
    beams_and_gloss(ls, i, g0, half, Np, V, shape);

    // 4-5. The two lobes.
    const double lobe_sum = lobes(shape, V, L, Np);

    // 6. How much the highlight follows the diffuse factor.
    const double curve = scalar(ls, kLvAmountCurve, i);
    const double kd = curve != 0.0 ? std::pow(k, std::pow(32.0, -curve)) : k;
    const double DA = scalar(ls, kLvDiffuseAmount, i);
    const double A = (kd * DA + 1.0 - DA) * lobe_sum * sa->specular;
    if (A == 0.0 || !std::isfinite(A)) continue;
    total += A;
    double filter[3];
    layer_value(ls, kLvLightFilter, i, filter);
    const double HA = scalar(ls, kLvHighlight, i);
    for (int c = 0; c < 3; ++c)
      accumulator[c] += (1.0 - (1.0 - base[c]) * sa->colorHL * HA) * colour[c] * A * filter[c] * G;
  }
  return total;
}
