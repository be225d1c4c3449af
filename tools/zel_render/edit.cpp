/*
 * Runs the editor's server on a second thread while the calling thread polls the stop flag.
 * Shutdown waits up to 5 seconds for the server to be listening, releases pending requests, then
 * stops and joins.
 */
#include "tools/zel_render/edit.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "refhost/editor/editor_server.h"
#include "refhost/editor/editor_session.h"

namespace zel_render {

int edit(const EditSettings &settings, const std::atomic<bool> &stop) {
  refhost::EditorOptions options;
  options.scene_path = settings.scene_path;
  options.module_path = settings.module_path;
  options.threads = settings.threads;
  refhost::EditorSession session(options);
  refhost::EditorServer server(session, refhost::editor_assets_folder());
  // Bound before the thread starts, so a failure throws with no thread left to join.
  const int port = server.bind(settings.port);
  std::printf("zel-render: editing %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", settings.scene_path.c_str(),
              port);
  // A piped stdout is buffered, and the address would otherwise stay unseen while the server runs.
  std::fflush(stdout);
  std::thread serving([&server] { server.run(); });
  while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // stop() only ends a server that has started listening.
  for (int i = 0; i < 500 && !server.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  session.end_waits();  // long polls of the page answer now
  server.stop();
  serving.join();
  return 0;
}

}  // namespace zel_render
