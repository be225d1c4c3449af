// Scene file + module + plug-in instances -> a render job.
#include "refhost/render/render_session.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "refhost/anim/anim_services.h"
#include "refhost/image/image_list_service.h"
#include "host/service_names.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/render/light_pass_service.h"
#include "refhost/render/ray_effect_service.h"
#include "refhost/scene/scene_file.h"
#include "refhost/scene/scene_images.h"
#include "refhost/scene/scene_overrides.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"

namespace refhost {

void render_services_install() {
  static std::once_flag once;
  // Concurrent callers wait here until registration has finished. An exception leaves the flag
  // unset, so the next call runs the whole list again.
  std::call_once(once, [] {
    core_services_install();
    image_services_install();
    anim_services_install();
    texture_services_install();
    panel_services_install();
    scene_services_install();
    ServiceRegistry::instance().add(HOST_LIGHTPASSES, light_pass_service_record());
    ServiceRegistry::instance().add(HOST_RAYEFFECTS, ray_effect_service_record());
  });
}

// The preview's own shader instance: made without a surface, holding a copy
// of the surface instance's settings.
struct RenderSession::PreviewInstance {
  // The tables start zeroed, so a null entry after activation means that the module supplies no
  // such function.
  LWInstanceFuncs inst{};
  HostItemFuncs item{};
  LWRenderFuncs rend{};
  HostShaderHandler handler{};
  void *instance = nullptr;
  // Set once `rend.init` has succeeded; cleanup is skipped without it, also when the shader has no
  // init function.
  bool initialised = false;

  ~PreviewInstance() {
    // `instance` stays null until create succeeds, so a failed activation destroys nothing, while
    // a failed settings copy still releases the new instance.
    if (instance && inst.destroy) inst.destroy(instance);
  }
};

namespace {

constexpr double kPreviewSize = 0.5;  // radius of the sphere, half the cube's edge

void set_preview_view(Scene &scene) {
  // A camera 2.4 in front of the preview object, looking at it along +Z.
  Camera cam;
  cam.item.type = ItemType::Camera;
  cam.item.name = "Preview camera";
  cam.item.position[2].value = -2.4;
  // At distance 2.4 the half-width of the view is 2.4 * tan(15°) = 0.64. The cube's front face, at
  // 1.9, still fits: 0.509 against its half edge of 0.5.
  cam.hfov = 30.0 * 3.14159265358979323846 / 180.0;
  scene.cameras.assign(1, cam);
  scene.render_camera = 0;
  // The preview's own key light from above left of the camera: the scene's
  // lights are placed for the scene, not for an object at the origin.
  Light key;
  key.item.type = ItemType::Light;
  key.item.name = "Preview light";
  key.item.rotation[0].value = 0.7853981633974483;  // heading 45 degrees
  // With the heading this gives x, y and z equal shares of the light's direction, about 0.577
  // each.
  key.item.rotation[1].value = 0.6154797086703874;  // pitch 35.26 degrees
  scene.lights.assign(1, key);
  scene_assign_ids(scene);
  // The final value is an item id, not an index, so it can be read only after the ids are
  // assigned.
  scene.render_camera = scene.cameras.front().item.id;
}

}  // namespace

RenderSession::RenderSession(const std::string &scene_path, const std::string &module_path,
                             const SessionPreview &preview)
    : RenderSession(SessionScene{scene_path, false, {}, {}}, module_path, preview) {}

RenderSession::RenderSession(const SessionScene &source, const std::string &module_path,
                             const SessionPreview &preview) {
  const std::string &scene_path = source.path;
  render_services_install();
  // The image list is shared by the whole process; images of an earlier session must go before
  // this scene loads its own.
  ImageLibrary::instance().clear();
  if (source.from_text) {
    // Tested before the overrides are applied, so edits alone cannot stand in for a scene.
    if (source.text.find_first_not_of(" \t\r\n") == std::string::npos)
      throw SceneError(scene_path + ": the scene is empty");
    scene_ = std::make_unique<Scene>(scene_parse(scene_text_with_overrides(source.text, source.overrides), scene_path));
  } else {
    SceneLoadOptions options;
    options.overrides = source.overrides;
    scene_ = std::make_unique<Scene>(scene_load(scene_path, options));
  }
  scene_images_load(*scene_);
  if (preview.shape != PreviewShape::None) {
    const Surface *s = scene_find_surface(*scene_, preview.surface);
    if (!s) {
      std::string names;
      for (const Surface &x : scene_->surfaces) names += (names.empty() ? "\"" : ", \"") + x.name + "\"";
      throw std::runtime_error(scene_path + ": no surface named \"" + preview.surface + "\" (the scene has " +
                               (names.empty() ? std::string("none") : names) + ")");
    }
    // Pointer arithmetic gives the index, which holds because the found surface is an element of
    // this vector.
    preview_surface_ = static_cast<int>(s - scene_->surfaces.data());
    preview_shape_ = preview.shape;
    set_preview_view(*scene_);
  }
  // Made current before the module loads, so plug-ins that ask for the scene while being created
  // find this one.
  scene_services_set_scene(scene_.get());
  module_ = std::make_unique<LoadedModule>(module_path);
  plugins_ = std::make_unique<PluginHost>(*module_, *scene_);
  if (preview_shape_ != PreviewShape::None) make_preview(preview);
}

RenderSession::~RenderSession() {
  // The preview's destroy function lives in the module, so the instances go before the module is
  // unloaded. The scene itself is freed after this body, once the services have let go of it.
  preview_.reset();
  plugins_.reset();
  module_.reset();
  scene_services_set_scene(nullptr);
}

bool RenderSession::has_shader_instances() const {
  for (const auto &pi : plugins_->instances())
    if (pi->kind == PluginKind::Shader) return true;
  return false;
}

void RenderSession::make_preview(const SessionPreview &preview) {
  const Surface &surf = scene_->surfaces[static_cast<size_t>(preview_surface_)];
  PluginInstance *from = plugins_->shader_instance(surf.id, 0);
  if (!from) return;  // a host-shaded surface previews with the host's shading
  auto p = std::make_unique<PreviewInstance>();
  // The handler points into the same heap object, so moving the owning pointer later leaves these
  // addresses valid.
  p->handler.inst = &p->inst;
  p->handler.item = &p->item;
  p->handler.rend = &p->rend;
  int rc = module_->activate(HOST_CLASS_SHADER_HANDLER, from->server, HOST_SERVER_VERSION, &p->handler);
  if (rc != HOST_AFUNC_OK || !p->inst.create)
    throw std::runtime_error("preview: the " + from->server + " shader could not be activated (result " +
                             std::to_string(rc) + ")");
  HostError err = nullptr;
  p->instance = p->inst.create(p->inst.priv, nullptr, &err);
  if (!p->instance)
    throw std::runtime_error("preview: the " + from->server + " shader instance could not be made: " +
                             (err ? err : "no reason given"));
  // Copying is optional: without it the preview shows the settings that create gave.
  if (p->inst.copy) {
    if (HostError e = p->inst.copy(p->instance, from->instance))
      throw std::runtime_error("preview: copying surface \"" + surf.name + "\": " + e);
  }
  preview_ = std::move(p);
}

RenderOptions RenderSession::options(int threads, int samples) const {
  RenderOptions o;
  const RenderSettings &r = scene_->render;
  // The argument wins, then the scene's count, then the machine's. With arguments (0, 4) and a
  // scene of 8 threads and 1 sample, the result is 8 threads and 4 samples.
  o.threads = threads > 0 ? threads : (r.threads > 0 ? r.threads : render_machine_threads());
  o.samples = samples > 0 ? samples : r.samples;
  o.shadows = r.shadows;
  o.reflection = r.reflection;
  o.refraction = r.refraction;
  o.recursion_limit = r.recursion_limit;
  return o;
}

RenderJob RenderSession::job(const RenderOptions &options, int first, int last) {
  RenderJob job;
  job.scene = scene_.get();
  job.options = options;
  job.frame_first = first;
  job.frame_last = last;
  // A step of 0 or less becomes 1, so the frame number always advances.
  job.frame_step = std::max(1, scene_->render.frame_step);
  PluginHost *host = plugins_.get();
  PreviewInstance *pv = preview_.get();
  const int mode = preview_shape_ != PreviewShape::None ? HOST_INIT_PREVIEW : HOST_INIT_RENDER;
  job.plugins.init = [host, pv, mode] {
    host->init(mode);
    if (pv && pv->rend.init) {
      // When this throws, the host is already initialised; the cleanup callback then skips the
      // preview's cleanup but still runs the host's.
      if (HostError e = pv->rend.init(pv->instance, mode))
        throw std::runtime_error(std::string("preview shader init: ") + e);
      pv->initialised = true;
    }
  };
  job.plugins.new_time = [host, pv](int frame, double time) {
    host->new_time(frame, time);
    if (pv && pv->rend.newTime) {
      if (HostError e = pv->rend.newTime(pv->instance, frame, time))
        throw std::runtime_error(std::string("preview shader newTime: ") + e);
    }
  };
  job.plugins.cleanup = [host, pv] {
    if (pv && pv->initialised && pv->rend.cleanup) pv->rend.cleanup(pv->instance);
    // Cleared so that a second cleanup call does not reach the shader again.
    if (pv) pv->initialised = false;
    host->cleanup();
  };
  // Sized to the scene's surfaces, so that surface indices match and a surface without shaders
  // keeps an empty list.
  job.plugins.surface_shaders.resize(scene_->surfaces.size());
  for (size_t i = 0; i < scene_->surfaces.size(); ++i)
    for (const ShaderSlot &slot : host->surface_shaders(scene_->surfaces[i].id))
      job.plugins.surface_shaders[i].push_back({slot.evaluate, slot.instance});
  for (const FilterSlot &slot : host->filters()) job.plugins.filters.push_back({slot.evaluate, slot.instance});

  if (preview_shape_ != PreviewShape::None) {
    job.preview = preview_shape_;
    job.preview_surface = preview_surface_;
    job.preview_size = kPreviewSize;
    auto &slots = job.plugins.surface_shaders[static_cast<size_t>(preview_surface_)];
    // The single preview instance replaces however many shaders the surface had. Without one, the
    // list from the host stays as it is.
    if (pv) slots.assign(1, SurfaceShader{pv->handler.evaluate, pv->instance});
    // Pixel filters work on what the shader recorded for a real frame; a
    // preview has none.
    job.plugins.filters.clear();
  }
  return job;
}

}  // namespace refhost
