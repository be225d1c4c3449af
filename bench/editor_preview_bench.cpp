// The editor's answer to a change: from the request that sets a value
// (examples/specular/specular_beams.json, Layer-2 "Specular gain") to the
// first, coarse preview image of the new state, through the session's
// worker as the web server calls it. The goal is 150 ms; "ms" is the mean
// of the session's own measure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "refhost/editor/editor_session.h"

namespace {

using J = nlohmann::ordered_json;

void BM_EditorFirstPreview(benchmark::State &state) {
  // A copy: the session never writes unless saved, but keep the example safe.
  const std::filesystem::path scene = std::filesystem::temp_directory_path() / "zel_editor_bench.json";
  std::filesystem::copy_file(ZEL_SOURCE_DIR "/examples/specular/specular_beams.json", scene,
                             std::filesystem::copy_options::overwrite_existing);
  refhost::EditorOptions o;
  o.scene_path = scene.string();
  o.module_path = ZEL_MODULE_PATH;
  o.threads = static_cast<int>(state.range(0));
  refhost::EditorSession session(o);
  refhost::EditorImage img;
  uint64_t seq = 0;
  double total_ms = 0.0;
  int n = 0;
  for (auto _ : state) {
    const double gain = (n % 2) ? 0.3 : 0.7;
    refhost::EditorReply r = session.set_value(
        J{{"place", "/surfaces/0/shader"}, {"control", "Layer-2/Specular gain"}, {"value", gain}});
    if (r.status != 200) {
      state.SkipWithError("the edit was refused");
      break;
    }
    const uint64_t g = r.body["generation"].get<uint64_t>();
    do {
      if (!session.image(refhost::EditorView::Preview, seq, std::chrono::seconds(30), img)) break;
      seq = img.seq;
    } while (img.generation < g);
    total_ms += img.latency_ms;
    ++n;
  }
  if (n) state.counters["ms"] = total_ms / n;
  std::filesystem::remove(scene);
}
BENCHMARK(BM_EditorFirstPreview)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
