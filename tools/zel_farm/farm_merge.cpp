/*
 * Works out from the files in the job folder which pieces are ready, then resubmits the missing
 * ones, refuses, or merges frame by frame. All state between runs is kept on disk as markers for
 * whole pieces, merged frames and cancellation, so a later run skips the frames already done.
 * Within a frame the order matters: settings are checked first, then the outputs put in place,
 * then the frame marker written, and only then the leftovers deleted.
 */
#include "tools/zel_farm/farm_merge.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "refhost/io/file_replace.h"
#include "tools/zel_farm/exr_merge.h"
#include "tools/zel_farm/farm_job.h"
#include "tools/zel_farm/farm_submit.h"
#include "tools/zel_farm/png_merge.h"

namespace zel_farm {

namespace fs = std::filesystem;

namespace {

// An image without its marker may be only partly written, so the file alone doesn't count. The
// marker alone isn't enough either: the piece must exist for each output of the job.
bool piece_whole(const FarmJob &job, const FarmPiece &p) {
  if (!fs::exists(farm_piece_marker(job, p))) return false;
  for (const std::string &out : job.outputs)
    if (!fs::exists(farm_piece_path(job, p, out))) return false;
  return true;
}

bool is_exr(const std::string &path) { return fs::path(path).extension() == ".exr"; }

// A frame in one piece is already the final file: it is moved into place.
void place_whole_frame(const std::string &piece, const std::string &output) {
  // The error code overload is used because a rename across file systems fails, and that case has
  // the fallback below.
  std::error_code ec;
  fs::rename(piece, output, ec);
  if (!ec) return;
  // Another file system: a copy beside the output, renamed over it.
  const std::string temp = output + ".zel-farm-part";
  // The temporary file sits in the output's own directory, so the second rename stays within one
  // file system. Overwriting allows for a leftover from an interrupted run, and the piece is
  // removed last so that a failed copy doesn't lose it.
  fs::copy_file(piece, temp, fs::copy_options::overwrite_existing);
  fs::rename(temp, output);
  fs::remove(piece);
}

// A piece whose marker records other settings than the job's was not
// rendered for this job as it stands (job.json edited, a piece copied in).
void check_settings(const FarmJob &job, const FarmPiece &p) {
  std::ifstream in(farm_piece_marker(job, p), std::ios::binary);
  std::string name, settings;
  // The first line holds the piece's name and is read only to get past it.
  std::getline(in, name);
  std::getline(in, settings);
  const std::string expected = render_settings_json(job.settings).dump();
  // An exact text comparison works because both sides come from render_settings_json and dump(). A
  // marker without a second line leaves settings empty, which also counts as a mismatch.
  if (settings != expected)
    throw std::runtime_error(farm_piece_name(job, p) + " (" + farm_piece_path(job, p, job.outputs.front()) +
                             "): rendered with the settings " + (settings.empty() ? "(none recorded)" : settings) +
                             ", not the job's " + expected + ": the pieces come from different renders");
}

// Expects a frame of the job whose pieces are all whole; farm_merge makes sure of both. The
// pointers gathered here point into the caller's vector, which must not change meanwhile.
void merge_frame(const FarmJob &job, const std::vector<FarmPiece> &pieces, int frame) {
  std::vector<const FarmPiece *> of_frame;
  for (const FarmPiece &p : pieces)
    if (p.frame == frame) of_frame.push_back(&p);
  // Every piece is checked before the first output is placed, so a mismatch leaves the frame's
  // final files as they were.
  for (const FarmPiece *p : of_frame) check_settings(job, *p);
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
  // The marker has to come before the deletions. If the run stops between the two, the next one
  // sees the frame as merged; the other way round, it would take the deleted pieces for missing
  // and render them again.
  refhost::file_replace_text(farm_frame_marker(job, frame), "merged\n");
  for (const FarmPiece *p : of_frame) {
    // fs::remove doesn't throw for a file that is already gone, as with an untiled frame whose
    // piece was moved into place.
    for (const std::string &out : job.outputs) fs::remove(farm_piece_path(job, *p, out));
    fs::remove(farm_piece_marker(job, *p));
  }
}

}  // namespace

int farm_merge(const std::string &folder, bool retry, std::optional<int> frame) {
  try {
    const FarmJob job = farm_job_load(folder);
    // An unlisted frame has no pieces, so none would be found missing and merge_frame would start
    // with an empty list.
    if (frame && std::find(job.frames.begin(), job.frames.end(), *frame) == job.frames.end())
      throw std::runtime_error("frame " + std::to_string(*frame) + " is not one of the job's frames");
    if (fs::exists(farm_cancel_marker(folder))) {
      std::fprintf(stderr, "zel-farm: the job was cancelled: nothing merged\n");
      return 1;
    }
    const std::vector<int> frames = frame ? std::vector<int>{*frame} : job.frames;
    const std::string of_frame = frame ? " frame " + std::to_string(*frame) : "";
    const std::vector<FarmPiece> pieces = farm_pieces(job);
    std::vector<int> missing;
    size_t count = 0;
    // A frame merged by an earlier run that stopped part way has no pieces left.
    for (const FarmPiece &p : pieces) {
      if (std::find(frames.begin(), frames.end(), p.frame) == frames.end()) continue;
      // Counts the pieces of merged frames too, so the total in the error message covers all the
      // frames asked for.
      ++count;
      if (!farm_frame_merged(job, p.frame) && !piece_whole(job, p)) missing.push_back(p.index);
    }
    if (!missing.empty()) {
      // Each frame has its own retries: the submissions that rendered pieces of it.
      int submissions = 0;
      // The highest count among the frames with missing pieces decides for the whole call.
      // Indexing pieces by i works because farm_pieces numbers them by position.
      for (int i : missing)
        submissions = std::max(submissions, farm_submissions(folder, pieces[static_cast<size_t>(i)].frame));
      // With retries at 2, a count of 1 gives retry 1 of 2 and a count of 2 gives retry 2 of 2; a
      // count of 3 falls through to the error that lists the pieces.
      if (retry && submissions <= job.retries) {
        const FarmSubmission s = farm_submit(job, missing, false);
        // The job may be cancelled after the check at the top but before the new submission
        // exists, so the marker is looked at again and the fresh submission withdrawn.
        if (fs::exists(farm_cancel_marker(folder))) {  // cancelled meanwhile
          farm_submission_cancel(s);
          std::fprintf(stderr, "zel-farm: the job was cancelled: nothing merged\n");
          return 1;
        }
        std::fprintf(stderr, "zel-farm: merge%s: %zu piece%s missing; resubmitted as job %s (retry %d of %d)\n",
                     of_frame.c_str(), missing.size(), missing.size() == 1 ? "" : "s", s.render.c_str(), submissions,
                     job.retries);
        return 0;
      }
      std::string names;
      for (int i : missing) {
        const FarmPiece &p = pieces[static_cast<size_t>(i)];
        names += "\n  " + farm_piece_name(job, p) + ": " + farm_piece_path(job, p, job.outputs.front());
      }
      std::fprintf(stderr, "zel-farm: error: cannot merge%s: %zu of %zu pieces missing%s:%s\n", of_frame.c_str(),
                   missing.size(), count,
                   retry ? (" after " + std::to_string(job.retries) + " retr" + (job.retries == 1 ? "y" : "ies")).c_str()
                         : "",
                   names.c_str());
      return 1;
    }
    // Reached only when nothing is missing. Frames with a marker are passed over, so a run after
    // an interrupted one does just the rest.
    for (int f : frames)
      if (!farm_frame_merged(job, f)) merge_frame(job, pieces, f);
    // The pieces folder goes with the last frame; the tasks of frames
    // still rendering write into it.
    if (std::all_of(job.frames.begin(), job.frames.end(), [&](int f) { return farm_frame_merged(job, f); })) {
      // The error code is ignored on purpose: a folder that can't be removed doesn't turn a
      // finished merge into a failure.
      std::error_code ec;
      fs::remove(folder + "/pieces", ec);  // only when empty
    }
    if (frame) std::fprintf(stderr, "zel-farm: merged frame %d\n", *frame);
    else std::fprintf(stderr, "zel-farm: merged %zu frame%s\n", frames.size(), frames.size() == 1 ? "" : "s");
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-farm: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace zel_farm
