// LoadReader: a HostLoadState over a SaveTree.
//
// Reads take items in order at the current level. A read that meets the
// end of the level, or an item of another type, comes up short: the count
// says how many values were read, the rest of the array is zeroed, and the
// item that did not fit stays unread. findBlock looks forward at the
// current level for the next block whose identifier is listed, skipping
// what comes before it; when none follows nothing moves. endBlock leaves
// the current block wherever the reading stood in it.
#pragma once

#include <string>
#include <vector>

#include "host/io_state.h"
#include "refhost/io/save_tree.h"

namespace refhost {

class LoadReader {
 public:
  explicit LoadReader(SaveTree tree, int ioMode = HOST_IO_BINARY);
  // Over decoded bytes: a decoding error is kept as error(), and the reads
  // come up short where the damage began.
  explicit LoadReader(DecodedTree decoded, int ioMode = HOST_IO_BINARY);
  LoadReader(const LoadReader &) = delete;
  LoadReader &operator=(const LoadReader &) = delete;

  // The state handed to the module's load; valid while the reader lives.
  const HostLoadState *state() const { return &state_; }
  int depth() const { return static_cast<int>(frames_.size()) - 1; }
  // True when every item of the top level was read or skipped.
  bool at_end() const;
  // The decoding error, else the first short read ("depth 1, item 3:
  // expected FP, found I4"); empty when all went well.
  const std::string &error() const { return error_; }
  // Short reads met so far.
  int short_reads() const { return short_reads_; }

 private:
  struct Frame {
    const std::vector<SaveItem> *items;
    std::size_t pos;
  };
  static int read_i4(void *data, int32_t *values, int count);
  static int read_fp(void *data, float *values, int count);
  static int read_str(void *data, char *buf, int max);
  static uint32_t find_block(void *data, const HostBlockIdent *list);
  static void end_block(void *data);
  static int depth_of(void *data);

  void init(int ioMode);
  // The next item at the current level if it has `kind`, else null (and
  // the short read is noted).
  const SaveItem *take(SaveItem::Kind kind);
  void note(const std::string &problem);

  HostLoadState state_{};
  SaveTree tree_;
  std::vector<Frame> frames_;
  std::string error_;
  int short_reads_ = 0;
};

}  // namespace refhost
