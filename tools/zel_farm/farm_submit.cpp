#include "tools/zel_farm/farm_submit.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "tools/zel_farm/job_script.h"
#include "tools/zel_farm/run_command.h"

namespace zel_farm {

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
  std::string id = r.output.substr(0, r.output.find_first_of(";\n"));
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

std::string farm_submit(const FarmJob &job, const std::vector<int> &indices, bool hold) {
  const std::string logs = slurm_filename(job.folder + "/logs/");
  std::vector<std::string> common = {"--job-name=zel-farm", "--comment=" + job.folder, "--chdir=" + job.folder};
  if (!job.partition.empty()) common.push_back("--partition=" + job.partition);
  std::vector<std::string> render = common;
  render.push_back("--array=" + array_ranges(indices));
  render.push_back("--output=" + logs + "render_%A_%a.log");
  if (job.threads > 0) render.push_back("--cpus-per-task=" + std::to_string(job.threads));
  if (hold) render.push_back("--hold");
  render.push_back(render_script(job.folder));
  const std::string render_id = sbatch(render);

  std::vector<std::string> merge = common;
  merge.push_back("--dependency=afterany:" + render_id);
  merge.push_back("--output=" + logs + "merge_%j.log");
  merge.push_back(merge_script(job.folder));
  std::string merge_id;
  try {
    merge_id = sbatch(merge);
  } catch (const std::runtime_error &) {
    run_command({"scancel", render_id}, true);  // no array without its merge
    throw;
  }
  std::ofstream list(farm_jobs_list(job.folder), std::ios::app);
  list << render_id << " " << merge_id << "\n";
  if (!list.flush()) throw std::runtime_error(farm_jobs_list(job.folder) + ": cannot be written");
  return render_id;
}

std::vector<std::string> farm_job_ids(const std::string &folder) {
  std::ifstream in(farm_jobs_list(folder));
  std::vector<std::string> ids;
  for (std::string id; in >> id;) ids.push_back(id);
  return ids;
}

int farm_submissions(const std::string &folder) { return static_cast<int>(farm_job_ids(folder).size() / 2); }

}  // namespace zel_farm
