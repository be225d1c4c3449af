// Inputs are never outputs: the files a render reads (scene, meshes,
// material libraries, images, the module) are known by their real paths
// (links followed) and by file identity (hard links), and every output
// path is compared with them before any rendering or saving starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "refhost/scene/scene.h"

namespace refhost {

class OutputGuard {
 public:
  explicit OutputGuard(const std::vector<SceneInput> &inputs);
  // Empty when `path` is no input; else one line saying which input it is.
  std::string conflict(const std::string &option, const std::string &path) const;

 private:
  struct Known {
    std::filesystem::path real;
    dev_t device = 0;
    ino_t inode = 0;
    bool identified = false;
    std::string what;
  };
  std::vector<Known> inputs_;
};

}  // namespace refhost
