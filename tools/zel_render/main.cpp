// zel-render: renders a JSON scene with the module doing the shading.
//
//   zel-render SCENE.json|- -o OUT.png|OUT.exr|OUT.hdr [-o ...] [--frames A-B]
//              [--threads N] [--samples N] [--set NAME=VALUE ...]
//              [--crop X0,Y0,X1,Y1 [--crop-output full|region]]
//              [--exposure EV] [--png-depth 8|16]
//              [--exr-half] [--exr-compression zip|piz|dwaa|none]
//              [--preview sphere|cube --surface NAME] [--describe] [--stats]
//              [--module PATH] [--quiet|--verbose] [--version]
//              [--save-scene OUT.json [--save-encoding text|binary]]
//
// The scene "-" is read from standard input (relative paths in it resolve
// against the working folder). Each output's format follows its file
// name's extension: PNG (sRGB, 8 or 16 bits, with an sRGB chunk and text
// metadata), OpenEXR (linear, every render buffer as a named layer, depth
// Z, world normal N, world position P and object and surface numbers
// id.object, id.surface, with camera, frame and timing metadata) or
// Radiance RGBE; --exr OUT.exr is
// another name for -o OUT.exr. A frame range numbers the files
// (OUT_0001.png). --set edits the scene before it is read, in the scene
// file's own names (render.width=320, lights.Key.intensity=2) or as
// Surface/Control=value for a control of a surface's shader; repeated
// edits apply in order. --crop renders only a region, given in pixels or,
// when any number has a decimal point, in fractions of the frame; the rest
// of a full-size image is transparent black. On SIGINT the tiles in
// flight are finished, the partial frame is written with the unrendered
// area transparent, and the program exits 130 (a second SIGINT stops it
// at once).
// --save-scene writes the loaded scene back with every plug-in instance's
// own saved data (text by default); without an image output it only saves.
// Outputs never replace inputs: an output path that is one of the files the
// render reads (the scene file, its meshes, material libraries and images,
// the module), by its real path or as a hard link, is refused before
// anything is rendered or saved. Every output is written to a temporary
// file beside it and renamed into place, so a failed write leaves an old
// file whole; each output's folder is tried for writing before the render.
// Exit codes, each failure reported as one line "zel-render: error: ...":
//   0    success (and --help, --version)
//   1    bad input: the scene, the module, or an output that is an input
//        or cannot be written
//   2    a usage error: an unknown option, a value out of range (such as
//        --threads 0), options that do not go together; the line names
//        the option
//   3    a failure while rendering or writing, a frame whose buffers would
//        not fit in the machine's memory included
//   130  interrupted (SIGINT): the partial frame was written, or nothing
//        when the render had not begun
#include <CLI/CLI.hpp>

#include <OpenEXR/OpenEXRConfig.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/io/file_replace.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/plugins/plugin_host_save.h"
#include "refhost/plugins/light_check.h"
#include "tools/zel_render/effect_stats.h"
#include "refhost/render/render_output.h"
#include "refhost/render/render_progress.h"
#include "refhost/render/render_session.h"
#include "tools/zel_render/edit.h"
#include "tools/zel_render/list_controls.h"
#include "refhost/scene/output_guard.h"

namespace {

constexpr int kExitInput = 1, kExitUsage = 2, kExitRender = 3, kExitInterrupted = 130;

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Set by the first SIGINT; the render loop reads it between tiles.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void on_sigint(int) {
  g_interrupted.store(true);
  // A second Ctrl-C stops at once.
  signal(SIGINT, SIG_DFL);
}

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
    throw UsageError("--frames: expected A-B or A (frame numbers), got \"" + text + "\"");
  try {
    first = std::stoi(m[1].str());
    last = m[2].matched ? std::stoi(m[2].str()) : first;
  } catch (const std::exception &) {
    throw UsageError("--frames: frame number out of range in \"" + text + "\"");
  }
  if (last < first) throw UsageError("--frames: the range " + text + " ends before it starts");
}

// "x0,y0,x1,y1" in pixels, or in fractions of the frame when any number
// has a decimal point; the region must lie inside the frame and hold a
// pixel.
refhost::RenderRegion parse_crop(const std::string &text, int width, int height) {
  static const std::regex number(R"(^\s*(\d+(?:\.\d*)?|\.\d+)\s*$)");
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  const std::string form = "--crop: expected x0,y0,x1,y1 in pixels or fractions, got \"" + text + "\"";
  if (parts.size() != 4) throw UsageError(form);
  double v[4];
  bool fractions = false;
  for (int i = 0; i < 4; ++i) {
    if (!std::regex_match(parts[static_cast<size_t>(i)], number)) throw UsageError(form);
    fractions = fractions || parts[static_cast<size_t>(i)].find('.') != std::string::npos;
    v[i] = std::stod(parts[static_cast<size_t>(i)]);
  }
  refhost::RenderRegion r;
  if (fractions) {
    for (double f : v)
      if (f > 1.0) throw UsageError("--crop: fractions run from 0 to 1, got \"" + text + "\"");
    r = {static_cast<int>(std::lround(v[0] * width)), static_cast<int>(std::lround(v[1] * height)),
         static_cast<int>(std::lround(v[2] * width)), static_cast<int>(std::lround(v[3] * height))};
  } else {
    for (double p : v)
      if (p > 1e6) throw UsageError("--crop: \"" + text + "\" lies outside the frame");
    r = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  }
  if (r.x1 > width || r.y1 > height)
    throw UsageError("--crop: \"" + text + "\" reaches outside the " + std::to_string(width) + " x " +
                     std::to_string(height) + " frame");
  if (r.x1 <= r.x0 || r.y1 <= r.y0)
    throw UsageError("--crop: \"" + text + "\" holds no pixel (x1 must exceed x0 and y1 y0)");
  return r;
}

struct Output {
  std::string option, path;
  refhost::OutputFormat format;
};

std::string version_text() {
  return std::string("zel-render ") + ZEL_VERSION + " (OpenEXR " + OPENEXR_VERSION_STRING + ", libpng " +
         PNG_LIBPNG_VER_STRING + ")";
}

// The camera's world-to-camera matrix in OpenEXR's row-vector habit, for
// a camera looking down its +Z with +Y up and +X right.
std::array<float, 16> world_to_camera(const refhost::RenderFrameInfo &f) {
  const refhost::Vec3 axes[3] = {f.right, f.up, f.forward};
  std::array<float, 16> m{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[static_cast<size_t>(r * 4 + c)] = static_cast<float>(axes[c][static_cast<size_t>(r)]);
    double t = 0.0;
    for (int k = 0; k < 3; ++k) t -= axes[c][static_cast<size_t>(k)] * f.eye[static_cast<size_t>(k)];
    m[static_cast<size_t>(12 + c)] = static_cast<float>(t);
  }
  m[15] = 1.0f;
  return m;
}

}  // namespace

int main(int argc, char **argv) {
  struct sigaction sa{};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  CLI::App app{"Renders a JSON scene with the ZEL module doing the shading.", "zel-render"};
  app.footer(
      "Output formats follow the file names: .png, .exr, .hdr.\n"
      "Exit codes: 0 success; 1 bad input (scene, module, or an output that is one of the\n"
      "render's inputs or cannot be written); 2 a usage error (the message names the option);\n"
      "3 a failure while rendering or writing (a frame too large for the machine's memory\n"
      "included); 130 interrupted by Ctrl-C (the partial frame is written).");
  std::string scene_path, exr, frames, preview, surface, module_path = ZEL_MODULE_PATH;
  std::vector<std::string> outputs, overrides;
  std::string save_scene, save_encoding = "text", crop, crop_output = "full", exr_compression = "zip";
  int threads = 0, samples = 0, png_depth = 8;
  double exposure = 0.0;
  bool describe = false, stats = false, quiet = false, verbose = false, exr_half = false;
  std::string list_server, edit_scene;
  bool list_json = false;
  int edit_port = 0;
  app.set_version_flag("--version", version_text(), "Print the program's version and stop");
  app.add_option("scene", scene_path,
                 "Scene file (JSON; the format: docs/scene-format.md), or - to read it from standard input");
  app.add_option("--list-controls", list_server,
                 "List every control of a plug-in's panel (e.g. ZEL_Vireon), then stop; no scene needed");
  app.add_flag("--json", list_json, "With --list-controls: the list as JSON");
  app.add_option("--edit", edit_scene,
                 "Edit the scene's plug-in settings in a web browser (a page on 127.0.0.1 with the panels, "
                 "a live material preview and the scene view; Ctrl-C stops)");
  app.add_option("--port", edit_port, "With --edit: the port to listen on (default: a free one)")
      ->check(CLI::Range(1, 65535));
  app.add_option("-o,--output", outputs,
                 "Image to write; the extension picks the format: .png (sRGB), .exr (linear: every "
                 "render buffer, depth Z, normal N, position P, id.object, id.surface and light passes "
                 "that add up to RGB, as layers), .hdr (Radiance). Repeatable");
  app.add_option("--exr", exr, "OpenEXR image to write (the same as -o OUT.exr)");
  app.add_option("--frames", frames, "Frame range A-B or one frame A (default: the scene's)");
  app.add_option("--threads", threads,
                 "Render threads, 1 to " + std::to_string(refhost::kMaxRenderThreads) +
                     " (default: the scene's, else every core)")
      ->check(CLI::Range(1, refhost::kMaxRenderThreads));
  app.add_option("--samples", samples, "Anti-aliasing samples per pixel (default: the scene's)")
      ->check(CLI::Range(1, 1024));
  app.add_option("--set", overrides,
                 "Change a scene value before rendering: render.width=320, lights.Key.intensity=2, "
                 "\"Surface/Control=value\" for a control of a surface's shader. Repeatable");
  app.add_option("--crop", crop, "Render only x0,y0,x1,y1 (pixels, or fractions of the frame)");
  app.add_option("--crop-output", crop_output,
                 "With --crop: a full-size image with the rest transparent, or only the region")
      ->check(CLI::IsMember({"full", "region"}))
      ->capture_default_str();
  app.add_option("--exposure", exposure, "Exposure in stops applied to PNG colour")->check(CLI::Range(-64.0, 64.0));
  app.add_option("--png-depth", png_depth, "Bits per PNG channel")->check(CLI::IsMember({8, 16}))->capture_default_str();
  app.add_flag("--exr-half", exr_half, "Colour layers of OpenEXR files as half floats (depth, positions and IDs stay 32-bit)");
  app.add_option("--exr-compression", exr_compression, "OpenEXR compression")
      ->check(CLI::IsMember({"zip", "piz", "dwaa", "none"}))
      ->capture_default_str();
  app.add_option("--preview", preview, "Render a material preview on the host's sphere or cube")
      ->check(CLI::IsMember({"sphere", "cube"}));
  app.add_option("--surface", surface, "Surface shown by --preview");
  app.add_flag("--describe", describe, "Print every plug-in instance's description and values, then stop");
  app.add_flag("--stats", stats,
               "Print per frame the time of shading and of the filters, the rays by kind, and the rays and "
               "thread seconds of each of the shader's effects (direct, caustics, radiosity, object light, "
               "inside diffuse, reflection, refraction; the rays their hits' shading casts included), and "
               "the totals");
  auto *quiet_flag = app.add_flag("-q,--quiet", quiet, "No progress output");
  app.add_flag("-v,--verbose", verbose, "Say what is rendered with which settings, and each frame's time")
      ->excludes(quiet_flag);
  app.add_option("--module", module_path, "Module file to load")->capture_default_str();
  app.add_option("--save-scene", save_scene,
                 "Write the scene back as JSON with every plug-in instance's saved data");
  app.add_option("--save-encoding", save_encoding, "Encoding of the saved plug-in data")
      ->check(CLI::IsMember({"text", "binary"}))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "zel-render: error: %s (zel-render --help lists the options)\n", e.what());
    return kExitUsage;
  }

  int stage = kExitInput;  // exit code of failures other than usage and input
  try {
    if (list_json && list_server.empty()) throw UsageError("--json is only used with --list-controls SERVER");
    if (!list_server.empty()) {
      try {
        return zel_render::list_controls(list_server, list_json, module_path);
      } catch (const std::runtime_error &e) {
        throw InputError(e.what());  // the module, or a server it does not have
      }
    }
    if (app.count("--port") > 0 && edit_scene.empty()) throw UsageError("--port is only used with --edit");
    if (!edit_scene.empty()) {
      if (!scene_path.empty() || !outputs.empty() || !exr.empty() || describe || !save_scene.empty() ||
          !preview.empty())
        throw UsageError("--edit SCENE.json takes no other scene, output, --describe or --preview");
      if (!std::filesystem::exists(edit_scene)) throw InputError(edit_scene + ": no such file");
      zel_render::EditSettings es{edit_scene, module_path, edit_port, threads};
      try {
        return zel_render::edit(es, g_interrupted);
      } catch (const std::runtime_error &e) {
        throw InputError(e.what());  // the scene, the module, or a port in use
      }
    }
    if (scene_path.empty()) throw UsageError("a scene file is needed (zel-render --help lists the options)");
    std::vector<Output> out;
    for (const std::string &path : outputs) {
      refhost::OutputFormat f;
      if (!refhost::render_output_format(path, f))
        throw UsageError("-o: expected a .png, .exr or .hdr file name, got \"" + path + "\"");
      out.push_back({"-o", path, f});
    }
    if (!exr.empty()) {
      if (!has_extension(exr, ".exr")) throw UsageError("--exr: expected a .exr file name, got \"" + exr + "\"");
      out.push_back({"--exr", exr, refhost::OutputFormat::Exr});
    }
    const bool from_stdin = scene_path == "-";
    for (const std::string &a : overrides)
      if (a.find('=') == std::string::npos || a.front() == '=')
        throw UsageError("--set \"" + a + "\": expected name=value");
    if (!describe && out.empty() && save_scene.empty())
      throw UsageError("an output is needed: -o OUT.png|OUT.exr|OUT.hdr and/or --save-scene OUT.json");
    if (!save_scene.empty() && !has_extension(save_scene, ".json"))
      throw UsageError("--save-scene: expected a .json file name, got \"" + save_scene + "\"");
    if (!save_scene.empty() && !preview.empty())
      throw UsageError("--save-scene saves the scene, not a material preview: drop --preview");
    if (app.count("--save-encoding") > 0 && save_scene.empty())
      throw UsageError("--save-encoding is only used with --save-scene");
    if (app.count("--crop-output") > 0 && crop.empty()) throw UsageError("--crop-output is only used with --crop");
    if (!preview.empty() && surface.empty()) throw UsageError("--preview needs --surface NAME");
    if (preview.empty() && !surface.empty()) throw UsageError("--surface is only used with --preview");
    if (!save_scene.empty()) check_writable_folder("--save-scene", save_scene);
    for (const Output &o : out) check_writable_folder(o.option, o.path);
    if (!from_stdin && !std::filesystem::exists(scene_path)) throw InputError(scene_path + ": no such file");

    refhost::SessionScene source;
    source.path = from_stdin ? "<stdin>" : scene_path;
    source.from_text = from_stdin;
    if (from_stdin)
      source.text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    source.overrides = overrides;
    refhost::SessionPreview pv;
    if (!preview.empty()) {
      pv.shape = preview == "cube" ? refhost::PreviewShape::Cube : refhost::PreviewShape::Sphere;
      pv.surface = surface;
    }
    refhost::RenderSession session(source, module_path, pv);
    const refhost::Scene &scene = session.scene();
    if (!quiet) {
      std::vector<std::string> warnings = refhost::object_light_warnings(scene, session.plugins());
      if (std::string w = refhost::radiosity_warning(scene, session.plugins()); !w.empty())
        warnings.push_back(std::move(w));
      for (const std::string &w : warnings) std::fprintf(stderr, "zel-render: warning: %s\n", w.c_str());
    }
    int first = scene.render.frame_start, last = scene.render.frame_end;
    if (!frames.empty()) parse_frames(frames, first, last);
    if (!preview.empty()) last = first;
    const bool numbered = last > first;
    const int step = std::max(1, scene.render.frame_step);
    refhost::RenderRegion region;
    if (!crop.empty()) region = parse_crop(crop, scene.render.width, scene.render.height);

    // No output may be a file the render reads.
    std::vector<refhost::SceneInput> inputs = scene.inputs;
    if (!from_stdin) inputs.push_back({scene_path, "the scene file"});
    inputs.push_back({module_path, "the module"});
    const refhost::OutputGuard guard(inputs);
    auto guard_output = [&](const std::string &option, const std::string &path) {
      std::string problem = guard.conflict(option, path);
      if (!problem.empty()) throw InputError(problem);
    };
    if (!save_scene.empty()) guard_output("--save-scene", save_scene);
    if (!describe)
      for (int frame = first; frame <= last; frame += step)
        for (const Output &o : out) guard_output(o.option, refhost::render_output_path(o.path, frame, numbered));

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
    if (out.empty()) return 0;

    // Ctrl-C before the first tile: nothing is rendered and nothing written.
    if (g_interrupted.load()) {
      std::fprintf(stderr, "zel-render: interrupted before rendering: nothing written\n");
      return kExitInterrupted;
    }
    stage = kExitRender;
    const bool any_exr = std::any_of(out.begin(), out.end(), [](const Output &o) {
      return o.format == refhost::OutputFormat::Exr;
    });
    refhost::ProgressReporter progress(stderr, isatty(fileno(stderr)) != 0);
    refhost::RenderJob job = session.job(session.options(threads, samples), first, last);
    job.options.light_buffers = any_exr || !job.plugins.filters.empty();
    job.options.data_planes = any_exr;
    job.buffer_copies = any_exr ? 2 : 1;  // the OpenEXR writer copies them
    job.limits.region = region;
    job.limits.cancel = &g_interrupted;
    if (verbose)
      std::fprintf(stderr, "%s: %d x %d, %d sample%s per pixel, %d thread%s, frames %d-%d%s\n",
                   source.path.c_str(), scene.render.width, scene.render.height, job.options.samples,
                   job.options.samples == 1 ? "" : "s", job.options.threads, job.options.threads == 1 ? "" : "s",
                   first, last, region.whole() ? "" : (", crop " + crop).c_str());
    if (!quiet) job.on_progress = [&](const refhost::RenderProgress &p) { progress.update(p); };

    refhost::OutputOptions written_as;
    written_as.region = region;
    written_as.cropped = !region.whole() && crop_output == "region";
    written_as.exposure = exposure;
    written_as.png_depth = png_depth;
    written_as.exr_half = exr_half;
    written_as.exr_compression = exr_compression == "piz"    ? refhost::ExrCompression::Piz
                                 : exr_compression == "dwaa" ? refhost::ExrCompression::Dwaa
                                 : exr_compression == "none" ? refhost::ExrCompression::None
                                                             : refhost::ExrCompression::Zip;
    const std::string scene_name = from_stdin ? "-" : std::filesystem::path(scene_path).filename().string();
    double filter_total = 0.0;
    job.on_frame_info = [&](const refhost::RenderFrameInfo &f) {
      refhost::ImageMetadata &m = written_as.metadata;
      m = {};
      m.text = {{"Software", version_text()}, {"scene", scene_name}, {"frame", std::to_string(f.frame)}};
      if (f.interrupted) m.text.push_back({"interrupted", "yes"});
      m.ints = {{"frame", f.frame}, {"samples", f.samples}, {"threads", f.threads}};
      m.floats = {{"time", static_cast<float>(f.time)},
                  {"renderTime", static_cast<float>(f.seconds)},
                  {"fieldOfView", static_cast<float>(f.hfov * 180.0 / 3.14159265358979323846)}};
      m.matrices = {{"worldToCamera", world_to_camera(f)}};
      written_as.shaded = f.shaded;
      filter_total += f.filter_seconds;
      if (verbose || stats) {
        const refhost::RenderCounters &c = f.counters;
        auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
        std::fprintf(stats ? stdout : stderr,
                     "frame %d: %.3f s shading, %.3f s filters; %llu rays: %llu camera, %llu light queries, "
                     "%llu shadow, %llu traced (reflection, refraction, radiosity, inside diffuse), %llu measured; "
                     "%llu shader calls\n",
                     f.frame, f.seconds, f.filter_seconds, n(c.rays), n(c.camera_rays), n(c.light_queries),
                     n(c.shadow_rays), n(c.traced_rays), n(c.cast_rays), n(c.shader_calls));
        if (stats) print_effects(("frame " + std::to_string(f.frame)).c_str(), c, f.filter_seconds);
      }
    };
    job.on_frame = [&](int frame, const refhost::RenderBuffers &buffers) {
      std::string written;
      for (const Output &o : out) {
        std::string path = refhost::render_output_path(o.path, frame, numbered);
        refhost::render_write(path, o.format, buffers, written_as);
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
      print_effects("frames", rs.counters, filter_total);
    }
    if (rs.interrupted) {
      std::fprintf(stderr, "zel-render: interrupted: the partial frame was written\n");
      return kExitInterrupted;
    }
    return 0;
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zel-render: error: %s\n", e.what());
    return kExitUsage;
  } catch (const InputError &e) {
    std::fprintf(stderr, "zel-render: error: %s\n", e.what());
    return kExitInput;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zel-render: error: %s\n", e.what());
    return stage;
  }
}
