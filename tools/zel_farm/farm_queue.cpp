/*
 * Reports on and cancels the Slurm jobs behind one farm job. Both entry points turn their argument
 * into a job folder, read the ids submitted for it from the folder's job list, and pass them
 * comma-joined to Slurm's own commands. Without a known folder they work on the given id alone.
 * The counts of rendered pieces and merged frames come from the job folder's side, not from Slurm,
 * which is asked only what it still has queued or recorded. Exceptions end here as a message on
 * stderr and a return value of 1.
 */
#include "tools/zel_farm/farm_queue.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tools/zel_farm/farm_job.h"
#include "tools/zel_farm/farm_submit.h"
#include "tools/zel_farm/run_command.h"

namespace zel_farm {

namespace fs = std::filesystem;

namespace {

// Takes array task ids too: "812" and "812_4" pass, while "_4", "" and anything with a letter,
// dash or comma do not, so an option-like word never reaches squeue or scancel as an id.
bool is_job_id(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789_") == std::string::npos && s.front() != '_';
}

// The job folder that `job` names, or "" for a Slurm job id whose folder
// is not known (any more).
std::string job_folder(const std::string &job) {
  // The folder is tried before the id, so a job folder whose name is all digits is still taken as
  // a folder.
  if (fs::exists(farm_job_file(job))) return fs::absolute(job).lexically_normal().string();
  if (!is_job_id(job)) throw std::runtime_error(job + ": neither a zel-farm job folder nor a Slurm job id");
  // %k prints the job's comment, which farm_submit sets to the job folder. An array can answer
  // with several lines, so only the first is kept.
  const CommandResult r = run_command({"squeue", "-h", "-t", "all", "-j", job, "-o", "%k"}, true);
  std::string folder = r.code == 0 ? r.output.substr(0, r.output.find('\n')) : "";
  // A job of some other program may carry any comment, so the text counts as a folder only when a
  // farm job file is found there.
  return !folder.empty() && fs::exists(farm_job_file(folder)) ? folder : "";
}

std::string joined(const std::vector<std::string> &ids) {
  std::string s;
  for (const std::string &id : ids) s += (s.empty() ? "" : ",") + id;
  return s;
}

bool print(const CommandResult &r, const char *what) {
  if (r.code == 0) std::fputs(r.output.c_str(), stdout);
  else std::printf("%s: not available (%s)\n", what, r.output.empty() ? "no answer" : r.output.substr(0, r.output.find('\n')).c_str());
  return r.code == 0;
}

// Whether any of the jobs is still waiting, running or ending; true when
// Slurm cannot be asked.
bool any_active(const std::string &ids) {
  // Without ids there is nothing to wait for, and squeue is not run at all.
  if (ids.empty()) return false;
  const CommandResult r = run_command({"squeue", "-h", "-t", "PENDING,RUNNING,CONFIGURING,COMPLETING,SUSPENDED,REQUEUED",
                                       "-j", ids, "-o", "%i"}, true);
  // With -h there is no header, so any character besides blanks and newlines is a job. A failed
  // squeue counts as active, which keeps farm_status from declaring a job failed on no evidence.
  return r.code != 0 || r.output.find_first_not_of(" \n") != std::string::npos;
}

// False when squeue could not be asked.
bool show_queue(const std::string &ids) {
  const bool asked =
      print(run_command({"squeue", "-t", "all", "-j", ids, "-o", "%.18i %.9P %.10T %.10M %R"}, true), "squeue");
  // The result of sacct is dropped because a cluster may run without job accounting; squeue alone
  // decides what is returned.
  print(run_command({"sacct", "-X", "-j", ids, "--format=JobID%20,State,ExitCode,Elapsed"}, true),
        "sacct (job accounting)");
  return asked;
}

}  // namespace

int farm_status(const std::string &job) {
  try {
    const std::string folder = job_folder(job);
    if (folder.empty()) {
      std::fprintf(stderr,
                   "zel-farm: Slurm names no zel-farm job folder for job %s (it may have forgotten a finished "
                   "job): zel-farm status FOLDER shows the pieces\n",
                   job.c_str());
      return show_queue(job) ? 0 : 1;
    }
    const FarmJob fj = farm_job_load(folder);
    const std::vector<FarmPiece> pieces = farm_pieces(fj);
    const std::vector<std::string> ids = farm_job_ids(folder);
    size_t whole = 0, merged = 0;
    // A piece of a merged frame counts as rendered with or without its marker. With two frames of
    // four tiles, one frame merged and two markers present for the other, this gives 6 of 8 pieces
    // and 1 of 2 frames.
    for (const FarmPiece &p : pieces)
      whole += farm_frame_merged(fj, p.frame) || fs::exists(farm_piece_marker(fj, p)) ? 1 : 0;
    for (int f : fj.frames) merged += farm_frame_merged(fj, f) ? 1 : 0;
    std::printf("job folder %s\n", folder.c_str());
    std::printf("submissions: %d (Slurm jobs %s)\n", farm_submissions(folder), joined(ids).c_str());
    // The order decides the answer: a cancel marker wins even when every frame is merged, and
    // Slurm is asked about active jobs only when frames are still open.
    if (fs::exists(farm_cancel_marker(folder))) std::printf("state: cancelled\n");
    else if (merged == fj.frames.size()) std::printf("state: merged, %zu frame(s) written\n", merged);
    else if (!any_active(joined(ids)))
      std::printf("state: failed, %zu of %zu pieces rendered, %zu of %zu frames merged, and no job left to render "
                  "or merge the rest (the merges' logs in %s/logs say why)\n",
                  whole, pieces.size(), merged, fj.frames.size(), folder.c_str());
    else std::printf("state: %zu of %zu pieces rendered, %zu of %zu frames merged\n", whole, pieces.size(), merged,
                     fj.frames.size());
    if (!ids.empty()) show_queue(joined(ids));
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return 1;
  }
}

int farm_cancel(const std::string &job) {
  try {
    const std::string folder = job_folder(job);
    // This stands only when no folder was found. Otherwise the folder's whole list replaces it, so
    // naming one merge job cancels the array and the other merges as well.
    std::vector<std::string> ids = {job};
    if (!folder.empty()) {
      // Said first, so that a merge starting now resubmits nothing.
      std::FILE *f = std::fopen(farm_cancel_marker(folder).c_str(), "w");
      if (!f) throw std::runtime_error(farm_cancel_marker(folder) + ": cannot be written");
      std::fclose(f);
      ids = farm_job_ids(folder);
    }
    // A folder that was prepared but never submitted has no ids; it keeps its cancel marker and
    // the call succeeds without running scancel.
    if (ids.empty()) return 0;
    const CommandResult r = run_command({"scancel", joined(ids)}, true);
    std::fputs(r.output.c_str(), stderr);
    if (r.code != 0) {
      std::fprintf(stderr, "zel-farm: error: scancel failed (exit code %d)\n", r.code);
      return 1;
    }
    std::printf("cancelled Slurm jobs %s\n", joined(ids).c_str());
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace zel_farm
