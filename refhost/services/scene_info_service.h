// "LW Scene Info 2": one scene-description record for the process. The
// render loop and the tests set its fields directly; `renderCamera`
// answers the item set with scene_info_set_camera at every time.
#pragma once

#include <string>

#include "host/scene_info.h"

namespace refhost {

HostSceneInfo &scene_info();
// Strings are kept here so the record's pointers stay valid.
void scene_info_set_name(const std::string &name);
void scene_info_set_filename(const std::string &filename);
void scene_info_set_camera(HostItemID camera);
// Defaults: 640x480, frame 1 to 1 step 1 at 30 fps, pixel aspect 1, one
// sample per pixel, recursion 16, one thread, shadow, reflection and
// refraction tracing on, no ambient light, no camera.
void scene_info_reset();

}  // namespace refhost
