/*
 * Checks the reader of a shared object's exported symbols against two real modules, then against
 * damaged copies of one of them. The copies are written one after another to a single scratch file
 * in the build directory, which is removed at the end. Refusals are read as exception messages
 * that begin with the file's path.
 */
#include "refhost/loader/elf_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An empty result means that nothing was thrown. Exceptions other than std::runtime_error pass
// through and fail the calling test.
std::string elf_error(const std::string &path) {
  try {
    refhost::elf_exported_symbols(path);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

TEST(ElfSymbols, TheBuiltModuleExportsExactlyItsDescriptor) {
  EXPECT_EQ(refhost::elf_exported_symbols(ZEL_MODULE_PATH),
            std::vector<std::string>{"_mod_descrip"});
}

TEST(ElfSymbols, ListsEveryDefinedExportOfATestModule) {
  auto names = refhost::elf_exported_symbols(std::string(ZEL_TEST_MODULE_DIR) + "/counting.so");
  EXPECT_NE(std::find(names.begin(), names.end(), "_mod_descrip"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "test_module_calls"), names.end());
  // Imports (the C library's, for instance) are not exports.
  EXPECT_EQ(std::find(names.begin(), names.end(), "__cxa_finalize"), names.end());
}

TEST(ElfSymbols, DamagedFilesAreRefusedWithoutReadingOutOfBounds) {
  std::ifstream in(ZEL_MODULE_PATH, std::ios::binary);
  const std::vector<char> full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(full.size(), 64u);
  const std::string path = std::string(ZEL_BINARY_DIR) + "/elf_symbols_damaged.so";
  // Truncating on open matters because the same path is reused: without it, a short cut would keep
  // the tail of an earlier, longer one.
  auto write = [&](const std::vector<char> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // Cut at a spread of lengths: each is an error (the section headers sit
  // at the end of the file) or, never, garbage.
  for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{16}, std::size_t{63},
                        std::size_t{64}, full.size() / 2, full.size() - 1}) {
    write(std::vector<char>(full.begin(), full.begin() + static_cast<long>(n)));
    EXPECT_EQ(elf_error(path).rfind(path + ": ", 0), 0u) << n << ": " << elf_error(path);
  }
  // A section header offset far past the end.
  std::vector<char> bad = full;
  // In a 64-bit ELF header the eight bytes from 0x28 hold the section header offset. Filling them
  // with 0x7F gives 0x7F7F7F7F7F7F7F7F, far beyond the file's size yet still positive if read as
  // signed.
  for (int k = 0; k < 8; ++k) bad[0x28 + k] = static_cast<char>(0x7F);
  write(bad);
  EXPECT_NE(elf_error(path).find("lies outside the file"), std::string::npos) << elf_error(path);
  EXPECT_EQ(elf_error(path + ".missing"), path + ".missing: cannot open the file");
  std::remove(path.c_str());
}

}  // namespace
