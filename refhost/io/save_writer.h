// SaveWriter: a HostSaveState that records what the module writes into a
// SaveTree. One value per item: writeI4 with count 3 adds three I4 items.
#pragma once

#include <string>
#include <vector>

#include "host/io_state.h"
#include "refhost/io/save_tree.h"

namespace refhost {

class SaveWriter {
 public:
  explicit SaveWriter(int ioMode = HOST_IO_BINARY);
  SaveWriter(const SaveWriter &) = delete;
  SaveWriter &operator=(const SaveWriter &) = delete;

  // The state handed to the module's save; valid while the writer lives.
  const HostSaveState *state() const { return &state_; }
  const SaveTree &tree() const { return tree_; }
  SaveTree take_tree();  // leaves the writer empty
  int depth() const { return static_cast<int>(open_.size()); }
  // Misuse seen while writing (endBlock at the top level, negative counts),
  // empty when none.
  const std::string &error() const { return error_; }

 private:
  static void write_i4(void *data, const int32_t *values, int count);
  static void write_fp(void *data, const float *values, int count);
  static void write_str(void *data, const char *str);
  static void begin_block(void *data, const HostBlockIdent *block, int leaf);
  static void end_block(void *data);
  static int depth_of(void *data);

  std::vector<SaveItem> &current();
  void note(const std::string &problem);

  HostSaveState state_{};
  SaveTree tree_;
  // Path of open blocks: index of each in its parent's items.
  std::vector<std::size_t> open_;
  std::string error_;
};

}  // namespace refhost
