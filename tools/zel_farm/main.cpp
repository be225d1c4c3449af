// zel-farm: renders a scene on a Slurm cluster, one array task per frame
// or per tile of a frame, and merges the pieces into the same files that
// one zel-render run writes.
//
//   zel-farm submit SCENE.json -o OUT.png|OUT.exr [-o ...] [--frames A-B]
//                   [--tiles CxR] [--partition P] [--threads N]
//                   [--samples N] [--set NAME=VALUE ...] [--exposure EV]
//                   [--png-depth 8|16] [--exr-half] [--exr-compression C]
//                   [--retries N] [--job-folder DIR] [--render PATH]
//                   [--module PATH] [--hold] [--prepare-only]
//   zel-farm status JOB        (JOB: the job folder or a Slurm job id)
//   zel-farm cancel JOB
//   zel-farm task FOLDER [--index I]   (what each array task runs)
//   zel-farm merge FOLDER [--frame F] [--retry]  (what each frame's merge job runs)
//
// The scene, the outputs, the programs and the job folder must lie on a
// file system every node sees under the same absolute paths (docs/farm.md).
// Tile edges fall on multiples of 16 pixels, so a tiled frame is the same,
// every layer and bit, as the frame rendered whole.
// Exit codes: 0 success; 1 a failure (the message says which); 2 a usage
// error.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/io/file_replace.h"
#include "refhost/render/render_output.h"
#include "refhost/scene/output_guard.h"
#include "refhost/scene/scene_file.h"
#include "tools/zel_farm/farm_job.h"
#include "tools/zel_farm/farm_merge.h"
#include "tools/zel_farm/farm_queue.h"
#include "tools/zel_farm/farm_submit.h"
#include "tools/zel_farm/farm_task.h"
#include "tools/zel_farm/run_command.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1, kExitUsage = 2;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string absolute(const std::string &path) { return fs::absolute(path).lexically_normal().string(); }

std::string own_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the zel-farm program's own path: " + ec.message());
  return self.string();
}

void parse_range(const std::string &text, int &first, int &last) {
  static const std::regex form(R"(^\s*(-?\d{1,9})\s*(?:-\s*(-?\d{1,9})\s*)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) throw UsageError("--frames: expected A-B or A, got \"" + text + "\"");
  first = std::stoi(m[1].str());
  last = m[2].matched ? std::stoi(m[2].str()) : first;
  if (last < first) throw UsageError("--frames: the range " + text + " ends before it starts");
}

void parse_tiles(const std::string &text, int &columns, int &rows) {
  static const std::regex form(R"(^(\d{1,4})[xX](\d{1,4})$)");
  std::smatch m;
  if (!std::regex_match(text, m, form) || std::stoi(m[1].str()) < 1 || std::stoi(m[2].str()) < 1)
    throw UsageError("--tiles: expected CxR (columns x rows, each 1 or more), got \"" + text + "\"");
  columns = std::stoi(m[1].str());
  rows = std::stoi(m[2].str());
}

std::string default_folder(const std::string &first_output) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return (fs::path(first_output).parent_path() / ("zel-farm-" + std::string(stamp) + "-" + std::to_string(getpid())))
      .string();
}

struct SubmitOptions {
  std::string scene, frames, tiles, partition, folder, render, module = ZEL_MODULE_PATH;
  std::vector<std::string> outputs;
  int retries = 2;
  zel_farm::RenderSettings settings;
  bool hold = false, prepare_only = false;
};

// zel-render itself reads the scene with the job's settings, as each task
// will, and makes the plug-ins: a setting it refuses (a value out of
// range, a --set naming no scene value or control) fails the submit, with
// zel-render's message and the kind of its exit code, rather than every
// task.
void check_settings(const zel_farm::FarmJob &job) {
  std::vector<std::string> argv = {job.render_program, job.scene, "--module", job.module, "--describe", "-q"};
  const std::vector<std::string> settings = zel_farm::render_settings_args(job.settings);
  argv.insert(argv.end(), settings.begin(), settings.end());
  const zel_farm::CommandResult r = zel_farm::run_command(argv, true);
  if (r.code == 0) return;
  const std::string marker = "error: ";
  const size_t at = r.output.find(marker);
  const std::string why = at == std::string::npos ? "exit code " + std::to_string(r.code)
                                                  : r.output.substr(at + marker.size(), r.output.find('\n', at) - at - marker.size());
  const std::string message = "zel-render refuses the job: " + why;
  if (r.code == kExitUsage) throw UsageError(message);
  throw std::runtime_error(message);
}

int submit(const SubmitOptions &o) {
  zel_farm::FarmJob job;
  job.farm_program = own_program();
  job.render_program = absolute(o.render.empty() ? (fs::path(job.farm_program).parent_path() / "zel-render").string()
                                                 : o.render);
  job.module = absolute(o.module);
  for (const std::string &p : {job.render_program, job.module})
    if (!fs::is_regular_file(p)) throw std::runtime_error(p + ": no such file");
  if (o.outputs.empty()) throw UsageError("an output is needed: -o OUT.png and/or -o OUT.exr");
  for (const std::string &out : o.outputs) {
    refhost::OutputFormat f;
    if (!refhost::render_output_format(out, f) || f == refhost::OutputFormat::Hdr)
      throw UsageError("-o: expected a .png or .exr file name, got \"" + out + "\"");
    const std::string path = absolute(out);
    refhost::file_check_writable(path);
    job.outputs.push_back(path);
  }
  for (size_t i = 0; i < job.outputs.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (fs::path(job.outputs[i]).extension() == fs::path(job.outputs[j]).extension())
        throw UsageError("-o: one output of each format (.png, .exr): \"" + job.outputs[i] + "\"");
  job.scene = absolute(o.scene);
  if (!fs::is_regular_file(job.scene)) throw std::runtime_error(o.scene + ": no such file");
  job.settings = o.settings;
  check_settings(job);
  refhost::Scene scene;
  try {
    refhost::SceneLoadOptions load;
    load.overrides = job.settings.overrides;  // --set render.width=... changes the frame
    scene = refhost::scene_load(job.scene, load);
  } catch (const std::exception &e) {
    throw std::runtime_error(e.what());
  }
  job.width = scene.render.width;
  job.height = scene.render.height;
  int first = scene.render.frame_start, last = scene.render.frame_end;
  if (!o.frames.empty()) parse_range(o.frames, first, last);
  for (int f = first; f <= last; f += std::max(1, scene.render.frame_step)) job.frames.push_back(f);
  // No output may be a file the render reads.
  std::vector<refhost::SceneInput> inputs = scene.inputs;
  inputs.push_back({job.scene, "the scene file"});
  inputs.push_back({job.module, "the module"});
  const refhost::OutputGuard guard(inputs);
  for (int frame : job.frames)
    for (const std::string &out : job.outputs)
      if (std::string problem = guard.conflict("-o", zel_farm::farm_output_path(job, out, frame)); !problem.empty())
        throw std::runtime_error(problem);
  if (!o.tiles.empty()) parse_tiles(o.tiles, job.columns, job.rows);
  if (zel_farm::farm_tiled(job) && !scene.filters.empty())
    throw UsageError("--tiles: the scene has pixel filters, which read across the edges of a tile, so its tiles "
                     "would not join into the frame rendered whole; render whole frames (drop --tiles)");
  try {
    zel_farm::tile_grid(job.width, job.height, job.columns, job.rows);
  } catch (const std::runtime_error &e) {
    throw UsageError(std::string("--tiles ") + o.tiles + ": " + e.what());
  }
  job.partition = o.partition;
  job.retries = o.retries;
  job.folder = absolute(o.folder.empty() ? default_folder(job.outputs.front()) : o.folder);
  if (fs::exists(job.folder)) throw std::runtime_error(job.folder + ": the job folder exists already");
  fs::create_directories(job.folder + "/pieces");
  fs::create_directories(job.folder + "/logs");
  zel_farm::farm_job_save(job);
  zel_farm::farm_write_scripts(job);
  const size_t count = zel_farm::farm_pieces(job).size();
  if (o.prepare_only) {
    std::printf("%s\n", job.folder.c_str());
    return 0;
  }
  std::vector<int> all(count);
  for (size_t i = 0; i < count; ++i) all[i] = static_cast<int>(i);
  std::string id;
  try {
    id = zel_farm::farm_submit(job, all, o.hold).render;
  } catch (const std::runtime_error &) {
    fs::remove_all(job.folder);  // nothing was submitted
    throw;
  }
  std::printf("%s\n", id.c_str());
  std::fflush(stdout);  // the id first, for scripts that read both streams
  std::fprintf(stderr, "zel-farm: submitted job %s: %zu task%s (%zu frame%s%s), job folder %s\n", id.c_str(), count,
               count == 1 ? "" : "s", job.frames.size(), job.frames.size() == 1 ? "" : "s",
               zel_farm::farm_tiled(job) ? (", " + std::to_string(job.columns * job.rows) + " tiles each").c_str() : "",
               job.folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Renders a scene on a Slurm cluster and merges the pieces.", "zel-farm"};
  app.require_subcommand(1);
  SubmitOptions so;
  CLI::App *sub = app.add_subcommand("submit", "Submit a scene's frames (or tiles of them) as a job array");
  sub->add_option("scene", so.scene, "Scene file (JSON), on a folder every node sees")->required();
  sub->add_option("-o,--output", so.outputs, "Final image, .png or .exr (repeatable, one of each)");
  sub->add_option("--frames", so.frames, "Frame range A-B or one frame A (default: the scene's)");
  sub->add_option("--tiles", so.tiles, "Cut each frame into CxR tiles (columns x rows), one task each");
  sub->add_option("--partition", so.partition, "Slurm partition (default: the cluster's default)");
  sub->add_option("--threads", so.settings.threads, "Render threads of each task, and the CPUs it asks for")
      ->check(CLI::Range(1, 64));
  sub->add_option("--samples", so.settings.samples, "Anti-aliasing samples per pixel (default: the scene's)")
      ->check(CLI::PositiveNumber);
  sub->add_option("--set", so.settings.overrides,
                  "Change a scene value before rendering, as zel-render --set does (the same in every task). "
                  "Repeatable");
  sub->add_option("--exposure", so.settings.exposure, "Exposure in stops applied to PNG colour");
  sub->add_option("--png-depth", so.settings.png_depth, "Bits per PNG channel (8 or 16)")->capture_default_str();
  sub->add_flag("--exr-half", so.settings.exr_half, "Colour layers of OpenEXR files as half floats");
  sub->add_option("--exr-compression", so.settings.exr_compression, "OpenEXR compression (zip, piz, dwaa, none)")
      ->capture_default_str();
  sub->add_option("--retries", so.retries, "Resubmissions of failed pieces before the merge gives up")
      ->check(CLI::Range(0, 20))
      ->capture_default_str();
  sub->add_option("--job-folder", so.folder, "Folder for the scripts, pieces and logs (default: beside the output)");
  sub->add_option("--render", so.render, "zel-render program (default: the one beside zel-farm)");
  sub->add_option("--module", so.module, "Module file")->capture_default_str();
  sub->add_flag("--hold", so.hold, "Submit the render array held (scontrol release JOB starts it)");
  sub->add_flag("--prepare-only", so.prepare_only, "Write the job folder and its scripts, submit nothing");
  std::string job;
  CLI::App *status = app.add_subcommand("status", "Show a job's pieces and its Slurm jobs");
  status->add_option("job", job, "Job folder or Slurm job id")->required();
  CLI::App *cancel = app.add_subcommand("cancel", "Cancel every Slurm job of a farm job");
  cancel->add_option("job", job, "Job folder or Slurm job id")->required();
  std::string folder;
  int index = -1;
  bool retry = false;
  std::optional<int> merge_frame;
  CLI::App *task = app.add_subcommand("task", "Render one piece (run by the array's tasks)");
  task->add_option("folder", folder, "Job folder")->required();
  task->add_option("--index", index, "Piece number (default: SLURM_ARRAY_TASK_ID)")->check(CLI::NonNegativeNumber);
  CLI::App *merge = app.add_subcommand("merge", "Merge the pieces into the final images (run by the merge job)");
  merge->add_option("folder", folder, "Job folder")->required();
  merge->add_flag("--retry", retry, "Resubmit missing pieces while retries are left instead of failing");
  merge->add_option("--frame", merge_frame, "Merge only this frame (default: every frame)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "zel-farm: error: %s (zel-farm --help lists the commands)\n", e.what());
    return kExitUsage;
  }
  try {
    if (*sub) return submit(so);
    if (*status) return zel_farm::farm_status(job);
    if (*cancel) return zel_farm::farm_cancel(job);
    if (*task) return zel_farm::farm_task(folder, index);
    return zel_farm::farm_merge(folder, retry, merge_frame);
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return kExitFailure;
  }
}
