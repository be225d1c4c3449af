/*
 * Each call to render writes its text over the same scene.json, loads it in a fresh session and
 * copies the frame out of the job's callback, so calls on one object must not overlap.
 */
#include "tests/support/scene_render.h"

#include <unistd.h>

#include <fstream>

#include "refhost/render/render_session.h"

namespace zeltest {

namespace fs = std::filesystem;

SceneRender::SceneRender(const std::string &tag)
    : dir_(fs::temp_directory_path() / ("zel_" + tag + "_" + std::to_string(::getpid()))) {
  fs::create_directories(dir_);
}

SceneRender::~SceneRender() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

refhost::RenderBuffers SceneRender::render(const std::string &scene_json, int threads,
                                           bool data_planes) const {
  const fs::path file = dir_ / "scene.json";
  // The unnamed stream closes at the end of this statement, so the text is complete before the
  // session opens the file.
  std::ofstream(file) << scene_json;
  refhost::RenderSession session(file.string(), ZEL_MODULE_PATH);
  refhost::RenderBuffers out;
  refhost::RenderOptions options = session.options(threads, 0);
  options.data_planes = data_planes;
  refhost::RenderJob job = session.job(options, 1, 1);
  job.on_frame = [&](int, const refhost::RenderBuffers &b) { out = b; };
  refhost::render_run(job);
  return out;
}

}  // namespace zeltest
