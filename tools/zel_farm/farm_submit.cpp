/*
 * Submits pieces to Slurm and keeps the job list that records them. farm_submit sends the render
 * array first, since the merge jobs need its id for their dependencies, then one merge per frame,
 * and at last appends all the ids as one line. farm_write_scripts has to run before it, because
 * the submissions name the scripts it writes. The readers at the end parse those same lines back
 * into ids and counts, so the line format must change in both places together.
 */
#include "tools/zel_farm/farm_submit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "tools/zel_farm/job_script.h"
#include "tools/zel_farm/run_command.h"

namespace zel_farm {

// Each pass stretches j to the end of a run of consecutive values: {0,1,2,5,7,8} gives
// "0-2,5,7-8". Runs are found only in ascending input; other orders and duplicates come out as
// separate entries, and an empty list gives "".
std::string array_ranges(const std::vector<int> &indices) {
  std::string out;
  for (size_t i = 0; i < indices.size();) {
    size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!out.empty()) out.push_back(',');
    out.append(std::to_string(indices[i]));
    if (j > i) {
      out.push_back('-');
      out.append(std::to_string(indices[j]));
    }
    i = j + 1;
  }
  return out;
}

namespace {

std::string render_script(const std::string &folder) { return folder + "/render.sh"; }
std::string merge_script(const std::string &folder) { return folder + "/merge.sh"; }

std::string sbatch(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"sbatch", "--parsable"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = run_command(argv, true);
  // With --parsable sbatch prints "812" or "812;cluster", so the id ends at the first semicolon or
  // newline.
  std::string id = r.output.substr(0, r.output.find_first_of(";\n"));
  // Only a purely numeric id is accepted, because it goes on into dependencies and the job list,
  // where a stray word would be read as a token of its own.
  if (r.code != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("sbatch refused the job: " + (r.output.empty() ? "exit code " + std::to_string(r.code) : r.output));
  return id;
}

}  // namespace

void farm_write_scripts(const FarmJob &job) {
  const std::pair<std::string, std::string> scripts[] = {
      {render_script(job.folder), job_script(job.farm_program, "task", job.folder)},
      {merge_script(job.folder), job_script(job.farm_program, "merge --retry", job.folder)}};
  for (const auto &[path, text] : scripts) {
    refhost::file_replace_text(path, text);
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error(path + ": cannot be made executable");
  }
}

// Job 812 with indices {4,5} gives "afterany:812_4:812_5". Failed tasks release the merge too,
// which it needs in order to resubmit their pieces.
std::string frame_dependency(const std::string &id, const std::vector<int> &indices) {
  std::string d = "afterany";
  for (int i : indices) d.append(":").append(id).append("_").append(std::to_string(i));
  return d;
}

// Also works on a half-made submission, as it cancels just the merges recorded so far. The exit
// code of scancel is not looked at.
void farm_submission_cancel(const FarmSubmission &s) {
  std::vector<std::string> argv = {"scancel", s.render};
  for (const auto &m : s.merges) argv.push_back(m.second);
  run_command(argv, true);
}

FarmSubmission farm_submit(const FarmJob &job, const std::vector<int> &indices, bool hold) {
  // Only the log path is escaped, since it goes into --output. The %A, %a and %j added later must
  // stay single to be expanded.
  const std::string logs = slurm_filename(job.folder + "/logs/");
  // The comment is what lets status and cancel find the folder again from a bare job id.
  std::vector<std::string> common = {"--job-name=zel-farm", "--comment=" + job.folder, "--chdir=" + job.folder};
  if (!job.partition.empty()) common.push_back("--partition=" + job.partition);
  std::vector<std::string> render = common;
  render.push_back("--array=" + array_ranges(indices));
  render.push_back("--output=" + logs + "render_%A_%a.log");
  if (job.settings.threads > 0) render.push_back("--cpus-per-task=" + std::to_string(job.settings.threads));
  // Holding the array is enough: the merges wait on its tasks anyway.
  if (hold) render.push_back("--hold");
  render.push_back(render_script(job.folder));
  FarmSubmission s;
  s.render = sbatch(render);

  // The pieces' frames, in the order of the indices (pieces run frame by frame).
  const std::vector<FarmPiece> pieces = farm_pieces(job);
  // An index is compared with the last group only, so the indices of a frame must stand together
  // or it would get two merge jobs. With two tiles per frame and frames 10 and 11, indices {1,2,3}
  // give 10:{1} and 11:{2,3}.
  std::vector<std::pair<int, std::vector<int>>> frames;
  for (int i : indices) {
    const int frame = pieces.at(static_cast<size_t>(i)).frame;
    if (frames.empty() || frames.back().first != frame) frames.push_back({frame, {}});
    frames.back().second.push_back(i);
  }
  try {
    for (const auto &[frame, of_frame] : frames) {
      std::vector<std::string> merge = common;
      merge.push_back("--dependency=" + frame_dependency(s.render, of_frame));
      merge.push_back("--output=" + logs + "merge_%j.log");
      // What follows the script name is passed to the script, whose "$@" hands it on to zel-farm.
      merge.insert(merge.end(), {merge_script(job.folder), "--frame", std::to_string(frame)});
      s.merges.push_back({frame, sbatch(merge)});
    }
  } catch (const std::runtime_error &) {
    farm_submission_cancel(s);  // no piece without its frame's merge
    throw;
  }
  // Array 812 with merges 813 and 814 for frames 10 and 11 becomes "812 10:813 11:814".
  std::string line = s.render;
  for (const auto &[frame, id] : s.merges) line.append(" ").append(std::to_string(frame)).append(":").append(id);
  line += "\n";
  // One write on an appending descriptor: merges of several frames may
  // resubmit at the same time.
  const std::string list = farm_jobs_list(job.folder);
  const int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) close(fd);
  if (!written) throw std::runtime_error(list + ": cannot be written");
  return s;
}

namespace {

// Each line of the job list as its tokens.
std::vector<std::vector<std::string>> submissions(const std::string &folder) {
  // A list that does not exist yet reads as no submissions, not as an error.
  std::ifstream in(farm_jobs_list(folder));
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (!tokens.empty()) out.push_back(std::move(tokens));
  }
  return out;
}

}  // namespace

// A render token has no colon, so find gives npos, and adding 1 wraps to 0 and keeps the whole
// token; "10:813" yields "813".
std::vector<std::string> farm_job_ids(const std::string &folder) {
  std::vector<std::string> ids;
  for (const auto &tokens : submissions(folder))
    for (const std::string &t : tokens) ids.push_back(t.substr(t.find(':') + 1));
  return ids;
}

int farm_submissions(const std::string &folder) { return static_cast<int>(submissions(folder).size()); }

int farm_submissions(const std::string &folder, int frame) {
  // The colon keeps frame 1 from matching "11:814", and render ids, having none, never match. A
  // line counts once, however many of its tokens match.
  const std::string prefix = std::to_string(frame) + ":";
  int n = 0;
  for (const auto &tokens : submissions(folder))
    for (const std::string &t : tokens)
      if (t.compare(0, prefix.size(), prefix) == 0) {
        ++n;
        break;
      }
  return n;
}

}  // namespace zel_farm
