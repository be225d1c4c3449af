// The ray a camera at (-2.5, 0.3, 0) sees refracted into the front face of
// a glass cube of size 1.4 centred at (0, 0, 5) with refraction index 1.5,
// as the render tests of "Solid" media place it: where it enters, its
// direction inside and its length up to the back face.
#pragma once

#include <cmath>

namespace zeltest {

struct V3 {
  double x, y, z;
};
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 unit(V3 a) { return scale(a, 1.0 / std::sqrt(dot(a, a))); }

inline constexpr V3 kBlockCamera{-2.5, 0.3, 0};
inline constexpr double kBlockHalf = 0.7;  // the block's half size
inline constexpr double kBlockFront = 5 - kBlockHalf, kBlockBack = 5 + kBlockHalf;
inline constexpr double kBlockEta = 1.5;

struct InsideRay {
  V3 direction;
  double length;  // negative: it leaves other than by the back face
};

// The ray refracted into the front face at P. It counts only when it
// leaves by the back face, and neither end lies too near the edges to tell.
inline InsideRay refracted_into_block(V3 P) {
  const V3 v = unit(sub(P, kBlockCamera));
  const V3 n{0, 0, -1};
  const double c1 = -dot(n, v), e = 1.0 / kBlockEta;
  const double c2 = std::sqrt(1.0 - e * e * (1.0 - c1 * c1));
  const V3 d = add(scale(v, e), scale(n, e * c1 - c2));
  const double length = (kBlockBack - P.z) / d.z;
  const V3 Q = add(P, scale(d, length));
  const double edge = kBlockHalf - 0.05;
  if (std::fabs(Q.x) > edge || std::fabs(Q.y) > edge || std::fabs(P.x) > edge ||
      std::fabs(P.y) > edge)
    return {d, -1.0};
  return {d, length};
}

}  // namespace zeltest
