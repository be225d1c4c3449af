#include "tools/zel_farm/farm_merge.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "tools/zel_farm/exr_merge.h"
#include "tools/zel_farm/farm_job.h"
#include "tools/zel_farm/farm_submit.h"
#include "tools/zel_farm/png_merge.h"

namespace zel_farm {

namespace fs = std::filesystem;

namespace {

bool piece_whole(const FarmJob &job, const FarmPiece &p) {
  if (!fs::exists(farm_piece_marker(job, p))) return false;
  for (const std::string &out : job.outputs)
    if (!fs::exists(farm_piece_path(job, p, out))) return false;
  return true;
}

bool is_exr(const std::string &path) { return fs::path(path).extension() == ".exr"; }

// A frame in one piece is already the final file: it is moved into place.
void place_whole_frame(const std::string &piece, const std::string &output) {
  std::error_code ec;
  fs::rename(piece, output, ec);
  if (!ec) return;
  // Another file system: a copy beside the output, renamed over it.
  const std::string temp = output + ".zel-farm-part";
  fs::copy_file(piece, temp, fs::copy_options::overwrite_existing);
  fs::rename(temp, output);
  fs::remove(piece);
}

void merge_frame(const FarmJob &job, const std::vector<FarmPiece> &pieces, int frame) {
  std::vector<const FarmPiece *> of_frame;
  for (const FarmPiece &p : pieces)
    if (p.frame == frame) of_frame.push_back(&p);
  for (const std::string &out : job.outputs) {
    const std::string final_path = farm_output_path(job, out, frame);
    if (!farm_tiled(job)) {
      place_whole_frame(farm_piece_path(job, *of_frame.front(), out), final_path);
      continue;
    }
    std::vector<PieceFile> files;
    for (const FarmPiece *p : of_frame) files.push_back({farm_piece_path(job, *p, out), p->rect, farm_piece_name(job, *p)});
    if (is_exr(out)) exr_merge(files, job.width, job.height, final_path);
    else png_merge(files, job.width, job.height, final_path);
  }
  refhost::file_replace_text(farm_frame_marker(job, frame), "merged\n");
  for (const FarmPiece *p : of_frame) {
    for (const std::string &out : job.outputs) fs::remove(farm_piece_path(job, *p, out));
    fs::remove(farm_piece_marker(job, *p));
  }
}

}  // namespace

int farm_merge(const std::string &folder, bool retry) {
  try {
    const FarmJob job = farm_job_load(folder);
    if (fs::exists(farm_cancel_marker(folder))) {
      std::fprintf(stderr, "zel-farm: the job was cancelled: nothing merged\n");
      return 1;
    }
    const std::vector<FarmPiece> pieces = farm_pieces(job);
    std::vector<int> missing;
    // A frame merged by an earlier run that stopped part way has no pieces left.
    for (const FarmPiece &p : pieces)
      if (!fs::exists(farm_frame_marker(job, p.frame)) && !piece_whole(job, p)) missing.push_back(p.index);
    if (!missing.empty()) {
      const int submissions = farm_submissions(folder);
      if (retry && submissions <= job.retries) {
        const std::string id = farm_submit(job, missing, false);
        std::fprintf(stderr, "zel-farm: %zu piece%s missing; resubmitted as job %s (retry %d of %d)\n",
                     missing.size(), missing.size() == 1 ? "" : "s", id.c_str(), submissions, job.retries);
        return 0;
      }
      std::string names;
      for (int i : missing) {
        const FarmPiece &p = pieces[static_cast<size_t>(i)];
        names += "\n  " + farm_piece_name(job, p) + ": " + farm_piece_path(job, p, job.outputs.front());
      }
      std::fprintf(stderr, "zel-farm: error: cannot merge: %zu of %zu pieces missing%s:%s\n", missing.size(),
                   pieces.size(),
                   retry ? (" after " + std::to_string(job.retries) + " retr" + (job.retries == 1 ? "y" : "ies")).c_str()
                         : "",
                   names.c_str());
      return 1;
    }
    for (int frame : job.frames)
      if (!fs::exists(farm_frame_marker(job, frame))) merge_frame(job, pieces, frame);
    std::error_code ec;
    fs::remove(folder + "/pieces", ec);  // only when empty
    std::fprintf(stderr, "zel-farm: merged %zu frame%s\n", job.frames.size(), job.frames.size() == 1 ? "" : "s");
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace zel_farm
