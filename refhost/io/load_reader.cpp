/*
 * Serves a SaveTree through a table of C-style callbacks: init puts static functions into state_
 * with `this` as readData, and each callback casts that pointer back. The reading position is a
 * stack of frames, one for the top level plus one per entered block. find_block pushes a frame,
 * end_block pops it, and the value reads go through take, which moves the innermost frame only.
 * Frames point into tree_, so the tree must stay unchanged while it is being read.
 */
#include "refhost/io/load_reader.h"

#include <algorithm>
#include <cstring>

namespace refhost {

namespace {

const char *kind_name(SaveItem::Kind kind) {
  switch (kind) {
    case SaveItem::I4: return "I4";
    case SaveItem::FP: return "FP";
    case SaveItem::Str: return "Str";
    case SaveItem::Block: return "block";
  }
  return "?";
}

}  // namespace

LoadReader::LoadReader(SaveTree tree, int ioMode) : tree_(std::move(tree)) { init(ioMode); }

// A decoding error takes the error_ slot first, so later short reads are still counted but never
// replace it.
LoadReader::LoadReader(DecodedTree decoded, int ioMode) : tree_(std::move(decoded.tree)) {
  init(ioMode);
  error_ = std::move(decoded.error);
}

void LoadReader::init(int ioMode) {
  state_.ioMode = ioMode;
  state_.readData = this;
  state_.readI4 = read_i4;
  state_.readFP = read_fp;
  state_.readStr = read_str;
  state_.findBlock = find_block;
  state_.endBlock = end_block;
  state_.depth = depth_of;
  frames_.push_back({&tree_.items, 0});
}

bool LoadReader::at_end() const {
  // Inside a block this is false even when nothing is left to read, since the frame count is then
  // above 1.
  return frames_.size() == 1 && frames_.front().pos >= frames_.front().items->size();
}

void LoadReader::note(const std::string &problem) {
  ++short_reads_;
  if (error_.empty()) error_ = problem;
}

const SaveItem *LoadReader::take(SaveItem::Kind kind) {
  Frame &frame = frames_.back();
  // Every item of a load passes here: the text of a short read is made only
  // for the first one, which is the one kept.
  auto short_read = [&](const char *what, const char *found = "") -> const SaveItem * {
    if (error_.empty())
      note("depth " + std::to_string(depth()) + ", item " + std::to_string(frame.pos) + ": expected " +
           kind_name(kind) + what + found);
    else
      ++short_reads_;
    return nullptr;
  };
  if (frame.pos >= frame.items->size())
    return short_read(depth() == 0 ? ", the data ends" : ", the block ends");
  const SaveItem &item = (*frame.items)[frame.pos];
  if (item.kind != kind) return short_read(", found ", kind_name(item.kind));
  // The position moves only on a match, so the caller can try the same item again as another kind.
  ++frame.pos;
  return &item;
}

int LoadReader::read_i4(void *data, int32_t *values, int count) {
  auto *self = static_cast<LoadReader *>(data);
  if (!values || count <= 0) return 0;
  for (int k = 0; k < count; ++k) {
    const SaveItem *item = self->take(SaveItem::I4);
    if (!item) {
      // With I4 7 then FP 0.5 ahead and count 3, values become 7, 0, 0, the result is 1 and the FP
      // item is next.
      std::fill(values + k, values + count, 0);
      return k;
    }
    values[k] = item->i4;
  }
  return count;
}

int LoadReader::read_fp(void *data, float *values, int count) {
  auto *self = static_cast<LoadReader *>(data);
  if (!values || count <= 0) return 0;
  for (int k = 0; k < count; ++k) {
    const SaveItem *item = self->take(SaveItem::FP);
    if (!item) {
      std::fill(values + k, values + count, 0.0f);
      return k;
    }
    values[k] = item->fp;
  }
  return count;
}

int LoadReader::read_str(void *data, char *buf, int max) {
  auto *self = static_cast<LoadReader *>(data);
  const SaveItem *item = self->take(SaveItem::Str);
  if (!item) {
    if (buf && max > 0) buf[0] = '\0';
    return -1;
  }
  if (buf && max > 0) {
    const std::size_t n = std::min(item->text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buf, item->text.data(), n);
    buf[n] = '\0';
  }
  // The full length is returned even when the copy was cut: ten bytes read with max 4 give three
  // bytes plus the terminator, and 10.
  return static_cast<int>(item->text.size());
}

uint32_t LoadReader::find_block(void *data, const HostBlockIdent *list) {
  auto *self = static_cast<LoadReader *>(data);
  if (!list) return 0;
  Frame &frame = self->frames_.back();
  for (std::size_t j = frame.pos; j < frame.items->size(); ++j) {
    const SaveItem &item = (*frame.items)[j];
    if (item.kind != SaveItem::Block) continue;
    for (const HostBlockIdent *entry = list; entry->id != 0; ++entry) {
      if (entry->id != item.id) continue;
      // Everything before the block is skipped for good; endBlock resumes
      // after it.
      frame.pos = j + 1;
      // push_back may move the frames, which leaves `frame` dangling, so its position has to be
      // stored before this line. `item` lives in the tree and stays valid.
      self->frames_.push_back({&item.items, 0});
      return item.id;
    }
  }
  return 0;
}

void LoadReader::end_block(void *data) {
  auto *self = static_cast<LoadReader *>(data);
  // The top-level frame is never popped, so frames_.back() exists for each later call.
  if (self->frames_.size() > 1) self->frames_.pop_back();
}

int LoadReader::depth_of(void *data) { return static_cast<LoadReader *>(data)->depth(); }

}  // namespace refhost
