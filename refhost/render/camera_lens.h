// The thin lens of the render camera: a camera ray starts at a point of the
// lens disc and passes through the point its pinhole ray would meet on the
// plane of focus, so points on that plane stay sharp and others blur to a
// disc of diameter 2 R |1/f - 1/z| (R the lens radius, f the focal
// distance, z the point's depth, in units of the image plane at distance
// 1). The lens point is a hash of the sample's image position, so every
// render of a pixel is the same whatever the threads or tiles.
#pragma once

namespace refhost {

struct RenderContext;

// `pinhole` is the ray direction through the image position (px, py) with
// a forward component of 1, unnormalised. Writes the ray's origin and unit
// direction; without a lens the origin is the eye.
void camera_lens_ray(const RenderContext &ctx, double px, double py, const double pinhole[3],
                     double origin[3], double dir[3]);

// A point of the unit disc, uniform in area, from two numbers in [0, 1).
void lens_disc_point(double u, double v, double &x, double &y);

}  // namespace refhost
