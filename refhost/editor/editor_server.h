// The editor's web server: one page with its script and style sheet, and
// the JSON API over an EditorSession, on the loopback address only.
//
//   GET  /, /editor.js, /editor.css   the page (from the assets folder)
//   GET  /api/panels                  every instance's panel and values
//   POST /api/value   {"place", "control", "value"}
//   POST /api/view    {"surface"?, "shape"?, "width"?}
//   POST /api/save    {"path"?}
//   GET  /api/image?view=preview|scene&after=SEQ[&wait=MS]
//        the newest image newer than SEQ as 8-bit RGBA rows (headers
//        X-Seq, X-Width, X-Height, X-Pass, X-Passes, X-Generation,
//        X-Latency-Ms), or 204 when none came within the wait.
//
// Nothing else is served: no request names a file. Bodies over 64 KiB get
// 413, bodies that are not JSON 400, POSTs that are not
// application/json 415, and requests whose Host is not this server's
// loopback address 403 (a web page elsewhere cannot drive the editor
// through a name that resolves here).
#pragma once

#include <memory>
#include <string>

#include "refhost/editor/editor_session.h"

namespace refhost {

// The page's own files in the source tree.
std::string editor_assets_folder();

class EditorServer {
 public:
  EditorServer(EditorSession &session, std::string assets_folder);
  ~EditorServer();
  EditorServer(const EditorServer &) = delete;
  EditorServer &operator=(const EditorServer &) = delete;

  // Binds 127.0.0.1:port (0: a free port) and returns the port; throws
  // std::runtime_error when it cannot.
  int bind(int port);
  // Serves until stop(); call after bind.
  void run();
  // Whether run() is serving; stop() ends only a server that is.
  bool running() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace refhost
