// Puts a scene's images into the host's image list, so that surfaces, the
// backdrop and the "LW Image List 3" service name the same entries.
#pragma once

#include "refhost/scene/scene.h"

namespace refhost {

// Adds every image of the scene to ImageLibrary::instance() (an image
// already there is reused) and records its identifier in
// SceneImage::host_id. A file that cannot be read is a SceneError naming the
// scene file, the image's place in it and the reader's complaint.
void scene_images_load(Scene &scene);

}  // namespace refhost
