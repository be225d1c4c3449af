// The host's material preview: recognising the preview object (a sphere or
// a cube at the origin) from the point.
#pragma once

struct LWShaderAccess;
struct ShadePoint;

// Sets pt->preview_mode (1 sphere, 2 cube) and pt->preview_size from gNorm
// and wPos. A normal exactly along a world axis is taken for a cube face.
void preview_recognise(ShadePoint *pt, const LWShaderAccess *sa);

// Distance from `origin` to where the ray along the unit `direction` leaves
// the preview object (shape 1 sphere of radius `size`, 2 cube of half edge
// `size`, centred at the world origin), or -1 when it misses or the shape is
// neither. On a hit the exit point goes to `hit` and the outward unit normal
// there to `normal` (either may be null).
double preview_exit_distance(const double origin[3], double size, int shape,
                             const double direction[3], double hit[3],
                             double normal[3]);

// A ray's passage through the preview object without the host: the out
// record (zeroed by the caller) describes the exit point as seen from inside
// (wNorm, wNorm0 and gNorm face into the object) with the surface's values
// (double-sided) or a fixed clear white (single-sided); `colour` gets its
// colour. Mode 0 returns -1 and writes nothing; otherwise the exit distance,
// -1 on a miss (the record is filled all the same).
struct PreviewObject {
  int mode;  // 0 none, 1 sphere, 2 cube
  double size;
  int double_sided;
};
double preview_object_shade(const PreviewObject &object, LWShaderAccess *out,
                            const double origin[3], const double direction[3],
                            double colour[3], const LWShaderAccess *caller);
