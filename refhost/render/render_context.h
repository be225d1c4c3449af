// Everything one frame of rendering reads: the placed geometry and its
// tracer, the frame's lights, surfaces with their shaders, camera, backdrop
// and the render options. Built on the main thread before a frame
// (`render_context_frame`), read-only while the render threads run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/handler_records.h"
#include "host/ray_effects.h"
#include "host/shader_access.h"
#include "refhost/image/image.h"
#include "refhost/render/frame_geometry.h"
#include "refhost/render/tracer.h"
#include "refhost/scene/scene.h"

namespace refhost {

// One shader attached to a surface: the module's evaluate and its instance.
struct SurfaceShader {
  void (*evaluate)(void *instance, LWShaderAccess *sa) = nullptr;
  void *instance = nullptr;
};

struct SurfaceState {
  const Surface *surface = nullptr;
  bool double_sided = false;
  double specular_exponent = 1.0;  // from the glossiness
  double roughness = 0.0;          // the record's, its own or the glossiness's
  const ImageRGB *color_texture = nullptr;
  const ImageRGB *reflection_image = nullptr;  // spherical environment maps
  const ImageRGB *refraction_image = nullptr;
  std::vector<SurfaceShader> shaders;  // in the surface's order
};

// A light at the frame time, ready for illumination queries.
struct LightState {
  ItemRef id = 0;
  LightType type = LightType::Distant;
  Vec3 position{0, 0, 0};
  Vec3 forward{0, 0, 1};
  Vec3 color{1, 1, 1};  // colour x intensity
  Falloff falloff = Falloff::None;
  double range = 1.0;
  double cos_outer = -1.0, cos_inner = -1.0;  // spot cone (full inside inner)
  bool shadows = true, affect_diffuse = true, affect_specular = true;
  // Area and linear lights: the light's unit right and up axes, its size
  // and shadow samples per lit point.
  Vec3 right{1, 0, 0}, up{0, 1, 0};
  double width = 0.0, height = 0.0;  // area: along right, up; linear: width = length
  int samples = 1;
};

enum class BackdropKind { Color, Environment, PreviewChecker };

// The most render threads a frame runs on.
inline constexpr int kMaxRenderThreads = 256;

// The machine's cores (at least 1), the render threads used when neither
// the scene nor the command line says how many.
int render_machine_threads();

struct RenderOptions {
  int threads = 1;        // 1 to kMaxRenderThreads
  int samples = 1;        // anti-aliasing samples per pixel
  bool shadows = true, reflection = true, refraction = true;
  int recursion_limit = 16;
  // Whether the host's own light view (shading, shadow, diffuse and specular
  // shading buffers) is worked out under shader surfaces too; it costs a
  // second light loop there, needed only when someone reads the buffers
  // (OpenEXR output, pixel filters).
  bool light_buffers = true;
  // Whether the buffers keep the data planes (depth, normal, position,
  // object and surface numbers; render_buffers.h).
  bool data_planes = false;
};

// Counters of one render thread, summed after the frame.
struct RenderCounters {
  uint64_t rays = 0;          // tracer queries of every kind
  uint64_t camera_rays = 0;
  uint64_t shader_calls = 0;  // evaluate calls of module shaders
  // What the rays were for: light queries (illuminate calls), the shadow
  // tests they and the host's shading make (each surface crossed counts),
  // rays traced and shaded (reflection, refraction, radiosity, inside
  // diffuse, whatever a shader casts), and rays only measured.
  uint64_t light_queries = 0;
  uint64_t shadow_rays = 0;
  uint64_t traced_rays = 0;
  uint64_t cast_rays = 0;
  // The rays traced and the render threads' time (seconds, summed over the
  // threads) while a shader said it ran a stage of each effect
  // (host/ray_effects.h), the stages its rays' hits ran included.
  std::array<uint64_t, HOST_EFFECT_COUNT> effect_rays{};
  std::array<double, HOST_EFFECT_COUNT> effect_seconds{};

  RenderCounters &operator+=(const RenderCounters &o) {
    rays += o.rays;
    camera_rays += o.camera_rays;
    shader_calls += o.shader_calls;
    light_queries += o.light_queries;
    shadow_rays += o.shadow_rays;
    traced_rays += o.traced_rays;
    cast_rays += o.cast_rays;
    for (int e = 0; e < HOST_EFFECT_COUNT; ++e) {
      effect_rays[e] += o.effect_rays[e];
      effect_seconds[e] += o.effect_seconds[e];
    }
    return *this;
  }
};

struct RenderContext {
  const Scene *scene = nullptr;
  RenderOptions options;
  int width = 0, height = 0;
  int frame = 1;
  double time = 0.0;

  FrameGeometry geometry;
  Tracer tracer;
  bool tracer_built = false;

  std::vector<SurfaceState> surfaces;  // by Scene::surfaces index
  // Per object, per surface: the "TXUV" map its colour texture reads.
  std::vector<std::vector<const VMap *>> texture_uvs;
  std::vector<LightState> lights;
  std::vector<int32_t> light_by_item;  // ItemRef -> index into lights, -1
  Vec3 ambient{0, 0, 0};

  // Camera.
  ItemRef camera = 0;
  Vec3 eye{0, 0, 0}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  double tan_half_x = 1.0, tan_half_y = 1.0;
  double pixel_angle = 0.0;  // radians across one pixel
  double lens_radius = 0.0;     // metres; 0: a pinhole
  double focal_distance = 0.0;  // metres along forward

  // Backdrop.
  BackdropKind backdrop = BackdropKind::Color;
  Vec3 backdrop_color{0, 0, 0};
  const ImageRGB *environment = nullptr;
  double environment_intensity = 1.0;
  double environment_heading = 0.0;

  // Material preview: the surface whose values the preview object shows.
  bool preview = false;
  SurfaceState preview_surface;
};

// Finds the scene's images in the image list (adding those not yet there)
// and sets the fixed, per-render parts of the context. Throws
// std::runtime_error naming an image that could not be read.
void render_context_prepare(RenderContext &ctx, const Scene &scene,
                            const RenderOptions &options);
// Places the geometry, lights and camera at a frame; rebuilds the tracer
// when anything moved.
void render_context_frame(RenderContext &ctx, int frame);

// The colour seen along a ray that hits nothing.
void render_backdrop(const RenderContext &ctx, const double dir[3], double color[3]);

// Specular exponent of the host's highlight for a glossiness (0..1).
double render_specular_exponent(double glossiness);
// The roughness a surface's records carry.
double render_surface_roughness(const Surface &surface);

}  // namespace refhost
