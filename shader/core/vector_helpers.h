// Small vector and colour helpers shared by every shading stage.
//
// Vectors, points and colours are three doubles. Normalising a zero vector
// gives (0, 0, 1) rather than dividing by zero; colours are never clamped.
#pragma once

#include <cmath>

inline void vec_set(double v[3], double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

inline void vec_copy(double to[3], const double from[3]) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

inline double vec_dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void vec_cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

inline double vec_length(const double v[3]) { return std::sqrt(vec_dot(v, v)); }

inline void vec_normalize(double v[3]) {
  const double len = vec_length(v);
  if (len == 0.0 || !std::isfinite(len)) {
    vec_set(v, 0.0, 0.0, 1.0);
    return;
  }
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

inline void vec_sqrt_components(double v[3]) {
  for (int i = 0; i < 3; ++i) v[i] = v[i] < 0.0 ? 0.0 : std::sqrt(v[i]);
}

inline void vec_divide(double v[3], double s) {
  if (s == 0.0) return;
  v[0] /= s;
  v[1] /= s;
  v[2] /= s;
}

inline void vec_pow(double v[3], double p) {
  for (int i = 0; i < 3; ++i) v[i] = std::pow(v[i], p);
}

inline void vec_scale_by_pow(double a[3], const double b[3], double p) {
  for (int i = 0; i < 3; ++i) a[i] *= std::pow(b[i], p);
}

// v -= (v . n) n for a unit n; reports whether v pointed below n.
inline bool vec_reject(double v[3], const double n[3]) {
  const double d = vec_dot(v, n);
  v[0] -= d * n[0];
  v[1] -= d * n[1];
  v[2] -= d * n[2];
  return d < 0.0;
}

inline bool vec_reject_normalize(double v[3], const double n[3]) {
  const bool below = vec_reject(v, n);
  vec_normalize(v);
  return below;
}

// normalise((sin phi w + cos phi u) sin theta + cos theta a)
inline void vec_from_spherical(const double u[3], const double a[3],
                               const double w[3], double theta, double phi,
                               double out[3]) {
  const double st = std::sin(theta), ct = std::cos(theta);
  const double sp = std::sin(phi), cp = std::cos(phi);
  for (int i = 0; i < 3; ++i) out[i] = (sp * w[i] + cp * u[i]) * st + ct * a[i];
  vec_normalize(out);
}

inline double vec_distance(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return vec_length(d);
}

// c[i] = (1 - (1 - f[i]) k) c[i] s
inline void filter_tint(double c[3], const double f[3], double k, double s) {
  for (int i = 0; i < 3; ++i) c[i] = (1.0 - (1.0 - f[i]) * k) * c[i] * s;
}

// out[i] = (1 - (1 - f[i]) k) s
inline void filter_tint_to(double out[3], const double f[3], double k, double s) {
  for (int i = 0; i < 3; ++i) out[i] = (1.0 - (1.0 - f[i]) * k) * s;
}

// Rotates the pair (a, b) by t in their plane, each result normalised.
inline void basis_rotate(double a[3], double b[3], double t) {
  const double c = std::cos(t), s = std::sin(t);
  double na[3], nb[3];
  for (int i = 0; i < 3; ++i) {
    na[i] = c * a[i] + s * b[i];
    nb[i] = c * b[i] - s * a[i];
  }
  vec_normalize(na);
  vec_normalize(nb);
  vec_copy(a, na);
  vec_copy(b, nb);
}

// t = normalise(r - (r . n) n), b = n x t; reports whether r . n < 0.
inline bool tangent_frame(const double n[3], const double r[3], double t[3],
                          double b[3]) {
  vec_copy(t, r);
  const bool below = vec_reject_normalize(t, n);
  vec_cross(n, t, b);
  return below;
}
