/*
 * Answers rays inside the material preview by plain geometry instead of a host trace.
 * preview_recognise derives shape and size from one surface point, preview_exit_distance
 * intersects a ray with that shape, and preview_object_shade turns the exit point into a filled
 * shading record. Mode and shape share the same numbers, so a mode is passed on as the shape.
 */
#include "shader/models/preview_shading.h"

#include <cmath>

#include "host/shader_access.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"

void preview_recognise(ShadePoint *pt, const LWShaderAccess *sa) {
  const double *g = sa->gNorm, *p = sa->wPos;
  // On a cube face the coordinate along the normal is the half edge: normal (0, 0, 1) at (0.2,
  // -0.3, 0.5) gives size 0.5.
  if (g[0] == 0.0 && g[1] == 0.0) {
    pt->preview_mode = 2;
    pt->preview_size = std::fabs(p[2]);
  } else if (g[0] == 0.0 && g[2] == 0.0) {
    pt->preview_mode = 2;
    pt->preview_size = std::fabs(p[1]);
  } else if (g[1] == 0.0 && g[2] == 0.0) {
    pt->preview_mode = 2;
    pt->preview_size = std::fabs(p[0]);
  } else {
    pt->preview_mode = 1;
    pt->preview_size = vec_length(p);
  }
}

double preview_exit_distance(const double origin[3], double size, int shape,
                             const double direction[3], double hit[3],
                             double normal[3]) {
  double h[3], n[3];
  if (shape == 1) {
    // Work on the unit sphere: w is the origin's offset from the ray's
    // closest approach to the centre, scaled by |o| / size.
    const double len = vec_length(origin);
    if (!(size > 0.0)) return -1.0;
    double u[3] = {0.0, 0.0, 0.0};
    if (len > 0.0)
      for (int i = 0; i < 3; ++i) u[i] = origin[i] / len;
    const double k = len / size;
    const double ud = u[0] * direction[0] + u[1] * direction[1] + u[2] * direction[2];
    double w[3], w2 = 0.0;
    // w is perpendicular to a unit direction, so w2 is the squared miss distance in radii. Size 2,
    // origin (0, 1, 0), direction (1, 0, 0): w = (0, 0.5, 0), along = 0.866, exit at (1.732, 1,
    // 0).
    for (int i = 0; i < 3; ++i) {
      w[i] = (u[i] - ud * direction[i]) * k;
      w2 += w[i] * w[i];
    }
    // The negated test also turns a NaN into a miss; a ray that just touches the sphere (w2 = 1)
    // misses too.
    if (!(w2 < 1.0)) return -1.0;
    const double along = std::sqrt(1.0 - w2);
    for (int i = 0; i < 3; ++i) {
      n[i] = direction[i] * along + w[i];
      h[i] = n[i] * size;
    }
  } else if (shape == 2) {
    if (!(size > 0.0)) return -1.0;
    double p[3], t[3];
    for (int i = 0; i < 3; ++i) {
      p[i] = origin[i] / size;
      if (std::fabs(direction[i]) <= 1e-4)
        t[i] = 10000.0;
      else
        t[i] = ((direction[i] > 0.0 ? 1.0 : -1.0) - p[i]) / direction[i];
    }
    if (t[0] < 0.0 || t[1] < 0.0 || t[2] < 0.0) return -1.0;
    // The nearest plane ahead is the exit face. Size 2, origin (1, 0, 0), direction (0.6, 0.8, 0):
    // t is 0.833, 1.25 and the 10000 of a parallel axis, so the ray leaves through +x at (2,
    // 1.333, 0).
    int a = 0;
    if (t[1] < t[a]) a = 1;
    if (t[2] < t[a]) a = 2;
    for (int i = 0; i < 3; ++i) {
      n[i] = 0.0;
      h[i] = (p[i] + t[a] * direction[i]) * size;
    }
    n[a] = direction[a] > 0.0 ? 1.0 : -1.0;
  } else {
    return -1.0;
  }
  if (hit)
    for (int i = 0; i < 3; ++i) hit[i] = h[i];
  if (normal)
    for (int i = 0; i < 3; ++i) normal[i] = n[i];
  const double dv[3] = {h[0] - origin[0], h[1] - origin[1], h[2] - origin[2]};
  return vec_length(dv);
}

double preview_object_shade(const PreviewObject &object, LWShaderAccess *out,
                            const double origin[3], const double direction[3],
                            double colour[3], const LWShaderAccess *caller) {
  const int mode = object.mode, double_sided = object.double_sided;
  const double size = object.size;
  if (mode == 0) return -1.0;
  const double d =
      preview_exit_distance(origin, size, mode, direction, out->wPos, out->wNorm);
  if (double_sided) {
    out->diffuse = caller->diffuse;
    out->translucency = caller->translucency;
    out->transparency = caller->transparency;
    out->colorFL = caller->colorFL;
    out->difSharpness = caller->difSharpness;
    out->luminous = caller->luminous;
    for (int i = 0; i < 3; ++i) out->color[i] = caller->color[i];
  } else {
    // A single-sided preview surface is seen from inside as a clear white.
    out->diffuse = 1.0;
    out->translucency = 0.0;
    out->transparency = 0.8;
    out->colorFL = 0.0;
    out->difSharpness = 1.0;
    out->luminous = 0.0;
    for (int i = 0; i < 3; ++i) out->color[i] = 1.0;
  }
  // Filled on a miss as well; only the returned distance tells the two apart.
  for (int i = 0; i < 3; ++i) colour[i] = out->color[i];
  out->objID = caller->objID;
  out->spotSize = caller->spotSize;
  for (int i = 0; i < 3; ++i) {
    // The exit normal points outward. It is flipped first, so that both copies below face inward
    // too.
    out->wNorm[i] = -out->wNorm[i];
    out->wNorm0[i] = out->wNorm[i];
    out->gNorm[i] = out->wNorm[i];
  }
  return d;
}
