/*
 * Expands a job record into its pieces, derives the names and paths of everything in the job
 * folder, and stores the record as JSON. No list of pieces is saved: each process loads the record
 * and computes the list again, so the order of pieces and the file names must depend on the record
 * alone. Changing either while a job is under way would stop the merge from finding what the tasks
 * wrote.
 */
#include "tools/zel_farm/farm_job.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "refhost/io/file_replace.h"
#include "refhost/render/render_output.h"

namespace zel_farm {

namespace fs = std::filesystem;

// A grid of 1 x 1 counts as not tiled. Piece names and the merge both branch on this, so a whole
// frame is handled alike everywhere.
bool farm_tiled(const FarmJob &job) { return job.columns * job.rows > 1; }

// Frames form the outer loop and tiles the inner one. With frames 5 and 6 and four tiles each,
// tile 1 of frame 6 gets index 4 + 1 = 5. The index equals the position in the vector, and
// farm_merge looks pieces up by it.
std::vector<FarmPiece> farm_pieces(const FarmJob &job) {
  const std::vector<TileRect> tiles = farm_tiled(job) ? tile_grid(job.width, job.height, job.columns, job.rows)
                                                      : std::vector<TileRect>{{0, 0, job.width, job.height}};
  std::vector<FarmPiece> pieces;
  for (int frame : job.frames)
    for (size_t t = 0; t < tiles.size(); ++t)
      pieces.push_back({static_cast<int>(pieces.size()), frame, static_cast<int>(t), tiles[t]});
  return pieces;
}

namespace {

// The piece's image files and its marker share this stem and differ only in extension. The buffer
// has room for two ints of any value.
std::string piece_stem(const FarmJob &job, const FarmPiece &piece) {
  char name[64];
  std::snprintf(name, sizeof name, "frame%d_tile%d", piece.frame, piece.tile);
  return job.folder + "/pieces/" + name;
}

}  // namespace

// Only the extension of the output is used: frame 3, tile 0 of "shot.exr" becomes
// pieces/frame3_tile0.exr.
std::string farm_piece_path(const FarmJob &job, const FarmPiece &piece, const std::string &output) {
  return piece_stem(job, piece) + fs::path(output).extension().string();
}

std::string farm_piece_marker(const FarmJob &job, const FarmPiece &piece) { return piece_stem(job, piece) + ".ok"; }

// dump() without an indent puts the settings on a single line. The merge reads that second line
// back and compares it as text, so the format here and the reading there must change together.
std::string farm_piece_marker_text(const FarmJob &job, const FarmPiece &piece) {
  return farm_piece_name(job, piece) + "\n" + render_settings_json(job.settings).dump() + "\n";
}

std::string farm_piece_name(const FarmJob &job, const FarmPiece &piece) {
  std::string name = "frame " + std::to_string(piece.frame);
  if (farm_tiled(job))
    name += " tile " + std::to_string(piece.tile) + " (x " + std::to_string(piece.rect.x0) + "-" +
            std::to_string(piece.rect.x1) + ", y " + std::to_string(piece.rect.y0) + "-" +
            std::to_string(piece.rect.y1) + ")";
  return name;
}

std::string farm_output_path(const FarmJob &job, const std::string &output, int frame) {
  return refhost::render_output_path(output, frame, job.frames.size() > 1);
}

std::string farm_job_file(const std::string &folder) { return folder + "/job.json"; }
std::string farm_jobs_list(const std::string &folder) { return folder + "/slurm_jobs.txt"; }
std::string farm_cancel_marker(const std::string &folder) { return folder + "/cancelled"; }
// Lies in the job folder itself, not under pieces, so it outlasts the removal of the pieces.
std::string farm_frame_marker(const FarmJob &job, int frame) {
  return job.folder + "/merged_frame" + std::to_string(frame);
}
bool farm_frame_merged(const FarmJob &job, int frame) { return fs::exists(farm_frame_marker(job, frame)); }

// The folder is not stored in the record; farm_job_load fills it in from its argument.
void farm_job_save(const FarmJob &job) {
  nlohmann::ordered_json j;
  j["scene"] = job.scene;
  j["outputs"] = job.outputs;
  j["render_program"] = job.render_program;
  j["module"] = job.module;
  j["farm_program"] = job.farm_program;
  j["frames"] = job.frames;
  j["width"] = job.width;
  j["height"] = job.height;
  j["columns"] = job.columns;
  j["rows"] = job.rows;
  j["settings"] = render_settings_json(job.settings);
  j["partition"] = job.partition;
  j["retries"] = job.retries;
  refhost::file_replace_text(farm_job_file(job.folder), j.dump(2) + "\n");
}

// A missing key or a value of the wrong type makes the JSON library throw, and the handler
// rethrows that with the file's name in front. A new field read with at() therefore makes records
// saved without it unloadable.
FarmJob farm_job_load(const std::string &folder) {
  const std::string file = farm_job_file(folder);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot be read (is " + folder + " a zel-farm job folder?)");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  FarmJob job;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    job.folder = folder;
    job.scene = j.at("scene").get<std::string>();
    job.outputs = j.at("outputs").get<std::vector<std::string>>();
    job.render_program = j.at("render_program").get<std::string>();
    job.module = j.at("module").get<std::string>();
    job.farm_program = j.at("farm_program").get<std::string>();
    job.frames = j.at("frames").get<std::vector<int>>();
    job.width = j.at("width").get<int>();
    job.height = j.at("height").get<int>();
    job.columns = j.at("columns").get<int>();
    job.rows = j.at("rows").get<int>();
    job.settings = render_settings_from_json(j.at("settings"));
    job.partition = j.at("partition").get<std::string>();
    job.retries = j.at("retries").get<int>();
  } catch (const nlohmann::json::exception &e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  // Later code depends on these ranges: the merge takes outputs.front() without a test, and sizes
  // and grid counts must be at least 1. Zero retries is valid and means that nothing is
  // resubmitted.
  if (job.frames.empty() || job.outputs.empty() || job.width < 1 || job.height < 1 || job.columns < 1 ||
      job.rows < 1 || job.retries < 0)
    throw std::runtime_error(file + ": damaged job record");
  return job;
}

}  // namespace zel_farm
