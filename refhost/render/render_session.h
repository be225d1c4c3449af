// A render of a scene file as the command-line renderer runs it: every host
// service installed, the scene loaded (with its images in the image list)
// and made current, the module loaded, the plug-in instances made and
// wired into a render job.
//
// For a material preview the session also makes one shader instance without
// a surface (the host's preview object has none) and copies the chosen
// surface's instance into it, so that the preview shows that surface's
// settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "refhost/loader/module_loader.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/render/render_loop.h"
#include "refhost/scene/scene.h"

namespace refhost {

// Registers every service of the reference host (once per process).
void render_services_install();

// Where the scene comes from: a file, or text already read (standard
// input) that `path` names in messages, its relative paths resolving
// against the working folder; with command-line edits applied first.
struct SessionScene {
  std::string path;
  bool from_text = false;
  std::string text;
  std::vector<std::string> overrides;  // "name=value" (scene_overrides.h)
};

struct SessionPreview {
  PreviewShape shape = PreviewShape::None;
  std::string surface;  // surface name
};

class RenderSession {
 public:
  // Throws SceneError / std::runtime_error with a one-line reason.
  RenderSession(const std::string &scene_path, const std::string &module_path,
                const SessionPreview &preview = {});
  RenderSession(const SessionScene &scene, const std::string &module_path,
                const SessionPreview &preview = {});
  ~RenderSession();
  RenderSession(const RenderSession &) = delete;
  RenderSession &operator=(const RenderSession &) = delete;

  Scene &scene() { return *scene_; }
  PluginHost &plugins() { return *plugins_; }
  bool has_shader_instances() const;

  // The render options of the scene with the given overrides (values <= 0
  // keep the scene's).
  RenderOptions options(int threads, int samples) const;
  // A job over the scene's frames (or [first, last]) with the plug-ins'
  // lifecycle and slots filled in.
  RenderJob job(const RenderOptions &options, int first, int last);

 private:
  struct PreviewInstance;
  void make_preview(const SessionPreview &preview);

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<LoadedModule> module_;
  std::unique_ptr<PluginHost> plugins_;
  std::unique_ptr<PreviewInstance> preview_;
  PreviewShape preview_shape_ = PreviewShape::None;
  int preview_surface_ = -1;
};

}  // namespace refhost
