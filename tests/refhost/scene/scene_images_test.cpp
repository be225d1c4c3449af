// A scene's images go into the host's image list; unreadable ones are
// errors naming the scene file and the place that names the image.
#include "refhost/scene/scene_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "refhost/image/image_list_service.h"
#include "refhost/scene/scene_file.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

// Runs scene_parse and then scene_images_load, first on a real picture and then on two scenes that
// point at a text file with a .png name. ImageLibrary is a shared instance, so it is cleared
// before the first load and again at the end to keep entries from leaking between tests. The scene
// files themselves are never written; their paths are only handed to scene_parse.
TEST(SceneImagesTest, ImagesGetIdentifiersAndBadFilesNameTheirPlace) {
  fs::path dir = fs::path(::testing::TempDir()) / "scene_images_test";
  fs::create_directories(dir);
  std::ofstream(dir / "broken.png", std::ios::binary) << "not an image";
  std::string mug;
  for (std::string root : {std::string(ZEL_SOURCE_DIR) + "/examples/mug/mug.png",
                           std::string(ZEL_SOURCE_DIR) + "/../shared/assets/mug/mug.png"})
    if (fs::exists(root)) mug = fs::absolute(root).string();
  ImageLibrary::instance().clear();
  // If neither candidate path exists, this half is skipped and only the error cases run; if both
  // do, the later one is used.
  if (!mug.empty()) {
    Scene s = scene_parse(nlohmann::ordered_json{{"images", {{{"name", "mug"}, {"path", mug}}}}}.dump(),
                          (dir / "a.json").string());
    scene_images_load(s);
    ASSERT_NE(s.images[0].host_id, 0u);
    EXPECT_EQ(ImageLibrary::instance().find_path(mug),
              reinterpret_cast<HostImageID>(static_cast<uintptr_t>(s.images[0].host_id)));
  }
  struct Case {
    const char *text, *place;
  } cases[] = {
      {R"({"images": [{"name": "b", "path": "broken.png"}]})", ": /images/0/path: "},
      {R"({"backdrop": {"environment": "broken.png"}})", ": /backdrop/environment: "},
  };
  for (const Case &c : cases) {
    std::string file = (dir / "b.json").string();
    Scene s = scene_parse(c.text, file);
    try {
      scene_images_load(s);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const SceneError &e) {
      // rfind with position 0 matches only at the start, so the message has to begin with the
      // scene path, followed directly by the place, as in "b.json: /images/0/path: ".
      EXPECT_EQ(std::string(e.what()).rfind(file + c.place, 0), 0u) << e.what();
    }
  }
  ImageLibrary::instance().clear();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace refhost
