// Shading record filling for mesh hits and preview hits.
#include "refhost/render/shading_record.h"

#include <cmath>
#include <cstring>

#include "refhost/render/ray_functions.h"

namespace refhost {

namespace {

// A zero length (or NaN, which fails the same test) gives (0, 0, 1), so callers get a unit vector
// rather than a division by zero.
void normalize(double v[3]) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.0) {
    v[0] /= l, v[1] /= l, v[2] /= l;
  } else {
    v[0] = 0.0, v[1] = 0.0, v[2] = 1.0;
  }
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Colour and roughness are passed apart from the surface because a texture may have replaced the
// colour, and roughness is a derived value the caller already holds.
void surface_values(LWShaderAccess &sa, const Surface &s, double roughness, const double color[3]) {
  for (int c = 0; c < 3; ++c) sa.color[c] = color[c];
  sa.luminous = s.luminosity;
  sa.diffuse = s.diffuse;
  sa.specular = s.specular;
  sa.mirror = s.reflection;
  sa.transparency = s.transparency;
  sa.eta = s.refraction_index;
  sa.roughness = roughness;
  sa.translucency = s.translucency;
  sa.colorHL = s.color_highlights;
  sa.colorFL = s.color_filter;
  sa.addTransparency = s.additive_transparency;
  sa.difSharpness = s.diffuse_sharpness;
}

const Surface &default_surface() {
  static const Surface s;
  return s;
}

// Derived once and kept, so hits without a surface don't repeat the calculation.
double default_roughness() {
  static const double r = render_surface_roughness(default_surface());
  return r;
}

// Needs wPos and wNorm in their final state, since the ray length and cosine come from them. The
// cosine is positive when the normal faces the ray: direction (0, 0, -1) on normal (0, 0, 1) gives
// 1.
void finish_ray(LWShaderAccess &sa, const RecordRay &ray) {
  double d[3] = {sa.wPos[0] - ray.origin[0], sa.wPos[1] - ray.origin[1], sa.wPos[2] - ray.origin[2]};
  sa.rayLength = std::sqrt(dot(d, d));
  sa.cosine = -dot(ray.dir, sa.wNorm);
  sa.sx = ray.sx;
  sa.sy = ray.sy;
  sa.bounces = ray.bounces;
  sa.flags = ray.flags;
  sa.sourceID = ray.source;
  for (int c = 0; c < 3; ++c) sa.raySource[c] = ray.origin[c];
  shading_record_set_functions(sa);
}

}  // namespace

void shading_record_set_functions(LWShaderAccess &sa) {
  sa.illuminate = ray_host_illuminate;
  sa.rayTrace = ray_host_trace;
  sa.rayCast = ray_host_cast;
  sa.rayShade = ray_host_shade;
}

// Preview hits return early; mesh hits go on below. Both settle position and normals first, then
// surface values, then finish_ray, then the spot size, because the later steps read the earlier
// ones.
const SurfaceState *shading_record_fill(const RenderContext &ctx, const TraceHit &hit,
                                        const RecordRay &ray, LWShaderAccess &sa) {
  // Later code relies on this: mesh positions are summed with +=, the cube normal sets one axis,
  // and fields left unset must read as zero or null.
  std::memset(&sa, 0, sizeof sa);

  if (hit.object == kPreviewObject) {
    // The preview object sits at the origin with object space = world space;
    // its normal is exact, which is how the shader tells its shape.
    for (int c = 0; c < 3; ++c) sa.wPos[c] = ray.origin[c] + hit.t * ray.dir[c];
    for (int c = 0; c < 3; ++c) sa.oPos[c] = sa.wPos[c];
    if (ctx.tracer.preview_shape() == PreviewShape::Cube) {
      // The face hit is the axis with the largest coordinate: for a cube of half-size 1, (0.2, -1,
      // 0.3) picks axis 1 and normal (0, -1, 0). On a tie the lower axis stays.
      int axis = 0;
      for (int c = 1; c < 3; ++c)
        if (std::fabs(sa.wPos[c]) > std::fabs(sa.wPos[axis])) axis = c;
      sa.gNorm[axis] = sa.wPos[axis] < 0.0 ? -1.0 : 1.0;
    } else {
      for (int c = 0; c < 3; ++c) sa.gNorm[c] = sa.wPos[c];
      normalize(sa.gNorm);
    }
    for (int c = 0; c < 3; ++c) sa.wNorm[c] = sa.wNorm0[c] = sa.gNorm[c];
    // Indices 0, 4 and 8 are the diagonal, so both transforms are the identity.
    for (int i = 0; i < 9; ++i) sa.wXfrm[i] = sa.oXfrm[i] = (i % 4 == 0) ? 1.0 : 0.0;
    const SurfaceState &ps = ctx.preview_surface;
    const Surface &s = ps.surface ? *ps.surface : default_surface();
    surface_values(sa, s, ps.surface ? ps.roughness : default_roughness(), s.color.data());
    finish_ray(sa, ray);
    // Must follow finish_ray, which sets rayLength.
    sa.spotSize = ray.spot_at_origin + ctx.pixel_angle * sa.rayLength;
    return &ps;
  }

  const PlacedObject &po = ctx.geometry.objects[hit.object];
  const Mesh &mesh = po.object->mesh;
  const Polygon &poly = mesh.polygons[hit.prim];

  // Barycentric weights from Embree's quad parameters: the quad is the two
  // triangles (0, 1, 3) and (2, 3, 1); a triangle is a quad whose last
  // vertex repeats, so only its first triangle is ever hit.
  double u = hit.u, v = hit.v;
  // In the second triangle u = 0.75, v = 0.5 gives weights 0, 0.5, 0.25, 0.25, which sum to 1. For
  // a triangle the weight v belongs to the repeated fourth vertex, so it moves to the third.
  double w[4];
  if (poly.count == 3 || u + v <= 1.0) {
    w[0] = 1.0 - u - v, w[1] = u, w[2] = 0.0, w[3] = v;
    if (poly.count == 3) w[2] = v, w[3] = 0.0;
  } else {
    w[0] = 0.0, w[1] = 1.0 - v, w[2] = u + v - 1.0, w[3] = 1.0 - u;
  }
  double n_smooth[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < poly.count; ++i) {
    uint32_t p = poly.v[i];
    // Handles are the index plus one, so point 0 doesn't become a null handle; the polygon handle
    // below does the same.
    sa.verts[i] = reinterpret_cast<HostPointID>(static_cast<uintptr_t>(p) + 1);
    sa.weights[i] = static_cast<float>(w[i]);
    const Vec3 &wp = po.world_points[p];
    const auto &op = mesh.points[p];
    // Corner normals take four slots per polygon, triangles included: polygon 5, corner 2 is entry
    // 22.
    const auto &cn = po.corner_normals[static_cast<size_t>(hit.prim) * 4 + i];
    for (int c = 0; c < 3; ++c) {
      sa.vertsWPos[i][c] = static_cast<float>(wp[c]);
      sa.wPos[c] += w[i] * wp[c];
      sa.oPos[c] += w[i] * op[c];
      n_smooth[c] += w[i] * cn[c];
    }
  }
  // The float weights sum to 1 exactly: the last one takes the rounding.
  {
    float sum = 0.0f;
    for (int i = 0; i < poly.count - 1; ++i) sum += sa.weights[i];
    sa.weights[poly.count - 1] = 1.0f - sum;
  }

  const Vec3 &gw = po.world_face_normals[hit.prim];
  // The normal is interpolated in object space and then mapped to world space; both steps can
  // change its length, hence the normalize below.
  Vec3 sw = mat3_apply(po.normal_map, n_smooth);
  for (int c = 0; c < 3; ++c) sa.gNorm[c] = gw[c], sa.wNorm[c] = sw[c];
  normalize(sa.wNorm);

  const SurfaceState *st = poly.surface < ctx.surfaces.size() ? &ctx.surfaces[poly.surface] : nullptr;
  // The geometric normal decides, and both normals flip together, so they keep their relation to
  // one another. This has to come before the wNorm0 copy and before finish_ray computes the
  // cosine.
  if (st && st->double_sided && dot(sa.gNorm, ray.dir) > 0.0) {
    for (int c = 0; c < 3; ++c) sa.gNorm[c] = -sa.gNorm[c], sa.wNorm[c] = -sa.wNorm[c];
  }
  for (int c = 0; c < 3; ++c) sa.wNorm0[c] = sa.wNorm[c];

  for (int i = 0; i < 9; ++i) sa.wXfrm[i] = po.world[i], sa.oXfrm[i] = po.inverse[i];
  sa.objID = item_handle(po.item);
  sa.polNum = static_cast<int>(hit.prim);
  sa.polygon = reinterpret_cast<HostPolygonID>(static_cast<uintptr_t>(hit.prim) + 1);

  const Surface &s = st ? *st->surface : default_surface();
  double color[3] = {s.color[0], s.color[1], s.color[2]};
  if (st && st->color_texture) {
    const VMap *uv = ctx.texture_uvs[hit.object][poly.surface];
    if (uv) {
      double tu = 0.0, tv = 0.0;
      // If one corner has no UV value, the partial sums are dropped and the whole hit keeps the
      // surface's plain colour.
      bool ok = true;
      for (int i = 0; i < poly.count && ok; ++i) {
        float val[4] = {0, 0, 0, 0};
        ok = vmap_corner_value(*uv, mesh, hit.prim, i, val);
        tu += w[i] * val[0];
        tv += w[i] * val[1];
      }
      if (ok) {
        float rgb[3];
        // UV maps have v up; image rows run down.
        image_sample(*st->color_texture, tu, 1.0 - tv, rgb, true);
        for (int c = 0; c < 3; ++c) color[c] = rgb[c];
      }
    }
  }
  surface_values(sa, s, st ? st->roughness : default_roughness(), color);
  if (st) sa.surface = surface_handle(s.id);
  finish_ray(sa, ray);
  sa.spotSize = ray.spot_at_origin + ctx.pixel_angle * sa.rayLength;
  return st;
}

}  // namespace refhost
