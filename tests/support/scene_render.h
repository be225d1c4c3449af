// Renders a scene given as JSON text through the built module, as
// zel-render does: the text is written to a scene file in a folder of the
// test's own, loaded with the module, and frame 1 is rendered.
#pragma once

#include <filesystem>
#include <string>

#include "refhost/render/render_buffers.h"

namespace zeltest {

class SceneRender {
 public:
  // `tag` names the temporary folder (one per process and tag).
  explicit SceneRender(const std::string &tag);
  ~SceneRender();
  SceneRender(const SceneRender &) = delete;
  SceneRender &operator=(const SceneRender &) = delete;

  // The render buffers of frame 1 on `threads` threads; with `data_planes`
  // also what the camera sees at each pixel (depth, normal, position, ids).
  refhost::RenderBuffers render(const std::string &scene_json, int threads = 4,
                                bool data_planes = false) const;
  const std::filesystem::path &folder() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace zeltest
