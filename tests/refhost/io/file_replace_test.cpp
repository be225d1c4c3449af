// Output files replaced whole or not at all, and folders tried for writing
// before any work.
#include "refhost/io/file_replace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace refhost {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder holding one known file, so a test can compare both the contents
// and the number of files left behind.
class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders;
    // remove_all clears what an earlier run may have left under the same name.
    dir_ = fs::path(::testing::TempDir()) / ("file_replace_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the test body reads it.
    std::ofstream(path("out.txt"), std::ios::binary) << "old contents";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  size_t files() const {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(dir_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  fs::path dir_;
};

TEST_F(FileReplace, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  try {
    file_replace(path("out.txt"), [&](const std::string &temp) {
      // A temporary beside the destination is on the same file system, which a rename needs.
      EXPECT_EQ(fs::path(temp).parent_path(), dir_);
      std::ofstream(temp, std::ios::binary) << "half";
      // The text starts with the temporary's path, so the check in the handler passes only if
      // file_replace has put the destination's path in its place.
      throw std::runtime_error(temp + ": write error");
    });
    // Reached only if file_replace swallows the exception instead of passing it on.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &e) {
    // The message names the destination, never the temporary file.
    EXPECT_EQ(std::string(e.what()), path("out.txt") + ": write error");
  }
  EXPECT_EQ(read("out.txt"), "old contents");
  EXPECT_EQ(files(), 1u);
}

TEST_F(FileReplace, AFinishedWriteReplacesTheFile) {
  file_replace(path("out.txt"), [](const std::string &temp) { std::ofstream(temp) << "new"; });
  EXPECT_EQ(read("out.txt"), "new");
  file_replace(path("fresh.txt"), [](const std::string &temp) { std::ofstream(temp) << "made"; });
  EXPECT_EQ(read("fresh.txt"), "made");
  // Counts out.txt and fresh.txt; a leftover temporary would make it 3.
  EXPECT_EQ(files(), 2u);
}

TEST_F(FileReplace, WritableFoldersAreTriedWithoutLeavingAnything) {
  EXPECT_NO_THROW(file_check_writable(path("new.png")));
  EXPECT_NO_THROW(file_check_writable(path("out.txt")));
  // Still just out.txt: trying new.png must not create it, nor leave a probe file.
  EXPECT_EQ(files(), 1u);
  struct Case {
    std::string path, says;
  };
  // On Linux /proc refuses new files even to root, where removing write permission from an
  // ordinary folder would not stop the test user.
  const Case cases[] = {
      {"/proc/x.png", "/proc/x.png: cannot write in the folder /proc"},
      {path("missing/x.png"), "x.png: the folder " + path("missing") + " does not exist"},
      {dir_.string(), ": is a folder, not a file name"},
  };
  for (const Case &c : cases) {
    try {
      file_check_writable(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace refhost
