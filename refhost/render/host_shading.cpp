// The host's own surface shading.
#include "refhost/render/host_shading.h"

#include <algorithm>
#include <cmath>

#include "refhost/render/ray_functions.h"

namespace refhost {

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Makes a vector unit length. A zero vector becomes +z, so callers get a usable direction in that
// case too.
void normalize(double v[3]) {
  double l = std::sqrt(dot(v, v));
  if (l > 0.0) {
    v[0] /= l, v[1] /= l, v[2] /= l;
  } else {
    v[0] = 0.0, v[1] = 0.0, v[2] = 1.0;
  }
}

// Sums over the lights before the surface's own amounts are applied; the callers multiply by
// diffuse, specular and translucency.
struct Lighting {
  double diffuse[3] = {0, 0, 0};      // sum of light x cos, front side
  double translucent[3] = {0, 0, 0};  // sum of light x cos, back side
  double specular[3] = {0, 0, 0};     // highlight sum
  double arriving[3] = {0, 0, 0};     // all light that reaches the point
};

// The incoming ray's unit direction and the shading normal turned toward
// the viewer.
void view_frame(const LWShaderAccess &sa, double v[3], double n[3]) {
  // v runs from the ray's source to the point, away from the viewer, so a normal facing the viewer
  // has a negative dot product with v.
  for (int c = 0; c < 3; ++c) v[c] = sa.wPos[c] - sa.raySource[c], n[c] = sa.wNorm[c];
  // A ray starting at the point itself has no direction, so the surface is taken as seen straight
  // on.
  if (dot(v, v) > 0.0) normalize(v);
  else for (int c = 0; c < 3; ++c) v[c] = -sa.wNorm[c];
  normalize(n);
  if (dot(n, v) > 0.0)
    for (int c = 0; c < 3; ++c) n[c] = -n[c];
}

void gather_light(RenderThread &t, const LWShaderAccess &sa, const double v[3], const double n[3],
                  double exponent, bool want_specular, Lighting &out) {
  const RenderContext &ctx = *t.ctx;
  for (const LightState &light : ctx.lights) {
    double dir[3], col[3];
    // A light for which ray_light answers false adds to none of the sums, arriving included.
    if (!ray_light(t, light, sa.wPos, dir, col)) continue;
    // Arriving light is summed before the affect flags and the angle are considered, so it can be
    // above zero where the other sums are not.
    for (int c = 0; c < 3; ++c) out.arriving[c] += col[c];
    double to_light[3] = {-dir[0], -dir[1], -dir[2]};
    double cosl = dot(n, to_light);
    if (light.affect_diffuse) {
      // The cosine's sign sorts the light: positive falls on the viewer's side, negative on the
      // far side, where subtracting the negative product adds a positive amount.
      if (cosl > 0.0)
        for (int c = 0; c < 3; ++c) out.diffuse[c] += col[c] * cosl;
      else if (cosl < 0.0)
        for (int c = 0; c < 3; ++c) out.translucent[c] -= col[c] * cosl;
    }
    if (want_specular && light.affect_specular && cosl > 0.0) {
      // Since -v points to the viewer, this is the sum of the directions to light and viewer, the
      // half vector once normalised. With both along n, k is 1 and the highlight is full for any
      // exponent.
      double h[3] = {to_light[0] - v[0], to_light[1] - v[1], to_light[2] - v[2]};
      normalize(h);
      double k = std::max(0.0, dot(n, h));
      double s = std::pow(k, exponent);
      for (int c = 0; c < 3; ++c) out.specular[c] += col[c] * s;
    }
  }
}

double surface_exponent(const ShadeLevel &l) {
  return l.surface ? l.surface->specular_exponent : render_specular_exponent(0.4);
}

// Colour seen along a secondary ray under the surface's option (0 backdrop
// only, 1 traced, 2 spherical image, 3 traced falling back to the image)
// and the render option that allows tracing it.
void secondary(RenderThread &t, const double origin[3], const double dir[3], int option,
               const ImageRGB *image, bool tracing, double color[3]) {
  color[0] = color[1] = color[2] = 0.0;
  auto from_image = [&] {
    // Answering false without an image lets the callers fall back to the backdrop.
    if (!image) return false;
    float rgb[3];
    image_sample_equirect(*image, dir, rgb);
    for (int c = 0; c < 3; ++c) color[c] = rgb[c];
    return true;
  };
  switch (option) {
    case 0: render_backdrop(*t.ctx, dir, color); return;
    case 2: if (!from_image()) render_backdrop(*t.ctx, dir, color); return;
    case 3:
      // A negative result from ray_trace moves on to the image, or to the backdrop when there is
      // none.
      if (tracing && ray_trace(t, origin, dir, color) >= 0.0) return;
      if (!from_image()) render_backdrop(*t.ctx, dir, color);
      return;
    default:
      if (tracing) ray_trace(t, origin, dir, color);
      else render_backdrop(*t.ctx, dir, color);
      return;
  }
}

}  // namespace

// Gathers light as host_shade does but casts no mirror or refraction rays. Its sums must match
// those host_shade writes to its view, so that both ways of filling a HostLightView agree.
void host_light_view(RenderThread &t, HostLightView &view) {
  const ShadeLevel &l = t.levels[t.depth];
  const LWShaderAccess &sa = l.sa;
  double v[3], n[3];
  view_frame(sa, v, n);
  Lighting lit;
  gather_light(t, sa, v, n, surface_exponent(l), sa.specular != 0.0, lit);
  double d = sa.diffuse;
  double diff[3], specular_light[3];
  for (int c = 0; c < 3; ++c) {
    diff[c] = (lit.diffuse[c] + t.ctx->ambient[c]) * d;
    specular_light[c] = lit.specular[c] * sa.specular;
  }
  view.diffuse_shading = ray_luminance(diff);
  view.specular_shading = ray_luminance(specular_light);
  view.arriving = ray_luminance(lit.arriving);
}

// Builds the colour as a sum: luminosity, direct light, mirror, then what is seen through the
// surface. Each part is skipped when its amount is 0, so a self-lit record costs no light or
// secondary rays unless a view is asked for.
void host_shade(RenderThread &t, double color[3], HostLightView *view) {
  ShadeLevel &l = t.levels[t.depth];
  const LWShaderAccess &sa = l.sa;
  const RenderContext &ctx = *t.ctx;
  const double *C = sa.color;
  double T = std::clamp(sa.transparency, 0.0, 1.0);
  // Scales luminosity, diffuse and translucency only; highlight and mirror stay at full strength
  // on a clear surface. A transparency of 0.75 leaves a quarter of the diffuse light.
  double opaque = 1.0 - T;
  color[0] = color[1] = color[2] = 0.0;

  if (sa.luminous != 0.0)
    for (int c = 0; c < 3; ++c) color[c] += C[c] * sa.luminous * opaque;

  double v[3], n[3];
  view_frame(sa, v, n);
  // A requested view needs the light sums even when every amount is 0.
  bool lights = sa.diffuse != 0.0 || sa.specular != 0.0 || sa.translucency != 0.0 || view;
  if (lights) {
    Lighting lit;
    gather_light(t, sa, v, n, surface_exponent(l), sa.specular != 0.0, lit);
    // Sets how far highlights take the surface colour: 0 keeps the light's colour, 1 multiplies by
    // C. With C = 0.2 and hl = 0.5 the factor is 1 - 0.8 * 0.5 = 0.6.
    double hl = std::clamp(sa.colorHL, 0.0, 1.0);
    for (int c = 0; c < 3; ++c) {
      double diffuse = (lit.diffuse[c] + ctx.ambient[c]) * sa.diffuse;
      if (sa.diffuse != 0.0) color[c] += C[c] * diffuse * opaque;
      if (sa.translucency != 0.0) color[c] += C[c] * lit.translucent[c] * sa.translucency * opaque;
      if (sa.specular != 0.0)
        color[c] += lit.specular[c] * sa.specular * (1.0 - (1.0 - C[c]) * hl);
    }
    if (view) {
      // The view leaves out surface colour and transparency: it reports light, not the shaded
      // result.
      double diff[3], specular_light[3];
      for (int c = 0; c < 3; ++c) {
        diff[c] = (lit.diffuse[c] + ctx.ambient[c]) * sa.diffuse;
        specular_light[c] = lit.specular[c] * sa.specular;
      }
      view->diffuse_shading = ray_luminance(diff);
      view->specular_shading = ray_luminance(specular_light);
      view->arriving = ray_luminance(lit.arriving);
    }
  }

  // Secondary rays stop at the recursion limit, as the shader's own do.
  bool deeper = sa.bounces < ctx.options.recursion_limit - 1;
  // Without a surface both secondary calls use option 1, traced, and no image.
  const Surface *surf = l.surface ? l.surface->surface : nullptr;

  // With a recursion limit of 1 and no bounces, deeper is 0 < 0, so the mirror adds nothing, not
  // even the backdrop.
  if (sa.mirror != 0.0 && deeper) {
    double r[3];
    // Turns the part of v along n around: v = (0.6, 0, -0.8) and n = (0, 0, 1) give k = -1.6 and r
    // = (0.6, 0, 0.8).
    double k = 2.0 * dot(v, n);
    for (int c = 0; c < 3; ++c) r[c] = v[c] - k * n[c];
    normalize(r);
    double seen[3];
    secondary(t, sa.wPos, r, surf ? surf->reflection_options : 1,
              l.surface ? l.surface->reflection_image : nullptr, ctx.options.reflection, seen);
    double hl = std::clamp(sa.colorHL, 0.0, 1.0);
    for (int c = 0; c < 3; ++c) color[c] += sa.mirror * seen[c] * (1.0 - (1.0 - C[c]) * hl);
  }

  if (T > 0.0 && deeper) {
    double d[3] = {v[0], v[1], v[2]};
    if (ctx.options.refraction) {
      // Entering when the ray meets the record's normal from its front.
      double eta = sa.eta > 0.0 ? sa.eta : 1.0;
      // The record's normal is used because n has been turned to the viewer and can no longer tell
      // the two sides apart.
      bool entering = dot(v, sa.wNorm) < 0.0;
      double ratio = entering ? 1.0 / eta : eta;
      double cosi = -dot(v, n);
      // The squared cosine of the refracted angle, negative when no refracted ray exists. Leaving
      // with eta 1.5, cosi = 0.8 gives 1 - 2.25 * 0.36 = 0.19 and bends; cosi = 0.6 gives 1 - 2.25
      // * 0.64 = -0.44 and reflects.
      double k = 1.0 - ratio * ratio * (1.0 - cosi * cosi);
      if (k >= 0.0) {
        for (int c = 0; c < 3; ++c) d[c] = ratio * v[c] + (ratio * cosi - std::sqrt(k)) * n[c];
      } else {
        for (int c = 0; c < 3; ++c) d[c] = v[c] + 2.0 * cosi * n[c];  // total internal reflection
      }
      normalize(d);
    }
    // Tracing is passed as true whatever the refraction option says: that option decides only
    // whether the ray bends.
    double seen[3];
    // Without ray-traced refraction the ray goes straight through.
    secondary(t, sa.wPos, d, surf ? surf->refraction_options : 1,
              l.surface ? l.surface->refraction_image : nullptr, true, seen);
    // The same tint as for highlights, set by colorFL: at 1 the light seen through is multiplied
    // by the surface colour.
    double fl = std::clamp(sa.colorFL, 0.0, 1.0);
    for (int c = 0; c < 3; ++c) color[c] += T * seen[c] * (1.0 - (1.0 - C[c]) * fl);
  }
}

}  // namespace refhost
