/*
 * Registers the scene's images in list order with the shared image library and keeps each handle
 * as a 32-bit number, stopping at the first failure.
 */
#include "refhost/scene/scene_images.h"

#include <cstdint>
#include <stdexcept>

#include "refhost/image/image_list_service.h"
#include "refhost/scene/scene_file.h"

namespace refhost {

void scene_images_load(Scene &scene) {
  for (size_t i = 0; i < scene.images.size(); ++i) {
    SceneImage &im = scene.images[i];
    try {
      HostImageID id = ImageLibrary::instance().add(im.path);
      im.host_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
    } catch (const std::exception &e) {
      // An image without a recorded place is named by index: the third becomes /images/2.
      throw SceneError(scene_error_text(scene.source.empty() ? scene.filename : scene.source,
                                        im.place.empty() ? "/images/" + std::to_string(i) : im.place,
                                        e.what()));
    }
  }
}

}  // namespace refhost
