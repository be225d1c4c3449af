// The state behind `zel-render --edit`: the scene file being edited, the
// plug-in instances made from it, and the progressive renders of the
// material preview and the scene view, all on one worker thread (the host's
// "main thread": panels, instances and renders never run concurrently).
//
// Every change goes into the scene document as a value of the plug-in, and
// the instances are made again from that document exactly as a render of
// the saved file would make them: the values reach each instance through
// the same panel path as a scene file's "values" (clamps, notifications,
// the "Layer-2/..." choice of a shared pop-up). A change that the panel
// refuses leaves the document as it was.
//
// After a change the worker renders the preview (the shader's own preview
// shading on the host's sphere or cube, 256 x 256) coarse first and finer
// after, then the scene view likewise. Every request stops the pass in
// flight (its tiles in progress finish, the rest is dropped): after a
// change the passes start again for the new state, after a request that
// changes nothing the stopped pass is rendered again.
//
// Replies carry an HTTP status: 200, 400 (a malformed request), 403 (a
// path outside the scene's folder), 404 (no such plug-in or control), 422
// (a value the control does not take).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/editor/scene_document.h"
#include "refhost/render/render_session.h"

namespace refhost {

enum class EditorView { Preview = 0, Scene = 1 };

// One finished pass, as 8-bit sRGB RGBA rows (top row first).
struct EditorImage {
  uint64_t seq = 0;  // 0: nothing rendered yet
  uint64_t generation = 0;  // the document state it shows
  int width = 0, height = 0;
  int pass = 0, passes = 0;  // 1-based
  // Milliseconds from the change request to this image, for the first
  // image after a change; negative otherwise.
  double latency_ms = -1.0;
  std::vector<unsigned char> rgba;
};

struct EditorReply {
  int status = 200;
  nlohmann::ordered_json body;
};

struct EditorOptions {
  std::string scene_path;
  std::string module_path;
  int threads = 0;       // render threads; 0: the scene's, else every core
  int view_width = 0;    // width of the scene view; 0: the scene's, at most 640
};

class EditorSession {
 public:
  // Reads the scene and makes its instances once (SceneError or
  // std::runtime_error on a scene that does not load), then starts the
  // worker with the first passes.
  explicit EditorSession(const EditorOptions &options);
  ~EditorSession();
  EditorSession(const EditorSession &) = delete;
  EditorSession &operator=(const EditorSession &) = delete;

  // {"scene", "generation", "changed", "preview": {"surface", "shape"},
  //  "view": {"width", "height"}, "surfaces": [...], "instances": [...]}
  EditorReply panels();
  // {"place", "control", "value"}: one value typed into one plug-in.
  EditorReply set_value(const nlohmann::ordered_json &request);
  // {"surface"?, "shape"? ("sphere" | "cube"), "width"? (scene view)}.
  EditorReply set_view(const nlohmann::ordered_json &request);
  // {"path"?}: the scene file (default) or a .json name in its folder.
  EditorReply save(const nlohmann::ordered_json &request);

  // The newest image of a view when it is newer than `after`, waiting up
  // to `wait` for one; false when there is none.
  bool image(EditorView view, uint64_t after, std::chrono::milliseconds wait, EditorImage &out);
  // Ends every wait of image() now and those to come (before a shutdown).
  void end_waits();

  const std::string &folder() const { return folder_; }

 private:
  struct Pass {
    EditorView view;
    int width, height, samples, index, count;
  };
  using Clock = std::chrono::steady_clock;

  EditorReply run(std::function<EditorReply()> task, bool cancels);
  void work();
  void run_pass(const Pass &pass);
  void plan_passes();
  RenderSession &session_for(EditorView view);
  std::unique_ptr<RenderSession> make_session(const std::string &text, EditorView view);
  const PluginInstance *instance_at(RenderSession &session, const std::string &place) const;
  EditorReply do_set(const nlohmann::ordered_json &request, Clock::time_point asked);
  EditorReply do_view(const nlohmann::ordered_json &request);
  EditorReply do_save(const nlohmann::ordered_json &request);
  void publish(EditorView view, EditorImage image);

  EditorOptions options_;
  std::string folder_;
  // Worker-thread state.
  SceneDocument doc_;
  std::unique_ptr<RenderSession> session_;
  EditorView session_view_ = EditorView::Scene;
  uint64_t session_generation_ = 0;
  std::string session_surface_;
  uint64_t generation_ = 1;
  std::string preview_surface_;  // "" when no surface has a shader
  PreviewShape preview_shape_ = PreviewShape::Sphere;
  int view_width_ = 0, view_height_ = 0;
  int scene_samples_ = 1;
  bool latency_pending_ = false;
  Clock::time_point latency_from_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<EditorReply()>> tasks_;
  std::deque<Pass> passes_;
  uint64_t plan_ = 0;  // counts plan_passes calls
  bool stop_ = false;
  std::atomic<bool> cancel_{false};

  std::mutex image_mutex_;
  std::condition_variable image_ready_;
  EditorImage images_[2];
  uint64_t image_seq_ = 0;
  bool waits_ended_ = false;

  std::thread worker_;
};

}  // namespace refhost
