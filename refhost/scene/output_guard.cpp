// Comparing output paths with the files a render reads.
#include "refhost/scene/output_guard.h"

#include <sys/stat.h>

namespace refhost {

namespace fs = std::filesystem;

namespace {

fs::path real_path(const std::string &path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::absolute(path, ec).lexically_normal() : real;
}

}  // namespace

OutputGuard::OutputGuard(const std::vector<SceneInput> &inputs) {
  for (const SceneInput &in : inputs) {
    Known k;
    k.real = real_path(in.path);
    k.what = in.what;
    struct stat st {};
    if (::stat(in.path.c_str(), &st) == 0) {
      k.device = st.st_dev;
      k.inode = st.st_ino;
      k.identified = true;
    }
    inputs_.push_back(std::move(k));
  }
}

std::string OutputGuard::conflict(const std::string &option, const std::string &path) const {
  // A file that does not exist yet is no input: every input was read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const fs::path real = real_path(path);
  for (const Known &k : inputs_) {
    const bool same = k.real == real || (k.identified && k.device == st.st_dev && k.inode == st.st_ino);
    if (same)
      return option + ": " + path + " is " + k.what + " (" + k.real.string() +
             "); the render reads it, so it is not written over";
  }
  return {};
}

}  // namespace refhost
