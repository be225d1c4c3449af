// zel-render: renders a JSON scene with the module doing the shading.
//
//   zel-render SCENE.json -o OUT.png [--exr OUT.exr] [--frames A-B]
//              [--threads N] [--samples N] [--preview sphere|cube --surface NAME]
//              [--describe] [--stats] [--module PATH] [--quiet]
//              [--save-scene OUT.json [--save-encoding text|binary]]
//
// PNG output is 8-bit sRGB; OpenEXR output is linear with every render
// buffer as a named layer. A frame range numbers the files (OUT_0001.png).
// --save-scene writes the loaded scene back with every plug-in instance's
// own saved data (text by default); without an image output it only saves.
// Outputs never replace inputs: an output path that is one of the files the
// render reads (the scene file, its meshes, material libraries and images,
// the module), by its real path or as a hard link, is refused before
// anything is rendered or saved. Every output is written to a temporary
// file beside it and renamed into place, so a failed write leaves an old
// file whole; each output's folder is tried for writing before the render.
// Exit codes, each failure reported as one line "zel-render: error: ...":
//   0  success (and --help)
//   1  bad input: the command line (unknown options, values out of range
//      such as --threads 0), the scene, the module, or an output that is an
//      input or cannot be written
//   2  a failure while rendering or writing, a frame whose buffers would
//      not fit in the machine's memory included
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/io/file_replace.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/plugins/plugin_host_save.h"
#include "refhost/plugins/radiosity_check.h"
#include "refhost/render/render_output.h"
#include "refhost/render/render_progress.h"
#include "refhost/render/render_session.h"
#include "tools/zel_render/list_controls.h"
#include "tools/zel_render/output_guard.h"

namespace {

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool has_extension(const std::string &path, const std::string &ext) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char &c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ext;
}

void check_writable_folder(const std::string &option, const std::string &path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder))
    throw InputError(option + ": folder \"" + folder.string() + "\" does not exist");
  try {
    refhost::file_check_writable(path);
  } catch (const std::runtime_error &e) {
    throw InputError(option + ": " + e.what());
  }
}

// "A-B" or "A", frame numbers as integers with A <= B.
void parse_frames(const std::string &text, int &first, int &last) {
  static const std::regex form(R"(^\s*(-?\d+)\s*(?:-\s*(-?\d+)\s*)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form))
    throw InputError("--frames: expected A-B or A (frame numbers), got \"" + text + "\"");
  try {
    first = std::stoi(m[1].str());
    last = m[2].matched ? std::stoi(m[2].str()) : first;
  } catch (const std::exception &) {
    throw InputError("--frames: frame number out of range in \"" + text + "\"");
  }
  if (last < first) throw InputError("--frames: the range " + text + " ends before it starts");
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Renders a JSON scene with the ZEL module doing the shading.",
               "zel-render"};
  app.footer(
      "Exit codes: 0 success; 1 bad input (command line, scene, module, or an output that\n"
      "is one of the render's inputs or cannot be written); 2 a failure while rendering or\n"
      "writing (a frame too large for the machine's memory included).");
  std::string scene_path, output, exr, frames, preview, surface, module_path = ZEL_MODULE_PATH;
  std::string save_scene, save_encoding = "text";
  int threads = 0, samples = 0;
  bool describe = false, stats = false, quiet = false;
  std::string list_server;
  bool list_json = false;
  app.add_option("scene", scene_path, "Scene file (JSON; the format: docs/scene-format.md)");
  app.add_option("--list-controls", list_server,
                 "List every control of a plug-in's panel (e.g. ZEL_Vireon), then stop; no scene needed");
  app.add_flag("--json", list_json, "With --list-controls: the list as JSON");
  app.add_option("-o,--output", output, "PNG image to write (8-bit sRGB)");
  app.add_option("--exr", exr, "OpenEXR image to write (linear, every render buffer as a layer)");
  app.add_option("--frames", frames, "Frame range A-B or one frame A (default: the scene's)");
  app.add_option("--threads", threads, "Render threads, 1 to 8 (default: the scene's)")
      ->check(CLI::Range(1, 8));
  app.add_option("--samples", samples, "Anti-aliasing samples per pixel (default: the scene's)")
      ->check(CLI::Range(1, 1024));
  app.add_option("--preview", preview, "Render a material preview on the host's sphere or cube")
      ->check(CLI::IsMember({"sphere", "cube"}));
  app.add_option("--surface", surface, "Surface shown by --preview");
  app.add_flag("--describe", describe, "Print every plug-in instance's description and values, then stop");
  app.add_flag("--stats", stats, "Print rays and shader calls per second after rendering");
  app.add_flag("-q,--quiet", quiet, "No progress output");
  app.add_option("--module", module_path, "Module file to load")->capture_default_str();
  app.add_option("--save-scene", save_scene,
                 "Write the scene back as JSON with every plug-in instance's saved data");
  app.add_option("--save-encoding", save_encoding, "Encoding of the saved plug-in data")
      ->check(CLI::IsMember({"text", "binary"}))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // Usage errors are bad input like any other: one line, exit code 1.
    std::fprintf(stderr, "zel-render: error: %s (zel-render --help lists the options)\n", e.what());
    return 1;
  }

  int stage = 1;  // exit code for failures: 1 input, 2 rendering
  try {
    if (!list_server.empty() || list_json) return zel_render::list_controls(list_server, list_json, module_path);
    if (scene_path.empty()) throw InputError("a scene file is needed (zel-render --help lists the options)");
    if (!describe && output.empty() && exr.empty() && save_scene.empty())
      throw InputError(
          "an output is needed: -o OUT.png, --exr OUT.exr and/or --save-scene OUT.json");
    if (!save_scene.empty() && !has_extension(save_scene, ".json"))
      throw InputError("--save-scene: expected a .json file name, got \"" + save_scene + "\"");
    if (!save_scene.empty() && !preview.empty())
      throw InputError("--save-scene saves the scene, not a material preview: drop --preview");
    if (app.count("--save-encoding") > 0 && save_scene.empty())
      throw InputError("--save-encoding is only used with --save-scene");
    if (!save_scene.empty()) check_writable_folder("--save-scene", save_scene);
    if (!output.empty() && !has_extension(output, ".png"))
      throw InputError("-o: expected a .png file name, got \"" + output + "\"");
    if (!exr.empty() && !has_extension(exr, ".exr"))
      throw InputError("--exr: expected a .exr file name, got \"" + exr + "\"");
    if (!preview.empty() && surface.empty()) throw InputError("--preview needs --surface NAME");
    if (preview.empty() && !surface.empty()) throw InputError("--surface is only used with --preview");
    if (!output.empty()) check_writable_folder("-o", output);
    if (!exr.empty()) check_writable_folder("--exr", exr);
    if (!std::filesystem::exists(scene_path)) throw InputError(scene_path + ": no such file");

    refhost::SessionPreview pv;
    if (!preview.empty()) {
      pv.shape = preview == "cube" ? refhost::PreviewShape::Cube : refhost::PreviewShape::Sphere;
      pv.surface = surface;
    }
    refhost::RenderSession session(scene_path, module_path, pv);
    const refhost::Scene &scene = session.scene();
    if (const std::string w = refhost::radiosity_warning(scene, session.plugins()); !w.empty() && !quiet)
      std::fprintf(stderr, "zel-render: warning: %s\n", w.c_str());
    int first = scene.render.frame_start, last = scene.render.frame_end;
    if (!frames.empty()) parse_frames(frames, first, last);
    if (!preview.empty()) last = first;
    const bool numbered = last > first;
    const int step = std::max(1, scene.render.frame_step);

    // No output may be a file the render reads.
    std::vector<refhost::SceneInput> inputs = scene.inputs;
    inputs.push_back({scene_path, "the scene file"});
    inputs.push_back({module_path, "the module"});
    const zel_render::OutputGuard guard(inputs);
    auto guard_output = [&](const std::string &option, const std::string &path) {
      std::string problem = guard.conflict(option, path);
      if (!problem.empty()) throw InputError(problem);
    };
    if (!save_scene.empty()) guard_output("--save-scene", save_scene);
    if (!describe)
      for (int frame = first; frame <= last; frame += step) {
        if (!output.empty()) guard_output("-o", refhost::render_output_path(output, frame, numbered));
        if (!exr.empty()) guard_output("--exr", refhost::render_output_path(exr, frame, numbered));
      }

    if (!save_scene.empty()) {
      const auto encoding = save_encoding == "binary" ? refhost::PluginDataEncoding::Binary
                                                      : refhost::PluginDataEncoding::Text;
      refhost::plugin_host_save_scene(session.plugins(), scene, save_scene, encoding);
      if (!quiet) std::fprintf(stderr, "saved %s\n", save_scene.c_str());
    }
    if (describe) {
      std::cout << refhost::describe_plugins(session.plugins());
      return 0;
    }
    if (output.empty() && exr.empty()) return 0;

    stage = 2;
    refhost::ProgressReporter progress(stderr, isatty(fileno(stderr)) != 0);
    refhost::RenderJob job = session.job(session.options(threads, samples), first, last);
    job.options.light_buffers = !exr.empty() || !job.plugins.filters.empty();
    job.buffer_copies = exr.empty() ? 1 : 2;  // the OpenEXR writer copies them
    if (!quiet) job.on_progress = [&](const refhost::RenderProgress &p) { progress.update(p); };
    job.on_frame = [&](int frame, const refhost::RenderBuffers &buffers) {
      std::string written;
      if (!output.empty()) {
        std::string path = refhost::render_output_path(output, frame, numbered);
        refhost::render_write_png(path, buffers);
        written = path;
      }
      if (!exr.empty()) {
        std::string path = refhost::render_output_path(exr, frame, numbered);
        refhost::render_write_exr(path, buffers);
        written += (written.empty() ? "" : ", ") + path;
      }
      if (!quiet) progress.frame_done(frame, written);
    };
    refhost::RenderStats rs = refhost::render_run(job);
    if (!quiet) progress.finish();
    if (stats) {
      double s = rs.seconds > 0.0 ? rs.seconds : 1e-9;
      std::printf("frames %d, %.3f s shading, %.0f rays/s, %.0f shader calls/s, %llu rays, %llu shader calls\n",
                  rs.frames, rs.seconds, rs.counters.rays / s, rs.counters.shader_calls / s,
                  static_cast<unsigned long long>(rs.counters.rays),
                  static_cast<unsigned long long>(rs.counters.shader_calls));
    }
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-render: error: %s\n", e.what());
    return dynamic_cast<const InputError *>(&e) ? 1 : stage;
  }
}
