/*
 * Runs one array task from index to finished piece. The index picks a piece from the list that
 * farm_pieces derives from the loaded job, so it means the same piece here as in farm_submit. The
 * piece's marker is removed before rendering and written again only after zel-render returned 0,
 * so a task that dies in between leaves none.
 */
#include "tools/zel_farm/farm_task.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "tools/zel_farm/farm_job.h"
#include "tools/zel_farm/run_command.h"

namespace zel_farm {

int farm_task(const std::string &folder, int index) {
  try {
    const FarmJob job = farm_job_load(folder);
    if (index < 0) {
      const char *id = std::getenv("SLURM_ARRAY_TASK_ID");
      char *end = nullptr;
      index = id ? static_cast<int>(std::strtol(id, &end, 10)) : -1;
      // A null id is tested first because end is still null then. "" and "12x" are refused here,
      // while "-3" parses and is caught by the range check below.
      if (!id || *id == '\0' || *end != '\0')
        throw std::runtime_error("SLURM_ARRAY_TASK_ID is not set: run this as a task of the job's array");
    }
    const std::vector<FarmPiece> pieces = farm_pieces(job);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<size_t>(index) >= pieces.size())
      throw std::runtime_error("task " + std::to_string(index) + " is not one of the job's " +
                               std::to_string(pieces.size()) + " pieces");
    const FarmPiece &piece = pieces[static_cast<size_t>(index)];
    // A resubmitted piece may have a marker from an earlier run, which must not vouch for files
    // about to be overwritten. Removing a marker that is not there is no error.
    std::filesystem::remove(farm_piece_marker(job, piece));

    std::vector<std::string> argv = {job.render_program, job.scene, "--module", job.module, "-q",
                                     "--frames", std::to_string(piece.frame)};
    const std::vector<std::string> settings = render_settings_args(job.settings);
    argv.insert(argv.end(), settings.begin(), settings.end());
    if (farm_tiled(job)) {
      const TileRect &r = piece.rect;
      argv.insert(argv.end(), {"--crop",
                               std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
                                   std::to_string(r.y1),
                               "--crop-output", "region"});
    }
    // Each final output gets its own piece file; the final names are left to the merge.
    for (const std::string &out : job.outputs) argv.insert(argv.end(), {"-o", farm_piece_path(job, piece, out)});
    std::fprintf(stderr, "zel-farm: task %d renders %s\n", index, farm_piece_name(job, piece).c_str());
    std::fflush(stderr);
    const CommandResult r = run_command(argv, false);
    if (r.code != 0) {
      std::fprintf(stderr, "zel-farm: task %d: zel-render failed (exit code %d)\n", index, r.code);
      // A negative code becomes 1, so the task still ends with an ordinary failure code.
      return r.code > 0 ? r.code : 1;
    }
    refhost::file_replace_text(farm_piece_marker(job, piece), farm_piece_marker_text(job, piece));
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace zel_farm
