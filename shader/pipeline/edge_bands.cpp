// Edges and colour bands. The tables here are the weights of the colour
// bands: the RGB weight of each wavelength of the random-wavelength form,
// and for 1 to 6 bands the weight of each band (each channel of a row sums
// to 1, so white light split into bands adds back to white). Distances of
// reflected and refracted rays are clamped to the surface's limits.
#include "shader/pipeline/edge_bands.h"

#include <cmath>
#include <limits>

#include "host/shader_access.h"
#include "shader/engines/caustics.h"
#include "shader/core/ray_effect.h"
#include "shader/engines/soft_reflection.h"
#include "shader/engines/volume_march.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// RGB weight of each wavelength of the random-wavelength form.
constexpr double kChromaticTable[6][3] = {
    {3, 0, 0}, {2, 1.5, 0}, {0, 3, 0}, {0, 1.5, 2}, {0, 0, 3}, {1, 0, 1}};

// Weights of each band for 1 to 6 bands; each channel sums to 1 per row.
constexpr double kBandTable[6][6][3] = {
    {{1, 1, 1}},
    {{0.8, 0.5, 0.2}, {0.2, 0.5, 0.8}},
    {{0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}},
    {{0.6, 0.1, 0.1}, {0.3, 0.4, 0}, {0, 0.4, 0.3}, {0.1, 0.1, 0.6}},
    {{0.5, 0, 0.1}, {0.3, 0.3, 0}, {0.1, 0.4, 0.1}, {0, 0.3, 0.3}, {0.1, 0, 0.5}},
    {{0.4, 0, 0.1}, {0.4, 0.1, 0}, {0.1, 0.4, 0}, {0, 0.4, 0.1}, {0, 0.1, 0.4}, {0.1, 0, 0.4}},
};

// A distance at or beyond the maximum becomes the maximum, and a negative one becomes the maximum
// too, unless open surfaces are prohibited, when it shrinks to 1e-6. With a maximum of 10, 12
// gives 10, 0 gives 1e-6, and -1 gives 10 or 1e-6 by the flag. The floor of 1e-6 keeps the result
// above zero.
double clamp_distance(double d, double maximum, int prohibit_open) {
  if (d >= maximum) d = maximum;
  if (d < 0.0) d = prohibit_open ? 1e-6 : maximum;
  if (d < 1e-6) d = 1e-6;
  return d;
}

// The mirror direction of the view about the shading normal; the view
// itself at grazing incidence.
void mirror_direction(const ShadePoint *pt, const LWShaderAccess *sa, double D[3]) {
  if (pt->cosNV < 0.001) {
    vec_copy(D, pt->view);
    return;
  }
  const double vn = vec_dot(pt->view, sa->wNorm);
  for (int i = 0; i < 3; ++i) D[i] = pt->view[i] - 2.0 * vn * sa->wNorm[i];
}

// A distance inside a solid in units of "Standard distance". A unit of 0
// is the limit of ever shorter ones: any distance is then endlessly many
// units, so the medium absorbs all the light it does not let through in
// full, and it glows like its skin (one unit of luminosity) rather than
// without bound.
struct SolidSpan {
  double units;  // the exponent of the per-unit transmittance
  double glow;   // units of luminosity
};

SolidSpan solid_span(double d, double unit) {
  const double units = unit > 0.0 ? d / unit : std::numeric_limits<double>::infinity();
  if (!std::isfinite(units)) return {std::numeric_limits<double>::infinity(), 1.0};
  return {units, units};
}

// What a per-unit transmittance lets through over the span.
double span_transmittance(double tau, const SolidSpan &span) {
  if (std::isinf(span.units)) return tau >= 1.0 ? 1.0 : 0.0;
  return std::pow(tau, span.units);
}

}  // namespace

// Out-of-range arguments are brought back into the table instead of being refused: bands is
// clamped to 1..6 first, then a j outside that row falls back to band 0. So bands 9 with j 7 reads
// row 6, band 0.
void band_weight(int bands, int j, double out[3]) {
  if (bands < 1) bands = 1;
  if (bands > 6) bands = 6;
  if (j < 0 || j >= bands) j = 0;
  vec_copy(out, kBandTable[bands - 1][j]);
}

void edge_effect(LWShaderAccess *sa, const double *ps, double cosNV, double *er_out,
                 double *eo_out) {
  const double W = ps[kPsEdgeWidth];
  double e = 0.0;
  // The edge weight falls linearly from 1 at cosNV 0 to 0 at cosNV W: with W 0.5, a cosNV of 0.1
  // gives 0.8. A width of 0 fails the test, so the division is not reached.
  if (cosNV >= 0.0 && cosNV < W) e = 1.0 - cosNV / W;
  const double er = ps[kPsEdgeReflection] * e;
  const double eo = ps[kPsEdgeOpaque] * e;
  sa->mirror = sa->mirror * (1.0 - er) + er;
  // With both weights 0 this gives back the old transparency. A fully transparent surface ends at
  // 1 - eo, whatever er is. The result is not clamped and can fall below 0 when eo exceeds what
  // the surface let through.
  sa->transparency = (1.0 - eo) - (1.0 - sa->transparency) * (1.0 - er);
  if (er_out) *er_out = er;
  if (eo_out) *eo_out = eo;
}

void chromatic_shift(LWShaderAccess *sa, const double *ps) {
  const double ca = ps[kPsChromaticAberration];
  if (!(ca > 0.0) || sa->eta == 1.0) return;
  shader_rand();
  const double r = shader_rand() / 32767.0;
  // The factor 4.999 instead of 5 keeps i at 4 or below, so row i + 1 stays inside the six-row
  // table even when r is 1. An r of 0.5 gives d = 2.4995, a nearly even mix of rows 2 and 3.
  const double d = r * 4.999;
  const int i = static_cast<int>(std::trunc(d));
  const double f = d - i;
  // The same r drives the bend and the tint, so a ray's colour belongs to its index. The shift
  // moves eta away from 1 on either side: with ca 0.2 and r 0.5, 1.5 becomes 1.55 and 0.8 becomes
  // 0.78.
  sa->eta = (sa->eta - 1.0) * ca * r + sa->eta;
  for (int c = 0; c < 3; ++c)
    sa->color[c] *= kChromaticTable[i][c] * (1.0 - f) + kChromaticTable[i + 1][c] * f;
}

void reflect_refract_bands(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  const double *ps = pt->own->point_settings;
  const double ER = ps[kPsEdgeReflection], EO = ps[kPsEdgeOpaque], W = ps[kPsEdgeWidth];
  const double CA = ps[kPsChromaticAberration];
  const int bands = CA <= 0.0 ? 1 : shader_color_bands(inst->color_bands);
  const double ni = pt->own->incidentIndex, nt = pt->own->transmittedIndex;
  const double ratio0 = ni / nt;
  const double cosNV = pt->cosNV, sinNV = pt->sinNV;
  const RayContext *parent = pt->parent;
  const bool path_ray = ray_kind_is_path(pt->ray_kind);
  const bool reflect_traced = (pt->render_options & 2u) != 0;
  const bool refract_traced = (pt->render_options & 4u) != 0;

  for (int j = 0; j < bands; ++j) {
    // 1. The band's index ratio: its deviation from 1 grows with j.
    double r = ratio0;
    if (bands > 1) {
      const double k = j * CA / bands;
      if (ratio0 > 1.0)
        r = ratio0 + (ratio0 - 1.0) * k;
      else
        r = 1.0 / (1.0 / ratio0 + (1.0 / ratio0 - 1.0) * k);
    }
    // 2. Edge with refraction.
    const double t = r * sinNV;
    double er = 0.0, eo = 0.0;
    bool internal = false;
    if (t <= 1.0) {
      const double cosT = std::sqrt(1.0 - t * t);
      if (cosNV <= cosT && cosT != 0.0 && cosNV / cosT < W) {
        const double e = 1.0 - (cosNV / cosT) / W;
        er = ER * e;
        eo = EO * e;
      }
      if (cosNV > cosT && cosT / cosNV < W) {
        const double e = 1.0 - (cosT / cosNV) / W;
        er = ER * e;
        eo = (EO + (1.0 - EO) * e) * e;
      }
    } else if (sa->transparency != 0.0) {
      // Total internal reflection.
      if (sa->bounces >= pt->recursion_depth - 2) {
        vec_copy(pt->acc[kAccReflection], inst->trace_limit_color.value);
        er = 0.0;
        eo = 1.0;
      } else if (path_ray) {
        er = ER;
        eo = 1.0;
      } else {
        // Nothing leaves the material, so there is no edge to weigh the
        // reflection against the refraction: all the light the surface
        // lets through is turned back into the material by the refraction
        // stage, along the mirror direction and in the same medium.
        internal = true;
      }
    }
    const double RR = (1.0 - er) * sa->mirror + er;
    const double RT = 1.0 - eo;
    pt->band_reflect_weight = RR;
    pt->band_refract_weight = RT * sa->transparency;

    // 3. Reflection, first band only.
    if (j == 0 && parent->spread * parent->weight * RR >= 0.001 &&
        (reflect_traced || (inst->reflection_options >= 2 && !path_ray))) {
      double D[3];
      mirror_direction(pt, sa, D);
      if (path_ray) {
        // A caustic path goes on along the one mirror ray.
        double c[3];
        continue_caustic_path(call, D, RR, 0, c);
        for (int i = 0; i < 3; ++i)
          pt->acc[kAccReflection][i] += (1.0 - (1.0 - pt->base_colour[i]) * sa->colorHL) * c[i] * RR;
      } else {
        ray_effect_begin(HOST_EFFECT_REFLECTION);
        soft_reflection(call, D, RR, pt->acc[kAccReflection]);
        ray_effect_end(HOST_EFFECT_REFLECTION);
      }
    }

    // 4. Refraction, every band.
    if ((sa->transparency > 0.0 || sa->addTransparency > 0.0) &&
        parent->spread * parent->weight * RT >= 0.001 &&
        (refract_traced || (inst->refraction_options >= 2 && !path_ray))) {
      double Q[3], D[3];
      for (int i = 0; i < 3; ++i) Q[i] = r * pt->in_plane[i];
      const double q2 = vec_dot(Q, Q);
      if (internal) {
        mirror_direction(pt, sa, D);
      } else if (q2 < 1.0) {
        const double c = std::sqrt(1.0 - q2);
        for (int i = 0; i < 3; ++i) D[i] = Q[i] - c * sa->wNorm[i];
        vec_normalize(D);
      } else {
        vec_copy(D, pt->view);
      }
      double bw[3];
      band_weight(bands, j, bw);
      if (path_ray) {
        // A caustic path goes on along the one refracted ray.
        double c[3];
        continue_caustic_path(call, D, RT, 1, c);
        for (int i = 0; i < 3; ++i) pt->acc[kAccRefraction][i] += bw[i] * c[i] * RT;
      } else {
        ray_effect_begin(HOST_EFFECT_REFRACTION);
        soft_refraction(call, D, RT, bw, internal, pt->acc[kAccRefraction]);
        ray_effect_end(HOST_EFFECT_REFRACTION);
      }
    }
  }
}

void transmission_terms(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  const double T = sa->transparency, A = sa->addTransparency, F = sa->colorFL;
  const double L = sa->luminous;
  const double *B = pt->base_colour;
  const double *TF = &pt->own->point_settings[kPsTranslucencyFilter];
  double tau[3];
  for (int c = 0; c < 3; ++c) {
    const double x = (1.0 - (1.0 - TF[c] * B[c]) * F) * T;
    tau[c] = (1.0 - x) * A + x;
  }
  double *lum = pt->acc[kAccLuminosity];
  double *refr = pt->acc[kAccRefraction];
  const int solid = pt->own->solidCode;
  if (solid == 0) {
    for (int c = 0; c < 3; ++c) {
      lum[c] = B[c] * (1.0 - T) * L * pt->luminosity_factor;
      refr[c] *= tau[c];
    }
    return;
  }
  if (solid == -1) {
    vec_set(lum, 0.0, 0.0, 0.0);
    return;
  }
  // The ray reaches this surface from inside a solid: the light it carries
  // crossed the interior over the viewing distance.
  const double S = inst->standard_distance.value[0];
  const double M = inst->maximum_distance.value[0];
  double d = pt->preview_mode ? S : pt->view_distance;
  d = clamp_distance(d, M, inst->prohibit_open_surfaces);
  for (int c = 0; c < 3; ++c) {
    refr[c] += pt->acc[kAccDirectDiffuse][c] + pt->acc[kAccReflection][c] +
               pt->acc[kAccDirectSpecular][c];
    pt->acc[kAccDirectDiffuse][c] = pt->acc[kAccReflection][c] =
        pt->acc[kAccDirectSpecular][c] = 0.0;
  }
  const RayContext *parent = pt->parent;
  const bool one_medium = solid == 1 || pt->ray_kind == kRayLight || parent->solidCode != -1;
  if (one_medium) {
    const SolidSpan q = solid_span(d, S);
    // A textured medium is marched over the segment that ends here.
    if (volume_textures_active(inst)) {
      double emission[3];
      const uint32_t flags = volume_interior_pass(inst, pt, sa, d, refr, emission);
      if (flags) {
        pt->component_flags |= flags;
        for (int c = 0; c < 3; ++c) lum[c] = emission[c] * L * pt->luminosity_factor;
        return;
      }
    }
    for (int c = 0; c < 3; ++c) {
      lum[c] = B[c] * (1.0 - T) * q.glow * L * pt->luminosity_factor;
      refr[c] *= span_transmittance(tau[c], q);
    }
    return;
  }
  // Two media meet: combine them by geometric means.
  const double *pv = parent->surface_values;
  if (volume_textures_active(inst) ||
      (parent->instance && volume_textures_active(parent->instance))) {
    double emission[3];
    const uint32_t flags = volume_interior_pass_two(inst, pt, sa, d, refr, emission);
    if (flags) {
      pt->component_flags |= flags;
      for (int c = 0; c < 3; ++c) lum[c] = emission[c] * pt->luminosity_factor;
      return;
    }
  }
  const double Fc = std::sqrt(pv[kSvColorFL] * F);
  const double Ac = std::sqrt(pv[kSvAddTransparency] * A);
  const double Tc = std::sqrt(pv[kSvTransparency] * T);
  const double Sp = parent->instance ? parent->instance->standard_distance.value[0] : S;
  const double unit = std::sqrt(Sp * S);
  const SolidSpan q = solid_span(d, unit);
  const double *pTF = &parent->point_settings[kPsTranslucencyFilter];
  for (int c = 0; c < 3; ++c) {
    const double Bc = std::sqrt(parent->baseColour[c] * B[c]);
    const double TFc = std::sqrt(pTF[c] * TF[c]);
    const double x = (1.0 - (1.0 - TFc * Bc) * Fc) * Tc;
    const double tc = (1.0 - x) * Ac + x;
    lum[c] = parent->baseColour[c] * pv[kSvLuminous] * (1.0 - Tc) * q.glow * 0.5 +
             B[c] * L * (1.0 - Tc) * q.glow * 0.5 * pt->luminosity_factor;
    refr[c] *= span_transmittance(tc, q);
  }
}

void transmission_answer(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                         RayContext *parent) {
  const double *ps = pt->own->point_settings;
  double er = 0.0, eo = 0.0;
  // 1. The edge raises the mirror; transparency follows below.
  const double T0 = sa->transparency;
  edge_effect(sa, ps, pt->cosNV, &er, &eo);
  sa->transparency = T0;
  const int solid = pt->own->solidCode;
  if (solid != 2 || parent->kind == kRayTransmitted) {
    sa->transparency = (1.0 - eo) - (1.0 - sa->transparency) * (1.0 - er);
    if (solid == -1 && parent->kind != kRayTransmitted)
      sa->transparency = std::sqrt(sa->transparency < 0.0 ? 0.0 : sa->transparency);
    parent->kind = kRayTransmitted;
    parent->answered_colour_filter = sa->colorFL;
    return;
  }
  // 3. The query leaves a solid through this surface.
  const double M = inst->maximum_distance.value[0];
  const double S = inst->standard_distance.value[0];
  const double d = pt->view_distance < M ? pt->view_distance : M;
  sa->transparency = 1.0 - (1.0 - sa->transparency) * (1.0 - er);
  const double *TF = &ps[kPsTranslucencyFilter];
  // No undercoat runs for a query: the point's base colour is the host's.
  double B[3];
  vec_copy(B, sa->color);
  if (parent->solidCode == -1) {
    const double *pv = parent->surface_values;
    const double F = std::sqrt(pv[kSvColorFL] * sa->colorFL);
    const double A = std::sqrt(pv[kSvAddTransparency] * sa->addTransparency);
    const double T = std::sqrt(pv[kSvTransparency] * sa->transparency);
    const double *pTF = &parent->point_settings[kPsTranslucencyFilter];
    const double Sp = parent->instance ? parent->instance->standard_distance.value[0] : S;
    const double unit = std::sqrt(Sp * S);
    sa->colorFL = F;
    sa->addTransparency = A;
    double marched[3];
    if (volume_shadow_two(inst, pt, sa, parent, d, marched)) {
      for (int c = 0; c < 3; ++c) sa->color[c] = marched[c];
    } else {
      for (int c = 0; c < 3; ++c) {
        double v = std::sqrt(B[c] * parent->baseColour[c]) * std::sqrt(TF[c] * pTF[c]);
        v = (1.0 - (1.0 - v) * F) * T;
        v = (1.0 - v) * A + v;
        sa->color[c] = span_transmittance(v, solid_span(d, unit));
      }
    }
  } else {
    const double F = sa->colorFL, A = sa->addTransparency, T = sa->transparency;
    for (int c = 0; c < 3; ++c) sa->color[c] *= TF[c];
    // The medium's colour is the filtered colour.
    VolumeRecord v;
    volume_setup(inst, pt, sa, &v);
    if (inst->volumetric_shadow && (v.colorTexture || v.opacityTexture)) {
      // The medium is marched back from here toward the query's origin.
      const double back[3] = {-pt->view[0], -pt->view[1], -pt->view[2]};
      volume_set_ray(&v, sa->wPos, back);
      const double white[3] = {1.0, 1.0, 1.0};
      double t[3];
      march_shadow(&v, nullptr, sa,
                   {d < 1e-6 ? 1e-6 : d, S, inst->shadow_quality.value[0], pt->preview_mode != 0,
                    white},
                   t);
      for (int c = 0; c < 3; ++c) sa->color[c] = t[c];
    } else {
      for (int c = 0; c < 3; ++c) {
        double x = sa->color[c];
        x = (1.0 - (1.0 - x) * F) * T;
        x = (1.0 - x) * A + x;
        sa->color[c] = span_transmittance(x, solid_span(d, S));
      }
    }
  }
  sa->colorFL = 1.0;
  sa->transparency = 1.0 - eo;
  parent->kind = kRayTransmitted;
  parent->solidCode = 0;
  parent->answered_colour_filter = 1.0;
}
