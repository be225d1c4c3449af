// Sub-surface light ("inside diffuse"). From an inner point below the
// surface, walks run back to the surface along the directions of the
// "Inside diffuse type" pattern; each exit point is lit by the scene (with
// the exit surface's own settings), attenuated along its path through the
// solid, and the weighted average is the point's inside-diffuse light.
//
// Walk rays are recording rays: the nested evaluate of the exit point
// copies its whole shading record into the scratch record here and reports
// its side and surface kind in the hit code, without shading itself. The
// own context carries the exit's values while its lighting runs and is
// put back as the shading point left it when the engine is done.
#include "shader/engines/inside_diffuse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "host/shader_access.h"
#include "shader/engines/exit_point_lighting.h"
#include "shader/core/scratch_record.h"
#include "shader/core/shade_arena.h"
#include "shader/engines/light_eval.h"
#include "shader/core/sample_cache.h"
#include "shader/engines/sampling.h"
#include "shader/models/preview_shading.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/sample_ray.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr int kSideNoDefine = 3;
constexpr int kColorSolid = 1;
constexpr int kCodeOwnSingleSided = 16;

// The exit of a walk through the host's preview object: its passage is
// computed here, the out record describing the exit as a recording answer
// would.
double inside_preview_shade(const ShadePoint *pt, LWShaderAccess *out, const double origin[3],
                            const double direction[3], const LWShaderAccess *caller,
                            int double_sided) {
  double colour[3];
  return preview_object_shade({pt->preview_mode, pt->preview_size, double_sided}, out, origin,
                              direction, colour, caller);
}

// Path absorption with the exit record's medium: the carried colour loses
// T^(d / unit) per channel, T from the record's transparency (or its
// translucency for flag word 4) and colour, the colour filtered first on a
// solid (negative code). The medium's emission along d comes back in E.
// Returns the surface factor e.
double absorb_path(const LWShaderAccess *rec, int32_t code, const double filter[3], double unit,
                   double d, double carried[3], double E[3]) {
  const double e = code == 4 ? rec->translucency : rec->transparency;
  const double f = rec->colorFL;
  const double u = unit > 1e-12 ? unit : 1e-12;
  for (int c = 0; c < 3; ++c) {
    const double K = code < 0 ? rec->color[c] * filter[c] : rec->color[c];
    const double T = e * (1.0 - f * (1.0 - K));
    E[c] = rec->luminous != 0.0 ? rec->color[c] * rec->luminous * d / u * carried[c] : 0.0;
    carried[c] *= std::pow(T, d / u);
  }
  return e;
}

// Emission over d (unit a), then the carried colour x T^(d / b).
void absorb_with_emission(const LWShaderAccess *rec, double d, double a, double b,
                          const double T[3], double carried[3], double E[3]) {
  const double ua = a > 1e-12 ? a : 1e-12, ub = b > 1e-12 ? b : 1e-12;
  for (int c = 0; c < 3; ++c) {
    E[c] = rec->luminous != 0.0 ? rec->color[c] * rec->luminous * d / ua * carried[c] : 0.0;
    carried[c] *= std::pow(T[c], d / ub);
  }
}

// One engine run.
struct Run {
  ShaderInstance *inst;
  ShadePoint *pt;
  LWShaderAccess *sa;
  RayContext *own;
  const RayContext *parent;
  LWShaderAccess *scratch;
  RayContext point;     // the own context as the shading point left it
  bool preview;
  bool coarse;          // "Course fitting"
  double angle, softness;
  double D;
  double Z[3], X[3], Y[3];
  double inner[3];
  int rings;
  double T_entry[3];
  double sum[3];
  double wdef, gainSum, lastE;
  bool fallbackUsed;
};

bool is_triangle(const LWShaderAccess *sa, int idx[3]) {
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      if (sa->verts[a] == sa->verts[b]) {
        int n = 0;
        for (int k = 0; k < 4 && n < 3; ++k)
          if (k != b) idx[n++] = k;
        return true;
      }
  return false;
}

// Whether the ray from `s` along `v` passes through the shaded triangle.
bool crosses_own_triangle(const LWShaderAccess *sa, const double s[3], const double v[3]) {
  int idx[3];
  if (!is_triangle(sa, idx)) return false;
  double p[3][3];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) p[k][i] = sa->vertsWPos[idx[k]][i] - s[i];
  for (int k = 0; k < 3; ++k) {
    double n[3];
    vec_cross(p[k], p[(k + 1) % 3], n);
    if (vec_dot(n, v) < 0.0) return false;
  }
  return true;
}

// The thickness along `dir` from the shading position (kMissDistance on a
// miss).
double thickness(Run &r, const double dir[3]) {
  if (r.preview) {
    const double d = inside_preview_shade(r.pt, r.scratch, r.sa->wPos, dir, r.sa,
                                          r.inst->double_sided);
    return d < 0.0 ? kMissDistance : d;
  }
  return ray_cast_distance(r.pt, r.sa, r.sa->wPos, dir);
}

// The own context for a recording (or probe) ray.
void record_context(Run &r, int kind) {
  RayContext *c = r.own;
  const RayContext &p = r.point;
  c->kind = kind;
  c->depth = r.parent->depth + 1;
  c->weight = r.parent->weight;
  c->spread = r.parent->spread;
  c->side = p.point_side;
  if (r.inst->double_sided && r.inst->surface_side != kSideNoDefine) c->side = 1 - p.point_side;
  c->incidentIndex = p.incidentIndex;
  c->transmittedIndex = p.transmittedIndex;
  c->solidCode = p.solidCode;
  c->lightIndex = c->lightGroup = -1;
  c->hitCode = 0;
  c->hitInstance = r.inst;
  c->answered_distance = r.inst->standard_distance.value[0];
  c->answered_indices[0] = p.incidentIndex;
  c->answered_indices[1] = p.transmittedIndex;
  for (int i = 0; i < 3; ++i)
    c->answered_filter[i] = p.point_settings[kPsTranslucencyFilter + i];
  c->hitRecord = r.scratch;
}

// One registered host trace from `o` along `v`, stepping past a
// double-sided surface it starts on; the raw host distance.
double traced(Run &r, double o[3], const double v[3]) {
  if (!r.sa->rayTrace) return -1.0;
  double colour[3];
  return sample_ray_retry(r.own, o, v, [&](const double *from) {
    return sample_ray_trace_once({r.inst, r.pt, r.sa}, r.own, from, v, colour);
  });
}

// A recording ray; the distance (negative = no exit), the answer in the
// own context and the scratch record.
double record_ray(Run &r, const double start[3], const double v[3], bool final_segment) {
  record_context(r, final_segment ? kRayRecord2 : kRayRecord);
  if (r.preview) {
    const double d = inside_preview_shade(r.pt, r.scratch, start, v, r.sa, r.inst->double_sided);
    int code = r.inst->double_sided ? 5 : 1;
    if (r.inst->color_mode == kColorSolid) code = -code;
    r.own->hitCode = code;
    r.own->answered_distance = r.inst->standard_distance.value[0];
    r.own->hitInstance = r.inst;
    if (!r.inst->double_sided) vec_set(r.own->answered_filter, 0.0, 0.0, 0.0);
    r.own->kind = kRayLight;
    return d;
  }
  double o[3];
  vec_copy(o, start);
  return traced(r, o, v);
}

bool valid_hit(const Run &r, double d) { return d >= 0.0 && r.scratch->objID == r.sa->objID; }

// Probes toward the shaded polygon's corners, for a double-sided surface
// whose walk ray came back from somewhere else: a nested evaluate on this
// instance re-traces the walk ray and answers its distance.
double probe(Run &r, const double start[3], const double v[3], bool final_segment, int k) {
  record_context(r, final_segment ? kRayProbe2 : kRayProbe);
  vec_copy(r.own->probe_direction, v);
  r.own->probe_distance = -1.0;
  double q[3], dir[3];
  for (int i = 0; i < 3; ++i) {
    q[i] = r.sa->vertsWPos[k][i];
    q[i] += 0.01 * (q[i] - r.sa->wPos[i]);
    dir[i] = q[i] - start[i];
  }
  vec_normalize(dir);
  double o[3];
  vec_copy(o, start);
  traced(r, o, dir);
  return r.own->probe_distance;
}

// The segment with probes; `d` the answered distance.
double segment(Run &r, const double start[3], const double v[3], bool final_segment) {
  if (!r.preview && !final_segment && r.inst->double_sided && crosses_own_triangle(r.sa, start, v))
    return -1.0;
  double d = record_ray(r, start, v, final_segment);
  if (r.preview || !r.inst->double_sided) return d;
  for (int k = 0; k < 4 && !valid_hit(r, d); ++k) d = probe(r, start, v, final_segment, k);
  return d;
}

// The exit filter of a front-recorded exit.
void exit_filter(const Run &r, const double exit_pos[3], double L[3]) {
  const double *F = &r.point.point_settings[kPsTranslucencyFilter];
  const double f = r.sa->colorFL;
  double g[3];
  for (int i = 0; i < 3; ++i) g[i] = r.inner[i] - exit_pos[i];
  const double glen = vec_length(g);
  double gh[3];
  vec_copy(gh, g);
  vec_normalize(gh);
  double u = (vec_dot(r.sa->wNorm, gh) + 1.0) * 0.5;
  if (u < 0.0) u = 0.0;
  const double U = r.own->answered_distance > 1e-12 ? r.own->answered_distance : 1e-12;
  for (int c = 0; c < 3; ++c) {
    double filt = 1.0 - (1.0 - F[c]) * f;
    filt = 1.0 - (1.0 - filt) * u;
    L[c] *= r.own->hitCode < 0 ? std::pow(filt, glen / U) : filt;
  }
}

// The light of the exit point in the scratch record. `single` selects the
// lights-tracking form for one light; it then returns that light's weight.
double exit_lighting(Run &r, double w, const double T_path[3], ExitLight single,
                     const double walk[3], double target[3]) {
  const int single_group = single.group, single_element = single.element;
  const int single_particle = single.is_particle;
  LWShaderAccess *x = r.scratch;
  RayContext *own = r.own;
  vec_copy(own->baseColour, x->color);
  own->surface_values[kSvTransparency] = x->transparency;
  own->surface_values[kSvAddTransparency] = x->addTransparency;
  own->surface_values[kSvColorFL] = x->colorFL;
  own->surface_values[kSvLuminous] = x->luminous;
  own->surface_values[kSvDiffuse] = x->diffuse;
  own->surface_values[kSvTranslucency] = x->translucency;
  x->illuminate = r.sa->illuminate;
  x->rayTrace = r.sa->rayTrace;
  x->rayCast = r.sa->rayCast;
  x->rayShade = r.sa->rayShade;
  x->objID = r.sa->objID;
  ShaderInstance *xi = own->hitInstance ? own->hitInstance : r.inst;
  double L[3] = {0, 0, 0};
  uint32_t flags = 0;
  const ExitPoint exit{xi, x, r.pt, own, r.parent};
  const ExitReceives rx{r.inst->caustics_sss,          r.inst->radiosity_sss,
                        r.inst->receive_vertex_light,  r.inst->receive_particle_light,
                        r.preview,                     r.pt->preview_size};
  if (single_group >= -1) {
    flags |= light_exit_point_single(exit, rx, {single_group, single_element, single_particle},
                                     walk, L, &w);
  } else {
    flags |= light_exit_point(exit, rx, L);
    flags |= radiosity_exit_point(exit, rx, r.pt->view, L);
  }
  r.pt->component_flags |= flags;
  const ExitSide es = exit_side_decode(own->hitCode);
  for (int c = 0; c < 3; ++c) L[c] *= x->diffuse;
  if (es.side == 1) {
    for (int c = 0; c < 3; ++c) L[c] *= x->color[c];
  } else {
    const double f = x->colorFL;
    if (f != 1.0)
      for (int c = 0; c < 3; ++c) L[c] *= x->color[c] * (1.0 - f) + f;
    exit_filter(r, x->wPos, L);
  }
  for (int c = 0; c < 3; ++c) target[c] += L[c] * w * T_path[c];
  return w;
}

void fallback_exit(Run &r, const double v[3]) {
  std::memcpy(r.scratch, r.sa, sizeof *r.sa);
  for (int i = 0; i < 3; ++i) {
    r.scratch->wPos[i] = r.inner[i] + r.D * v[i];
    r.scratch->wNorm[i] = -v[i];
  }
  r.gainSum += 1.0;
  r.fallbackUsed = true;
}

// Attenuation of a final segment over `dist`; adds emission to `target`
// with weight w. Returns false when the sample is dropped.
void final_absorb(Run &r, double dist, double w, double T_path[3], double target[3]) {
  const ExitSide es = exit_side_decode(r.own->hitCode);
  double E[3];
  if (es.side == 0) {
    const double e = absorb_path(r.scratch, r.own->hitCode, r.own->answered_filter,
                                 r.own->answered_distance, dist, T_path, E);
    r.gainSum += e;
    for (int c = 0; c < 3; ++c) target[c] += w * E[c];
  } else {
    absorb_with_emission(r.scratch, dist, r.own->answered_distance, r.D, r.T_entry, T_path, E);
    r.gainSum += r.lastE;
    for (int c = 0; c < 3; ++c) target[c] += w * E[c];
    if (r.scratch->luminous != 0.0)
      for (int c = 0; c < 3; ++c)
        target[c] += w * r.scratch->luminous * r.scratch->color[c] * T_path[c];
  }
}

// One sample of the walk modes along v.
void walk_sample(Run &r, int ring, double v_in[3]) {
  double T_path[3], v[3];
  vec_copy(T_path, r.T_entry);
  vec_copy(v, v_in);
  double w = 1.0;
  if (!(r.softness >= 0.999 || r.angle == 0.0 || r.rings == 0))
    w = std::pow(std::cos(static_cast<double>(ring) / r.rings * std::numbers::pi / 2.0),
                 4.0 - 4.0 * r.softness);
  if (w < 0.0 || std::isnan(w)) w = 0.0;
  r.wdef += w - 1.0;
  const int segments = r.coarse && ring >= 1 ? ring : 1;
  double start[3], ref[3];
  vec_copy(start, r.inner);
  vec_copy(ref, r.sa->wPos);
  int nudges = 0;
  for (int seg = 0; seg < segments; ++seg) {
    const bool final_segment = seg == segments - 1;
    double d = -1.0;
    bool valid = false;
    for (int guard = 0; guard < kMaxRetries; ++guard) {
      d = segment(r, start, v, final_segment);
      valid = valid_hit(r, d);
      if (r.preview) break;
      if (valid && r.own->hitCode == kCodeOwnSingleSided) {
        if (!final_segment) {
          // Our own single-sided surface between two hops: step through.
          for (int i = 0; i < 3; ++i) start[i] += (d + 1e-6) * v[i];
          continue;
        }
        if (ring == 0) {
          // The inner point lies beyond our own surface: move it back.
          for (int i = 0; i < 3; ++i) r.inner[i] = start[i] + (d + 1e-6) * v[i];
          r.D -= d + 1e-6;
          vec_copy(start, r.inner);
          continue;
        }
      }
      if (valid || nudges >= 3) break;
      ++nudges;
      double t[3];
      const double vx = vec_dot(v, r.X);
      for (int i = 0; i < 3; ++i) t[i] = v[i] + 0.01 * (r.X[i] - vx * v[i]);
      vec_copy(v, t);
      vec_normalize(v);
    }
    if (r.preview && !valid) {
      r.gainSum += r.lastE;
      return;
    }
    if (!valid) {
      fallback_exit(r, v);
      break;
    }
    double hit[3];
    for (int i = 0; i < 3; ++i) hit[i] = start[i] + d * v[i];
    if (!final_segment) {
      double next[3];
      for (int i = 0; i < 3; ++i) next[i] = hit[i] + r.D * r.scratch->wNorm[i];
      const double s = vec_distance(next, start);
      const ExitSide es = exit_side_decode(r.own->hitCode);
      double E[3];
      if (es.side == 0)
        absorb_path(r.scratch, r.own->hitCode, r.own->answered_filter, r.own->answered_distance,
                    s, T_path, E);
      else
        absorb_with_emission(r.scratch, s, r.own->answered_distance, r.D, r.T_entry, T_path, E);
      for (int c = 0; c < 3; ++c) r.sum[c] += w * E[c];
      // The next hop leans from the surface it reached by half a ring step.
      double u[3];
      for (int i = 0; i < 3; ++i) u[i] = hit[i] - ref[i];
      vec_normalize(u);
      vec_reject(u, r.scratch->wNorm);
      vec_normalize(u);
      const double c = r.rings > 0 ? (r.angle / r.rings) / 2.0 : 0.0;
      for (int i = 0; i < 3; ++i) v[i] = std::sin(c) * u[i] - std::cos(c) * r.scratch->wNorm[i];
      vec_copy(ref, hit);
      vec_copy(start, next);
      continue;
    }
    if (r.own->hitCode == kCodeOwnSingleSided) return;  // dropped, weight kept
    if (ring >= 1) {
      final_absorb(r, d, w, T_path, r.sum);
    } else {
      double E[3];
      const double e = absorb_path(r.scratch, r.own->hitCode, r.own->answered_filter,
                                   r.own->answered_distance, d, r.T_entry, E);
      for (int c = 0; c < 3; ++c) {
        T_path[c] = r.T_entry[c] * r.T_entry[c];
        r.sum[c] += r.T_entry[c] * E[c];
      }
      r.gainSum += e;
      r.lastE = e;
    }
  }
  exit_lighting(r, w, T_path, {-2, 0, 0}, v, r.sum);
}

// The frame of the walk modes and their centre direction.
void walk_centre(Run &r) {
  const LWShaderAccess *sa = r.sa;
  for (int i = 0; i < 3; ++i) r.Z[i] = -sa->wNorm[i];
  const double k = r.angle > std::numbers::pi ? 1.001 - std::cos(r.angle / 2.0) : 1.001;
  const double h = thickness(r, r.Z);
  if (h < kMissDistance) {
    if (h >= k * r.D) {
      r.D /= 1.001;
    } else {
      // A thin part: tilt toward the unperturbed normal and measure again.
      const double v = h / k / r.D;
      for (int i = 0; i < 3; ++i) r.Z[i] = (v - 1.0) * sa->wNorm0[i] - v * sa->wNorm[i];
      vec_normalize(r.Z);
      const double h2 = thickness(r, r.Z);
      if (h2 < kMissDistance) r.D = h2 >= k * r.D ? r.D / 1.001 : h2 / k;
    }
  }
  vec_copy(r.X, r.pt->view);
  vec_reject(r.X, sa->wNorm);
  if (vec_dot(r.X, r.X) < 1e-24) {
    const double alt[3] = {std::fabs(sa->wNorm[0]) < 0.9 ? 1.0 : 0.0,
                           std::fabs(sa->wNorm[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    vec_copy(r.X, alt);
    vec_reject(r.X, sa->wNorm);
  }
  vec_normalize(r.X);
  vec_cross(r.Z, r.X, r.Y);
  const int pattern = r.inst->inside_type;
  if (pattern == 2 || pattern == 3) basis_rotate(r.X, r.Y, sample_frame_angle());
}

void walk_modes(Run &r, bool agc, double result[3]) {
  double counter = 0.0;
  for (int ring = 0; ring <= r.rings; ++ring) {
    double azimuth = 0.0, d[3];
    while (next_sample_direction(
        {r.Z, r.X, r.Y, r.inst->inside_type, r.rings, r.coarse ? 1 : 0, 6, r.angle}, ring, &counter,
        &azimuth, d)) {
      double v[3] = {-d[0], -d[1], -d[2]};
      walk_sample(r, ring, v);
    }
  }
  const double ws = counter + r.wdef;
  for (int c = 0; c < 3; ++c) result[c] = ws != 0.0 ? r.sum[c] / ws : r.sum[c];
  if (agc && r.gainSum != 0.0 && counter != 0.0) {
    const double m = r.gainSum / counter;
    for (int c = 0; c < 3; ++c) result[c] /= m * m;
  }
}

// --- Lights tracking ---------------------------------------------------

void tracking_centre(Run &r) {
  const LWShaderAccess *sa = r.sa;
  const double eta = r.point.transmittedIndex != 0.0
                         ? r.point.incidentIndex / r.point.transmittedIndex
                         : 1.0;
  const double *I = r.pt->view;
  const double cosi = -vec_dot(I, sa->wNorm);
  const double k = 1.0 - eta * eta * (1.0 - cosi * cosi);
  if (k < 0.0) {
    vec_copy(r.Z, I);
  } else {
    for (int i = 0; i < 3; ++i) r.Z[i] = eta * I[i] + (eta * cosi - std::sqrt(k)) * sa->wNorm[i];
    vec_normalize(r.Z);
  }
  const double h = thickness(r, r.Z);
  if (h < kMissDistance && h < 2.0 * r.D) r.D = h / 2.0;
}

// One light of the tracking modes; adds its result.
void track_light(Run &r, bool agc, int group, int element, int particle, double result[3]) {
  const int pattern = r.inst->inside_type;
  vec_set(r.T_entry, 1.0, 1.0, 1.0);
  double sum_l[3] = {0, 0, 0};
  r.wdef = r.gainSum = r.lastE = 0.0;
  double Z[3], X[3], Y[3];
  light_frame(r.inst, element, group, r.inner, r.sa->wNorm, {Z, X, Y});
  if (pattern == 2 || pattern == 3) basis_rotate(X, Y, sample_frame_angle());
  double counter = 0.0;
  for (int ring = -1; ring <= r.rings; ++ring) {
    double azimuth = 0.0, d[3];
    for (;;) {
      if (ring == -1) {
        if (azimuth != 0.0) break;
        azimuth = 1.0;
        for (int i = 0; i < 3; ++i) d[i] = -r.Z[i];
      } else if (!next_sample_direction({Z, X, Y, pattern, r.rings, 0, 6, r.angle}, ring, &counter,
                                        &azimuth, d)) {
        break;
      }
      double T_path[3];
      vec_copy(T_path, r.T_entry);
      double dist = -1.0;
      bool valid = false;
      if (ring == -1 && r.inst->double_sided && !r.preview) {
        // Back toward the shading point through our own surface.
        std::memcpy(r.scratch, r.sa, sizeof *r.sa);
        for (int i = 0; i < 3; ++i) {
          r.scratch->wNorm[i] = -r.sa->wNorm[i];
          r.scratch->gNorm[i] = -r.sa->gNorm[i];
          r.scratch->wNorm0[i] = -r.sa->wNorm0[i];
        }
        record_context(r, kRayRecord2);
        r.own->hitCode = r.inst->color_mode == kColorSolid ? -5 : 5;
        dist = r.D;
        valid = true;
      } else {
        int nudges = 0;
        double start[3];
        vec_copy(start, r.inner);
        for (int guard = 0; guard < kMaxRetries; ++guard) {
          dist = segment(r, start, d, true);
          valid = valid_hit(r, dist);
          if (r.preview) break;
          if (valid && r.own->hitCode == kCodeOwnSingleSided && ring == -1) {
            for (int i = 0; i < 3; ++i) r.inner[i] = start[i] + (dist + 1e-6) * d[i];
            r.D -= dist + 1e-6;
            vec_copy(start, r.inner);
            continue;
          }
          if (valid || ring == -1 || nudges >= 3) break;
          ++nudges;
          double t[3];
          const double vx = vec_dot(d, X);
          for (int i = 0; i < 3; ++i) t[i] = d[i] + 0.01 * (X[i] - vx * d[i]);
          vec_copy(d, t);
          vec_normalize(d);
        }
        if (!valid && ring >= 0 && !r.preview) {
          fallback_exit(r, d);
          dist = r.D;
          valid = true;
          vec_copy(T_path, r.T_entry);
          double w = 0.0;
          w = exit_lighting(r, 1.0, T_path, {group, element, particle}, d, sum_l);
          r.wdef += w - 1.0;
          continue;
        }
      }
      if (!valid) {
        if (r.preview && ring >= 0) r.gainSum += r.lastE;
        continue;
      }
      if (ring == -1) {
        if (r.own->hitCode != kCodeOwnSingleSided) {
          double E[3];
          r.lastE = absorb_path(r.scratch, r.own->hitCode, r.own->answered_filter,
                                r.own->answered_distance, dist, r.T_entry, E);
        }
        counter = 0.0;
        continue;
      }
      if (r.own->hitCode == kCodeOwnSingleSided) continue;
      // The luminous term of a back-recorded exit is weighed 1 here: the
      // light's own weight is known only after the exit lighting below.
      final_absorb(r, dist, 1.0, T_path, sum_l);
      const double w = exit_lighting(r, 1.0, T_path, {group, element, particle}, d, sum_l);
      r.wdef += w - 1.0;
    }
  }
  const double ws = counter + r.wdef;
  for (int c = 0; c < 3; ++c) {
    double v = ws != 0.0 ? sum_l[c] / ws : sum_l[c];
    if (agc && r.gainSum != 0.0 && counter != 0.0) v /= r.gainSum / counter;
    result[c] += v;
  }
}

void tracking_modes(Run &r, bool agc, double result[3]) {
  vec_set(result, 0.0, 0.0, 0.0);
  const ShaderInstance *inst = r.inst;
  for (int i = 0; i < inst->light_count; ++i)
    if ((inst->lights[i].flags & 2) == 0) track_light(r, agc, -1, i, 0, result);
  for (int g = 0; g < inst->extra_light_count; ++g) {
    const ExtraLightBlock *block = inst->extra_lights[g];
    if (!block) break;
    const int want = EXTRA_LIGHT_SSS | EXTRA_LIGHT_DIFFUSE;
    if (inst->receive_vertex_light && (block->vertexFlags & want) == want)
      for (int e = 0; e < block->vertexCount; ++e) track_light(r, agc, g, e, 0, result);
    if (inst->receive_particle_light && (block->particleFlags & want) == want)
      for (int e = 0; e < block->particleCount; ++e)
        track_light(r, agc, g, block->vertexCount + e, 1, result);
  }
}

}  // namespace

bool inside_diffuse(const ShadeCall &call, double depth) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;

  if (sa->diffuse == 0.0 || !(depth > 1e-6)) return false;
  Run *r = static_cast<Run *>(shade_arena_push_zeroed(sizeof(Run)));
  if (!r) return false;
  LWShaderAccess *scratch = scratch_record(sa);
  if (!scratch) {
    shade_arena_pop(r);
    return false;
  }
  r->inst = inst;
  r->pt = pt;
  r->sa = sa;
  r->own = pt->own;
  r->parent = pt->parent;
  r->scratch = scratch;
  std::memcpy(&r->point, pt->own, sizeof(RayContext));
  r->preview = pt->preview_mode != 0 || !sa->rayShade;
  const int mode = inst->collection_mode;
  const bool agc = (mode & 1) != 0;
  const int style = mode / 2;
  r->coarse = style == 1;
  r->angle = r->point.point_settings[kPsInsideAngle];
  r->softness = r->point.point_settings[kPsInsideSoftness];
  r->D = depth;
  vec_set(r->T_entry, 1.0, 1.0, 1.0);

  if (style == 2)
    tracking_centre(*r);
  else
    walk_centre(*r);
  for (int i = 0; i < 3; ++i) r->inner[i] = sa->wPos[i] + r->D * r->Z[i];

  r->rings = sample_ring_count(inst->inside_type, inst->inside_quality - r->parent->depth,
                               r->parent->spread);
  pt->last_rings = r->rings;
  const int table_flag = pt->has_parent ? 1 : 0;
  const SampleCacheTolerance tolerance{inst->sss_position_error, inst->sss_bearing_error};
  double result[3] = {0, 0, 0};
  if (!cache_lookup(inst->inside_cache, table_flag, r->rings, sa->wPos, r->Z, sa->spotSize, r->D,
                    tolerance, result)) {
    if (style == 2)
      tracking_modes(*r, agc, result);
    else
      walk_modes(*r, agc, result);
    if (!r->fallbackUsed)
      cache_insert(inst->inside_cache, table_flag, r->rings, sa->wPos, r->Z, r->D, result);
  }
  for (int c = 0; c < 3; ++c) pt->acc[kAccInsideDiffuse][c] += result[c];

  // The own context describes the shading point again.
  std::memcpy(pt->own, &r->point, sizeof(RayContext));
  scratch_record_release(scratch);
  shade_arena_pop(r);
  return true;
}
