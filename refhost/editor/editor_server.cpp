/*
 * Translates HTTP requests on the loopback address into calls on an EditorSession, and its replies
 * into JSON, or into raw pixels for an image. The constructor registers the handlers, bind() opens
 * the socket and records the port, and run() then serves until stop(). A request first passes the
 * Host check, which compares against the recorded port, so bind() has to come before run(). Panel,
 * value, view and save requests block their handler until the session has answered, while image
 * requests wait for at most the time they name.
 */
#include "refhost/editor/editor_server.h"

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

constexpr size_t kMaxBody = 64 * 1024;
constexpr long long kMaxWaitMs = 10000;

struct Asset {
  const char *path;  // as requested
  const char *file;  // in the assets folder
  const char *type;
};
constexpr Asset kAssets[] = {{"/", "index.html", "text/html; charset=utf-8"},
                             {"/editor.js", "editor.js", "text/javascript; charset=utf-8"},
                             {"/editor.css", "editor.css", "text/css; charset=utf-8"}};

void send_json(httplib::Response &res, int status, const J &body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Pop-up entries are the module's own bytes; any that are not UTF-8 show
  // with replacement characters (the page then picks them by index).
  res.set_content(body.dump(-1, ' ', false, J::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response &res, int status, const std::string &text) {
  send_json(res, status, J{{"error", text}});
}

}  // namespace

// Holds the session by reference, so the session has to outlive the server. The registered
// handlers capture this object's address, which stays fixed because the object lives behind a
// unique_ptr.
struct EditorServer::Impl {
  EditorSession &session;
  std::string assets;
  httplib::Server http;
  int port = 0;

  Impl(EditorSession &s, std::string a) : session(s), assets(std::move(a)) {}

  // The Host header must name the loopback address and this port.
  bool host_ok(const httplib::Request &req) const {
    // Both halves must match: with port 8080, localhost:8080 passes, while a bare localhost or
    // localhost:81 is refused.
    const std::string host = req.get_header_value("Host");
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, std::to_string(port)) != 0)
      return false;
    const std::string name = host.substr(0, colon);
    return name == "127.0.0.1" || name == "localhost";
  }

  bool body_json(const httplib::Request &req, httplib::Response &res, J &out) {
    const std::string type = req.get_header_value("Content-Type");
    // A prefix test, so a type with parameters such as application/json; charset=utf-8 is accepted
    // too.
    if (type.rfind("application/json", 0) != 0) {
      send_error(res, 415, "expected a JSON body (Content-Type: application/json)");
      return false;
    }
    // With exceptions turned off, a syntax error yields a discarded value instead of throwing.
    out = J::parse(req.body, nullptr, false);
    if (out.is_discarded()) {
      send_error(res, 400, "the body is not valid JSON");
      return false;
    }
    return true;
  }

  // Registers a POST route that hands the parsed body to one session method. When body_json
  // refuses a request, its error is already in the response and the session is not called.
  void post(const char *path, EditorReply (EditorSession::*call)(const J &)) {
    http.Post(path, [this, call](const httplib::Request &req, httplib::Response &res) {
      J body;
      if (!body_json(req, res, body)) return;
      EditorReply r = (session.*call)(body);
      send_json(res, r.status, r.body);
    });
  }

  void routes() {
    http.set_payload_max_length(kMaxBody);
    // Runs before routing, so a request with a wrong Host reaches neither the assets nor the API.
    // The port is read when a request arrives, because the routes are registered before bind() has
    // set it.
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
      if (!host_ok(req)) {
        send_error(res, 403, "the editor answers requests for 127.0.0.1:" + std::to_string(port) + " only");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // An exception that leaves a handler becomes a 500 reply. The pointer has to be rethrown to
    // get at the message; something not derived from std::exception keeps the default wording.
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
      std::string what = "internal error";
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception &e) {
        what = e.what();
      } catch (...) {
      }
      send_error(res, 500, what);
    });
    http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
      // The library also calls this for error replies that the handlers made themselves. The
      // empty-body test keeps their messages and adds text only where there is none yet.
      if (res.body.empty()) {
        const char *text = res.status == 413 ? "the body is too large (at most 64 KiB)"
                           : res.status == 404 ? "no such page"
                                               : "bad request";
        send_error(res, res.status, text);
      }
    });
    // The entry is captured by value and the file is opened anew for each request, so an edited
    // script shows after a page reload.
    for (const Asset &a : kAssets)
      http.Get(a.path, [this, a](const httplib::Request &, httplib::Response &res) {
        std::ifstream in(assets + "/" + a.file, std::ios::binary);
        if (!in) {
          send_error(res, 500, std::string("the editor's ") + a.file + " is missing from " + assets);
          return;
        }
        std::ostringstream text;
        text << in.rdbuf();
        res.set_header("Cache-Control", "no-store");
        res.set_content(text.str(), a.type);
      });
    http.Get("/api/panels", [this](const httplib::Request &, httplib::Response &res) {
      EditorReply r = session.panels();
      send_json(res, r.status, r.body);
    });
    post("/api/value", &EditorSession::set_value);
    post("/api/view", &EditorSession::set_view);
    post("/api/save", &EditorSession::save);
    http.Get("/api/image", [this](const httplib::Request &req, httplib::Response &res) {
      const std::string view = req.get_param_value("view");
      if (view != "preview" && view != "scene") {
        send_error(res, 400, "view: expected \"preview\" or \"scene\"");
        return;
      }
      long long after = 0, wait = 0;
      try {
        if (req.has_param("after")) after = std::stoll(req.get_param_value("after"));
        if (req.has_param("wait")) wait = std::stoll(req.get_param_value("wait"));
      } catch (const std::exception &) {
        send_error(res, 400, "after, wait: expected whole numbers");
        return;
      }
      // The sign test has to come before the cast to uint64_t below: -1 would become a huge
      // sequence number that no image exceeds. The upper limit bounds how long one request can
      // hold its handler.
      if (after < 0 || wait < 0 || wait > kMaxWaitMs) {
        send_error(res, 400, "after >= 0 and wait from 0 to " + std::to_string(kMaxWaitMs) + " ms");
        return;
      }
      EditorImage img;
      if (!session.image(view == "preview" ? EditorView::Preview : EditorView::Scene,
                         static_cast<uint64_t>(after), std::chrono::milliseconds(wait), img)) {
        res.status = 204;
        return;
      }
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Seq", std::to_string(img.seq));
      res.set_header("X-Width", std::to_string(img.width));
      res.set_header("X-Height", std::to_string(img.height));
      res.set_header("X-Pass", std::to_string(img.pass));
      res.set_header("X-Passes", std::to_string(img.passes));
      res.set_header("X-Generation", std::to_string(img.generation));
      // Stays at -1.0 for an image that is not the first after a change.
      char latency[32];
      std::snprintf(latency, sizeof latency, "%.1f", img.latency_ms);
      res.set_header("X-Latency-Ms", latency);
      // The body is bare pixels, width x height x 4 bytes, so the receiver needs the size headers
      // to split it into rows.
      res.set_content(std::string(img.rgba.begin(), img.rgba.end()), "application/octet-stream");
    });
  }
};

std::string editor_assets_folder() { return ZEL_SOURCE_DIR "/refhost/editor/assets"; }

EditorServer::EditorServer(EditorSession &session, std::string assets_folder)
    : impl_(std::make_unique<Impl>(session, std::move(assets_folder))) {
  impl_->routes();
}

EditorServer::~EditorServer() { stop(); }

int EditorServer::bind(int port) {
  int bound = -1;
  if (port == 0)
    bound = impl_->http.bind_to_any_port("127.0.0.1");
  else if (impl_->http.bind_to_port("127.0.0.1", port))
    bound = port;
  if (bound <= 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                             " (in use, or not allowed)");
  // With port 0 this must be the port the system chose, not the 0 that was asked for, or host_ok
  // would refuse every request.
  impl_->port = bound;
  return bound;
}

void EditorServer::run() { impl_->http.listen_after_bind(); }

bool EditorServer::running() const { return impl_->http.is_running(); }

void EditorServer::stop() {
  if (impl_->http.is_running()) impl_->http.stop();
}

}  // namespace refhost
