/*
 * Holds the single scene record, built on first use, along with the strings its name and filename
 * point into. The camera sits apart in an atomic, which the record's renderCamera function reads
 * at each call. Other fields have no lock, so they must not be changed while another thread reads
 * them.
 */
#include "refhost/services/scene_info_service.h"

#include <atomic>

#include "host/scene_info.h"

namespace refhost {

namespace {

std::string scene_name;
std::string scene_filename;
// Read by renderCamera from render threads while the main thread may set it.
std::atomic<HostItemID> camera{nullptr};

HostItemID render_camera(HostTime /*time*/) { return camera.load(); }

HostSceneInfo make_default() {
  HostSceneInfo info{};
  info.numPoints = 0;
  info.numPolygons = 0;
  info.renderType = 0;
  info.renderOpts = HOST_ROPT_SHADOWTRACE | HOST_ROPT_REFLECTTRACE | HOST_ROPT_REFRACTTRACE;
  info.frameStart = 1;
  info.frameEnd = 1;
  info.frameStep = 1;
  info.framesPerSecond = 30.0;
  info.frameWidth = 640;
  info.frameHeight = 480;
  info.pixelAspect = 1.0;
  info.minSamplesPerPixel = 1;
  info.maxSamplesPerPixel = 1;
  info.recursionDepth = 16;
  info.numThreads = 1;
  info.renderCamera = render_camera;
  return info;
}

HostSceneInfo &record() {
  static HostSceneInfo info = [] {
    HostSceneInfo fresh = make_default();
    scene_name = "Untitled";
    fresh.name = scene_name.c_str();
    fresh.filename = scene_filename.c_str();
    return fresh;
  }();
  return info;
}

}  // namespace

HostSceneInfo &scene_info() { return record(); }

void scene_info_set_name(const std::string &name) {
  scene_name = name;
  record().name = scene_name.c_str();
}

void scene_info_set_filename(const std::string &filename) {
  scene_filename = filename;
  // Assigning the string may move its characters, so the record's pointer has to be taken again.
  record().filename = scene_filename.c_str();
}

void scene_info_set_camera(HostItemID item) { camera.store(item); }

void scene_info_reset() {
  // This overwrites the whole record and leaves both string pointers null until the two setters
  // below fill them in; renderCamera is set again by the defaults.
  record() = make_default();
  scene_info_set_name("Untitled");
  scene_info_set_filename("");
  camera.store(nullptr);
}

}  // namespace refhost
