/*
 * Tests the image list service the way a client uses it, through the table of function pointers
 * that `global_lookup` returns once the services are installed. Images go in through the
 * `ImageLibrary` singleton and are read back through the table, so both sides must agree on the
 * same identifiers. As the library is shared by the whole process, the fixture empties it before
 * and after each test. Saving and loading run against `StringRecord`, which keeps a scene record
 * in memory.
 */
#include "refhost/image/image_list_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/service_names.h"
#include "refhost/services/service_registry.h"

namespace {

namespace fs = std::filesystem;

refhost::ImageRGB solid(int width, int height, float r, float g, float b) {
  refhost::ImageRGB image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height; ++i)
    for (float v : {r, g, b}) image.rgb.push_back(v);
  return image;
}

// An identifier is a small integer carried in a pointer type and is not dereferenced here, so the
// cast back gives 1, 2, 3 in the order of adding.
uintptr_t number(HostImageID id) { return reinterpret_cast<uintptr_t>(id); }

// A scene record kept as a list of strings: enough of a save and load
// state for the two strings an image record holds.
struct StringRecord {
  std::vector<std::string> items;
  size_t next = 0;

  static void write_str(void *data, const char *text) { static_cast<StringRecord *>(data)->items.push_back(text); }
  static int read_str(void *data, char *buffer, int max) {
    auto *record = static_cast<StringRecord *>(data);
    if (record->next >= record->items.size()) return -1;
    const std::string &text = record->items[record->next++];
    if (max > 0) {
      // One byte of the buffer is kept for the terminator. The full length is returned even when
      // the copy was cut, so a caller can notice a string that did not fit: with `max` 1024, a
      // string of 5000 copies 1023 characters and returns 5000.
      const size_t count = std::min(text.size(), static_cast<size_t>(max - 1));
      std::memcpy(buffer, text.data(), count);
      buffer[count] = 0;
    }
    return static_cast<int>(text.size());
  }
  HostSaveState save_state() {
    HostSaveState state{};
    state.writeData = this;
    state.writeStr = write_str;
    return state;
  }
  HostLoadState load_state() {
    HostLoadState state{};
    state.readData = this;
    state.readStr = read_str;
    return state;
  }
};

class ImageListService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library outlives the test, so images left by an earlier one would shift the identifiers.
    // The services are installed before the lookup that fetches their table.
    refhost::ImageLibrary::instance().clear();
    refhost::image_services_install();
    list_ = static_cast<const HostImageList *>(refhost::global_lookup(HOST_IMAGELIST, 0));
    dir_ = fs::path(::testing::TempDir()) / ("zel_image_list_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    refhost::ImageLibrary::instance().clear();
    fs::remove_all(dir_);
  }

  const HostImageList *list_ = nullptr;
  fs::path dir_;
};

TEST_F(ImageListService, BothServicesAreRegistered) {
  ASSERT_NE(list_, nullptr);
  auto *util = static_cast<const HostImageUtil *>(refhost::global_lookup(HOST_IMAGEUTIL, 0));
  ASSERT_NE(util, nullptr);
  EXPECT_EQ(util->available(), 1);
}

TEST_F(ImageListService, WalksImagesInOrderWithSmallIdentifiers) {
  auto &library = refhost::ImageLibrary::instance();
  EXPECT_EQ(list_->first(), nullptr);
  const HostImageID a = library.add("red", solid(4, 2, 1, 0, 0));
  const HostImageID b = library.add("green", solid(3, 5, 0, 1, 0));
  const HostImageID c = library.add("blue", solid(1, 1, 0, 0, 1));
  EXPECT_EQ(number(a), 1u);
  EXPECT_EQ(number(c), 3u);
  std::vector<HostImageID> walked;
  // The walk ends at null, which is also what identifier 0 would look like, so numbering from 1
  // keeps the first image distinct from the end.
  for (HostImageID id = list_->first(); id; id = list_->next(id)) walked.push_back(id);
  EXPECT_EQ(walked, (std::vector<HostImageID>{a, b, c}));
  EXPECT_EQ(list_->next(nullptr), nullptr);
  EXPECT_STREQ(list_->name(b), "green");
  EXPECT_STREQ(list_->filename(b, 12), "");
  EXPECT_EQ(list_->name(reinterpret_cast<HostImageID>(uintptr_t{99})), nullptr);
  EXPECT_EQ(list_->sceneID(b, 3.0), b);
  EXPECT_EQ(list_->sceneID(reinterpret_cast<HostImageID>(uintptr_t{99}), 0.0), nullptr);

  // Clearing restarts the numbering, so an identifier kept from before would name a different
  // image or none.
  library.clear();
  EXPECT_EQ(list_->first(), nullptr);
  EXPECT_EQ(number(library.add("again", solid(1, 1, 0, 0, 0))), 1u);
}

TEST_F(ImageListService, SizePixelsAndSamples) {
  auto &library = refhost::ImageLibrary::instance();
  refhost::ImageRGB image = solid(3, 2, 0, 0, 0);
  image.pixel(2, 1)[0] = 5.0f;
  image.pixel(0, 0)[1] = 2.0f;
  const HostImageID id = library.add("pattern", image);
  int width = 0, height = 0;
  list_->size(id, &width, &height);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  list_->size(nullptr, &width, &height);
  EXPECT_EQ(width + height, 0);

  struct Case {
    int x, y;
    float r, g;
  };
  // The last three cases lie just outside the 3 x 2 image and must read as black. The buffer
  // starts at 9, so a call that wrote nothing would show.
  for (const Case &c : {Case{2, 1, 5, 0}, Case{0, 0, 0, 2}, Case{1, 0, 0, 0}, Case{3, 0, 0, 0}, Case{-1, 0, 0, 0},
                        Case{0, 2, 0, 0}}) {
    float rgb[3] = {9, 9, 9};
    list_->RGB(id, c.x, c.y, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.x << ", " << c.y;
    EXPECT_EQ(rgb[1], c.g) << c.x << ", " << c.y;
    EXPECT_EQ(rgb[2], 0.0f);
  }
  float rgb[3];
  list_->sample(id, 1.0, 1.0, rgb);  // the bottom-right pixel, edges clamped
  EXPECT_FLOAT_EQ(rgb[0], 5.0f);
  list_->sample(reinterpret_cast<HostImageID>(uintptr_t{42}), 0.5, 0.5, rgb);
  EXPECT_EQ(rgb[0], 0.0f);

  EXPECT_FALSE(library.aa_requested(id));
  list_->needAA(id);
  EXPECT_TRUE(library.aa_requested(id));
}

TEST_F(ImageListService, FilesAreLoadedOnceAndNamedAfterTheirFile) {
  const std::string path = (dir_ / "sky.hdr").string();
  const std::vector<float> pixels(2 * 2 * 3, 0.5f);
  refhost::image_write_hdr(path, 2, 2, pixels.data());
  auto &library = refhost::ImageLibrary::instance();
  library.add("first", solid(1, 1, 0, 0, 0));
  const HostImageID id = library.add(path);
  // The extra "." makes a different string for the same file, so matching has to go by the file
  // the path leads to and not by its text.
  EXPECT_EQ(library.add((dir_ / "." / "sky.hdr").string()), id);
  EXPECT_STREQ(list_->name(id), "sky");
  EXPECT_EQ(list_->filename(id, 0), path);
  EXPECT_THROW(library.add((dir_ / "none.png").string()), std::runtime_error);
}

TEST_F(ImageListService, SceneRecordsFindOrLoadTheImage) {
  const std::string path = (dir_ / "wall.png").string();
  const std::vector<float> pixels(4 * 4 * 3, 0.25f);
  refhost::image_write_png(path, 4, 4, pixels.data());
  auto &library = refhost::ImageLibrary::instance();
  const HostImageID memory = library.add("memory", solid(2, 2, 1, 1, 1));
  const HostImageID file = library.add(path);

  StringRecord record;
  const HostSaveState save = record.save_state();
  list_->save(file, &save);
  list_->save(memory, &save);
  list_->save(nullptr, &save);
  // Each save writes two strings, the path and then the name. The memory image has an empty path,
  // and a null image still writes two empty strings, so the pairs stay aligned for the loads
  // below.
  ASSERT_EQ(record.items, (std::vector<std::string>{path, "wall", "", "memory", "", ""}));

  // The same session finds its images; a fresh one loads the file again.
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh library" : "same library");
    if (fresh) {
      // The memory image has no file to load from, so it must be put back under its name before
      // the record can find it.
      library.clear();
      library.add("memory", solid(2, 2, 1, 1, 1));
    }
    record.next = 0;
    const HostLoadState load = record.load_state();
    const HostImageID loaded = list_->load(&load);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(list_->filename(loaded, 0), path.c_str());
    if (!fresh) {
      EXPECT_EQ(loaded, file);
    }
    EXPECT_EQ(list_->load(&load), library.find_name("memory"));
    EXPECT_EQ(list_->load(&load), nullptr);  // the empty record
    EXPECT_EQ(list_->load(&load), nullptr);  // no more data
  }
}

TEST_F(ImageListService, DamagedRecordsLoadAsNoImage) {
  struct Case {
    const char *name;
    std::vector<std::string> items;
  };
  // The records break at different steps: the strings run out, the file is missing or empty, the
  // path is too long, or no image in memory has the name. The result must be null each time, with
  // no exception escaping from the call.
  const std::vector<Case> cases = {
      {"no strings", {}},
      {"path without a name", {"/x/wall.png"}},
      {"missing file", {(dir_ / "gone.png").string(), "gone"}},
      {"not an image", {"/dev/null", "null"}},
      {"path too long", {std::string(5000, 'a'), "long"}},
      {"unknown memory image", {"", "nobody"}},
  };
  for (const Case &c : cases) {
    StringRecord record{c.items};
    const HostLoadState load = record.load_state();
    EXPECT_EQ(list_->load(&load), nullptr) << c.name;
  }
  EXPECT_EQ(list_->load(nullptr), nullptr);
  list_->save(nullptr, nullptr);  // nothing to write to: no effect
}

}  // namespace
