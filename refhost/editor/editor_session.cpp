/*
 * Keeps one scene document and at most one live render session, and lets a single worker thread do
 * everything that touches them. Public request methods check the request's form, queue a task
 * through run() and block for its reply; the worker takes tasks before render passes, and a new
 * task interrupts the pass in flight through cancel_. Changes bump the generation and replace the
 * list of passes, which go from coarse to fine. Finished images are published under a mutex of
 * their own, so image() can answer while the worker is rendering.
 */
#include "refhost/editor/editor_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "refhost/editor/panel_json.h"
#include "refhost/image/image.h"
#include "refhost/panel/panel.h"
#include "refhost/plugins/panel_choices.h"
#include "refhost/render/render_loop.h"
#include "refhost/scene/scene_file.h"

namespace refhost {

namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

constexpr int kPreviewSize = 256;
constexpr int kMaxViewWidth = 640;
constexpr int kMaxViewSide = 2048;

EditorReply reply(int status, const std::string &error) { return {status, J{{"error", error}}}; }

// The kinds whose values are numbers or lists of numbers. It decides both whether a range is
// checked and what with_value is told about the value.
bool numeric_kind(ControlKind k) {
  switch (k) {
    case ControlKind::Integer:
    case ControlKind::Float:
    case ControlKind::Percent:
    case ControlKind::DistanceEnv:
    case ControlKind::PercentEnv:
    case ControlKind::AngleEnv:
    case ControlKind::FloatEnv:
    case ControlKind::ColorEnv: return true;
    default: return false;
  }
}

std::string number_text(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", v);
  return t;
}

// Why a value lies outside its control's range ("" when it does not): the
// editor refuses what a panel field would silently hold to its range.
std::string range_problem(const Control &c, const J &value) {
  if (!c.has_range || !numeric_kind(c.kind) || !std::isfinite(c.min) || !std::isfinite(c.max)) return {};
  std::string problem;
  // Keeps the first problem found and passes over anything that is not a number, leaving that to
  // the panel when the instances are made.
  auto check = [&](const J &v) {
    if (!problem.empty() || !v.is_number()) return;
    const double x = v.get<double>();
    if (x < c.min || x > c.max)
      problem = "\"" + c.label + "\" takes " + number_text(c.min) + " to " + number_text(c.max) + ", got " +
                number_text(x);
  };
  auto check_value = [&](const J &v) {
    if (v.is_array())
      for (const J &x : v) check(x);
    else
      check(v);
  };
  // An array whose first element is an array is read as a list of keys, with the value in second
  // place. For a range of 0 to 1, [[0, 0.2], [5, 1.5]] is refused for 1.5, while the 5 in first
  // place is not checked. A flat array such as a color is checked component by component. The
  // empty test guards the access to value[0].
  if (value.is_array() && !value.empty() && value[0].is_array()) {
    for (const J &key : value)
      if (key.is_array() && key.size() >= 2) check_value(key[1]);
  } else {
    check_value(value);
  }
  return problem;
}

// A name in the scene's folder: relative, without "..", ending in .json,
// and still inside the folder once links are followed.
bool inside_folder(const std::string &folder, const std::string &name, std::string &resolved) {
  const fs::path rel(name);
  if (name.empty() || rel.is_absolute() || rel.has_root_name() || rel.extension() != ".json") return false;
  for (const fs::path &part : rel)
    if (part == ".." || part == ".") return false;
  std::error_code ec;
  // weakly_canonical follows links in the part of the path that exists and accepts a missing tail,
  // so a file that is yet to be created can be named.
  const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return false;
  // Compares whole path components rather than characters: with the base /a/scenes, the path
  // /a/scenes2/x.json fails at the second name although the text begins alike.
  auto b = base.begin();
  auto f = full.begin();
  for (; b != base.end(); ++b, ++f)
    if (f == full.end() || *f != *b) return false;
  if (f == full.end()) return false;
  // A folder can be named something.json as well, and cannot be written as a scene.
  if (fs::is_directory(full, ec)) return false;
  resolved = full.string();
  return true;
}

}  // namespace

// Starts the worker first and loads the scene as its first task, so that the render session is
// created on the thread that will use and destroy it. A load error travels back through run() and
// is rethrown here.
EditorSession::EditorSession(const EditorOptions &options)
    : options_(options), doc_(options.scene_path) {
  const fs::path folder = fs::path(options.scene_path).parent_path();
  folder_ = folder.empty() ? std::string(".") : folder.string();
  worker_ = std::thread([this] { work(); });
  try {
    EditorReply r = run(
        [this]() -> EditorReply {
          RenderSession &s = session_for(EditorView::Scene);
          const Scene &scene = s.scene();
          // The preview starts on the first surface that has a shader; if none has one, the name
          // stays empty and no preview passes are planned.
          for (const Surface &surf : scene.surfaces)
            if (!s.plugins().surface_shaders(surf.id).empty()) {
              preview_surface_ = surf.name;
              break;
            }
          scene_samples_ = std::max(1, scene.render.samples);
          const int w = std::max(1, scene.render.width), h = std::max(1, scene.render.height);
          // A requested width is held to 2048, otherwise the scene's own width is held to 640. The
          // height follows the scene's proportions: a 1920 x 1080 scene gives 640 x 360.
          view_width_ = options_.view_width > 0 ? std::min(options_.view_width, kMaxViewSide)
                                                : std::min(w, kMaxViewWidth);
          view_height_ = std::clamp(static_cast<int>(std::lround(static_cast<double>(view_width_) * h / w)), 1,
                                    kMaxViewSide);
          plan_passes();
          return {};
        },
        false);
    (void)r;
  } catch (...) {
    {
      // The destructor does not run when a constructor throws, and destroying a thread that is
      // still joinable ends the program, so the worker is stopped and joined here.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    throw;
  }
}

EditorSession::~EditorSession() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

// Queues a task and blocks until the worker has run it; an exception from the task is rethrown to
// the caller. Must not be called on the worker thread, which would then wait for itself.
EditorReply EditorSession::run(std::function<EditorReply()> task, bool cancels) {
  std::packaged_task<EditorReply()> t(std::move(task));
  std::future<EditorReply> done = t.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(t));
    // Set under the same lock as the push, so the worker cannot start a pass and clear the flag
    // between the two.
    if (cancels) cancel_ = true;
  }
  wake_.notify_all();
  return done.get();
}

void EditorSession::work() {
  for (;;) {
    std::packaged_task<EditorReply()> task;
    Pass pass{};
    bool have_task = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty() || !passes_.empty(); });
      if (stop_) break;
      // Tasks go first, so a reply waits for the interrupted pass at most and not for the rest of
      // the plan.
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        have_task = true;
      } else {
        pass = passes_.front();
        passes_.pop_front();
        // Cleared only when a pass is taken with no task waiting, still under the lock. A request
        // arriving after this point sets it again and stops the pass.
        cancel_ = false;
      }
    }
    if (have_task) {
      // The packaged_task stores an exception in its future, so a failing request does not end the
      // worker.
      task();
      continue;
    }
    try {
      // A pass that throws is logged and dropped; the passes after it still run.
      run_pass(pass);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "zel-render: editor: render failed: %s\n", e.what());
    }
  }
  // Tasks still queued get a reply rather than a broken promise.
  for (auto &t : tasks_) t();
  // Destroyed here so that the session ends on the thread that made it.
  session_.reset();
}

// Builds from text in memory, so unsaved changes and candidates need no file on disk. For the
// preview it reads preview_surface_ and preview_shape_, which must be set before the call.
std::unique_ptr<RenderSession> EditorSession::make_session(const std::string &text, EditorView view) {
  SessionScene source;
  source.path = doc_.path();
  source.from_text = true;
  source.text = text;
  SessionPreview preview;
  if (view == EditorView::Preview) {
    preview.shape = preview_shape_;
    preview.surface = preview_surface_;
  }
  return std::make_unique<RenderSession>(source, options_.module_path, preview);
}

// Returns the live session if it matches the generation, the view and, for the preview, the
// surface; otherwise it makes a new one, which invalidates references into the old. The shape is
// not compared, so a change of shape has to reset session_ itself. If making fails, session_ stays
// empty and the next call tries again.
RenderSession &EditorSession::session_for(EditorView view) {
  if (session_ && session_generation_ == generation_ && session_view_ == view &&
      (view == EditorView::Scene || session_surface_ == preview_surface_))
    return *session_;
  session_.reset();  // one session at a time: each makes its scene current
  session_ = make_session(doc_.text(), view);
  session_generation_ = generation_;
  session_view_ = view;
  session_surface_ = preview_surface_;
  return *session_;
}

// Drops the passes still owed and queues a fresh set, preview before scene. The preview runs at
// 64, 128 and 256 pixels; a 640 x 360 view runs at 160 x 90, 320 x 180 and full size. Only the
// last pass of each view uses the scene's sample count.
void EditorSession::plan_passes() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++plan_;
  passes_.clear();
  if (!preview_surface_.empty()) {
    passes_.push_back({EditorView::Preview, kPreviewSize / 4, kPreviewSize / 4, 1, 1, 3});
    passes_.push_back({EditorView::Preview, kPreviewSize / 2, kPreviewSize / 2, 1, 2, 3});
    passes_.push_back({EditorView::Preview, kPreviewSize, kPreviewSize, scene_samples_, 3, 3});
  }
  const int w = view_width_, h = view_height_;
  passes_.push_back({EditorView::Scene, std::max(1, w / 4), std::max(1, h / 4), 1, 1, 3});
  passes_.push_back({EditorView::Scene, std::max(1, w / 2), std::max(1, h / 2), 1, 2, 3});
  passes_.push_back({EditorView::Scene, w, h, scene_samples_, 3, 3});
}

void EditorSession::run_pass(const Pass &pass) {
  RenderSession &s = session_for(pass.view);
  Scene &scene = s.scene();
  // Overwrites the size in the session's scene, which passes of the same view share, so each pass
  // sets it anew. The document is not touched.
  scene.render.width = pass.width;
  scene.render.height = pass.height;
  const int frame = scene.render.frame_start;
  RenderJob job = s.job(s.options(options_.threads, pass.samples), frame, frame);
  job.options.light_buffers = !job.plugins.filters.empty();
  job.limits.cancel = &cancel_;
  EditorImage image;
  image.generation = generation_;
  image.pass = pass.index;
  image.passes = pass.count;
  job.on_frame = [&](int, const RenderBuffers &b) {
    image.width = b.width();
    image.height = b.height();
    const std::vector<float> rgb = b.rgb();
    // Three floats per pixel become four bytes. An sRGB value of 0.5 gives 127.5, which lround
    // turns into 128; alpha is always opaque.
    image.rgba.resize(rgb.size() / 3 * 4);
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
      for (size_t c = 0; c < 3; ++c)
        image.rgba[i * 4 + c] =
            static_cast<unsigned char>(std::lround(image_linear_to_srgb(rgb[i * 3 + c]) * 255.0f));
      image.rgba[i * 4 + 3] = 255;
    }
  };
  uint64_t plan = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plan = plan_;
  }
  const RenderStats stats = render_run(job);
  if (stats.interrupted || image.rgba.empty()) {
    // A request came. Unless it planned new passes, this one is owed again.
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests wait until this pass has returned, so one that plans anew afterwards clears the
    // requeued pass together with the rest.
    if (plan_ == plan) passes_.push_front(pass);
    return;
  }
  // The delay is taken at the first preview image after a change, or at the first scene image when
  // there is no preview. Clearing the flag leaves later images at -1.
  if (pass.view == EditorView::Preview || preview_surface_.empty()) {
    if (latency_pending_) {
      image.latency_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - latency_from_).count();
      latency_pending_ = false;
    }
  }
  publish(pass.view, std::move(image));
}

void EditorSession::publish(EditorView view, EditorImage image) {
  {
    std::lock_guard<std::mutex> lock(image_mutex_);
    // One counter serves both views, so numbers within a view rise but may skip. The first image
    // gets 1, which leaves 0 to mean that nothing has been rendered.
    image.seq = ++image_seq_;
    images_[static_cast<int>(view)] = std::move(image);
  }
  image_ready_.notify_all();
}

bool EditorSession::image(EditorView view, uint64_t after, std::chrono::milliseconds wait, EditorImage &out) {
  std::unique_lock<std::mutex> lock(image_mutex_);
  const EditorImage &img = images_[static_cast<int>(view)];
  // The lock is released while waiting, so publish can store an image. Once end_waits has been
  // called the condition holds at once, and the sequence test below still decides whether there is
  // something new to return.
  if (!image_ready_.wait_for(lock, wait, [&] { return img.seq > after || waits_ended_; })) return false;
  if (img.seq <= after) return false;
  out = img;
  return true;
}

void EditorSession::end_waits() {
  {
    std::lock_guard<std::mutex> lock(image_mutex_);
    waits_ended_ = true;
  }
  image_ready_.notify_all();
}

// The pointer belongs to the given session and dies with it; null when no instance has that place.
const PluginInstance *EditorSession::instance_at(RenderSession &session, const std::string &place) const {
  for (const auto &pi : session.plugins().instances())
    if (pi->place == place) return pi.get();
  return nullptr;
}

EditorReply EditorSession::panels() {
  return run(
      [this]() -> EditorReply {
        // Uses whichever view is live, so that asking for the panels does not by itself switch the
        // session between preview and scene.
        RenderSession &s = session_for(session_ ? session_view_ : EditorView::Scene);
        J body = J::object();
        body["scene"] = fs::path(doc_.path()).filename().string();
        body["generation"] = generation_;
        body["changed"] = doc_.changed();
        body["preview"] = J{{"surface", preview_surface_},
                            {"shape", preview_shape_ == PreviewShape::Cube ? "cube" : "sphere"}};
        body["view"] = J{{"width", view_width_}, {"height", view_height_}};
        J surfaces = J::array();
        for (const Surface &surf : s.scene().surfaces)
          if (!s.plugins().surface_shaders(surf.id).empty()) surfaces.push_back(surf.name);
        body["surfaces"] = std::move(surfaces);
        body["instances"] = panel_json(s.plugins());
        return {200, body};
      },
      true);
}

EditorReply EditorSession::set_value(const J &request) {
  // Taken before the task is queued, so the latency reported later includes the wait for the
  // worker.
  const Clock::time_point asked = Clock::now();
  // The contains tests must come before the lookups: indexing a const JSON object with a missing
  // key is undefined.
  if (!request.is_object() || !request.contains("place") || !request["place"].is_string() ||
      !request.contains("control") || !request["control"].is_string() || !request.contains("value"))
    return reply(400, "expected {\"place\": \"...\", \"control\": \"...\", \"value\": ...}");
  return run([this, request, asked] { return do_set(request, asked); }, true);
}

// Tries the change on a copy of the document and commits only after a session could be made from
// it. Until then a refusal leaves the document and the generation as they were.
EditorReply EditorSession::do_set(const J &request, Clock::time_point asked) {
  const std::string place = request["place"].get<std::string>();
  const std::string name = request["control"].get<std::string>();
  const J &value = request["value"];
  RenderSession &current = session_for(session_ ? session_view_ : EditorView::Scene);
  const PluginInstance *pi = instance_at(current, place);
  if (!pi) return reply(404, "no plug-in instance at \"" + place + "\"");
  Panel *panel = Panel::lookup(pi->ui.panel);
  if (!panel) return reply(404, "\"" + pi->server + "\" at \"" + place + "\" has no panel");
  SettingTarget target;
  try {
    target = panel_setting_target(*panel, name);
  } catch (const std::runtime_error &e) {
    return reply(404, e.what());
  }
  const std::string problem = range_problem(*target.control, value);
  if (!problem.empty()) return reply(422, problem);
  std::string surface = preview_surface_;
  // A change to a shader moves the preview to that shader's surface; changes to other kinds of
  // plug-in leave the preview where it is.
  if (pi->kind == PluginKind::Shader)
    for (const Surface &s : current.scene().surfaces)
      if (s.id == pi->surface) surface = s.name;

  J candidate;
  try {
    candidate = doc_.with_value(place, name, value, numeric_kind(target.control->kind));
  } catch (const std::runtime_error &e) {
    return reply(404, e.what());
  }
  // The candidate is made as a load of the saved file would make it; the
  // panel's refusal of the value is the answer.
  const std::string old_surface = preview_surface_;
  preview_surface_ = surface;
  const EditorView view = surface.empty() ? EditorView::Scene : EditorView::Preview;
  // Ends the old session before the new one is made, as only one may exist at a time. From here on
  // current, pi, panel and target point into a destroyed session and must not be used.
  session_.reset();
  std::unique_ptr<RenderSession> made;
  try {
    made = make_session(candidate.dump(1), view);
  } catch (const std::exception &e) {
    // session_ is empty now; the next session_for makes it again from the unchanged document.
    preview_surface_ = old_surface;
    return reply(422, e.what());
  }
  doc_.replace(std::move(candidate));
  // The new session is recorded under the new generation, so the first pass reuses it instead of
  // loading the scene again.
  ++generation_;
  session_ = std::move(made);
  session_generation_ = generation_;
  session_view_ = view;
  session_surface_ = preview_surface_;
  latency_from_ = asked;
  latency_pending_ = true;
  plan_passes();
  J body = J::object();
  body["generation"] = generation_;
  if (const PluginInstance *now = instance_at(*session_, place)) body["instance"] = panel_json_instance(*now);
  return {200, body};
}

EditorReply EditorSession::set_view(const J &request) {
  if (!request.is_object()) return reply(400, "expected {\"surface\"?, \"shape\"?, \"width\"?}");
  return run([this, request] { return do_view(request); }, true);
}

EditorReply EditorSession::do_view(const J &request) {
  // Works on copies until all the fields have passed, so a request with one bad field changes
  // nothing.
  std::string surface = preview_surface_;
  PreviewShape shape = preview_shape_;
  int width = view_width_;
  if (request.contains("surface")) {
    if (!request["surface"].is_string()) return reply(400, "\"surface\": expected a surface name");
    surface = request["surface"].get<std::string>();
    RenderSession &s = session_for(EditorView::Scene);
    const Surface *found = scene_find_surface(s.scene(), surface);
    if (!found || s.plugins().surface_shaders(found->id).empty())
      return reply(404, "no surface with a shader named \"" + surface + "\"");
  }
  if (request.contains("shape")) {
    const J &v = request["shape"];
    if (v == "sphere")
      shape = PreviewShape::Sphere;
    else if (v == "cube")
      shape = PreviewShape::Cube;
    else
      return reply(422, "\"shape\": expected \"sphere\" or \"cube\"");
  }
  if (request.contains("width")) {
    const J &v = request["width"];
    // A number written with a fraction, such as 640.0, is refused even though its value is whole.
    if (!v.is_number_integer() || v.get<long long>() < 16 || v.get<long long>() > kMaxViewSide)
      return reply(422, "\"width\": expected a whole number from 16 to " + std::to_string(kMaxViewSide));
    width = static_cast<int>(v.get<long long>());
  }
  // Proportions come from the current view: 640 x 360 widened to 1280 becomes 1280 x 720. A tall
  // 400 x 800 view at width 1200 would need 2400 rows and is refused.
  const double aspect = static_cast<double>(view_height_) / std::max(1, view_width_);
  const long height = std::max(1L, std::lround(width * aspect));
  if (height > kMaxViewSide)
    return reply(422, "\"width\": the view would be " + std::to_string(height) + " pixels high, more than " +
                          std::to_string(kMaxViewSide));
  preview_surface_ = surface;
  preview_shape_ = shape;
  view_height_ = static_cast<int>(height);
  view_width_ = width;
  session_.reset();  // the preview object may have changed
  plan_passes();
  return {200, J{{"generation", generation_}}};
}

EditorReply EditorSession::save(const J &request) {
  if (!request.is_object()) return reply(400, "expected {} or {\"path\": \"NAME.json\"}");
  if (request.contains("path") && !request["path"].is_string())
    return reply(400, "\"path\": expected a file name in the scene's folder");
  return run([this, request] { return do_save(request); }, true);
}

// Runs on the worker, so no change can reach the document while it is written. Without a path it
// writes to the document's own path.
EditorReply EditorSession::do_save(const J &request) {
  std::string to = doc_.path();
  if (request.contains("path")) {
    const std::string name = request["path"].get<std::string>();
    if (!inside_folder(folder_, name, to))
      return reply(403, "\"" + name + "\": a scene is saved as a .json file in the scene's own folder");
  }
  try {
    doc_.save(to);
  } catch (const std::exception &e) {
    return reply(500, e.what());
  }
  return {200, J{{"saved", fs::path(to).filename().string()}, {"generation", generation_}}};
}

}  // namespace refhost
