// `zel-render --edit SCENE.json [--port N]`: the material editor in the
// browser (refhost/editor/editor_server.h) on 127.0.0.1 until Ctrl-C.
#pragma once

#include <atomic>
#include <string>

namespace zel_render {

struct EditSettings {
  std::string scene_path;
  std::string module_path;
  int port = 0;  // 0: a free port
  int threads = 0;
};

// Returns the exit code once `stop` is set. A scene that does not load
// throws refhost::SceneError / std::runtime_error; a port that cannot be
// bound throws std::runtime_error.
int edit(const EditSettings &settings, const std::atomic<bool> &stop);

}  // namespace zel_render
