/*
 * Records a sequence of write callbacks as a SaveTree. The constructor stores static functions and
 * `this` in state_, and each callback casts writeData back to the writer. Values are appended to
 * whatever current() finds by following open_, which begin_block lengthens and end_block shortens.
 * Misuse is noted in error_, where the first problem stays, and the offending call changes nothing
 * in the tree.
 */
#include "refhost/io/save_writer.h"

namespace refhost {

SaveWriter::SaveWriter(int ioMode) {
  state_.ioMode = ioMode;
  state_.writeData = this;
  state_.writeI4 = write_i4;
  state_.writeFP = write_fp;
  state_.writeStr = write_str;
  state_.beginBlock = begin_block;
  state_.endBlock = end_block;
  state_.depth = depth_of;
}

SaveTree SaveWriter::take_tree() {
  SaveTree taken = std::move(tree_);
  tree_ = SaveTree{};
  // The stored indexes describe the tree just handed over, so they must go with it. error_ is
  // kept.
  open_.clear();
  return taken;
}

// Walks down from the root on each call: open_ holding 2, 0 leads to
// tree_.items[2].items[0].items. Indexes still hold after a vector reallocates its items.
std::vector<SaveItem> &SaveWriter::current() {
  std::vector<SaveItem> *items = &tree_.items;
  for (std::size_t index : open_) items = &(*items)[index].items;
  return *items;
}

void SaveWriter::note(const std::string &problem) {
  if (error_.empty()) error_ = problem;
}

void SaveWriter::write_i4(void *data, const int32_t *values, int count) {
  auto *self = static_cast<SaveWriter *>(data);
  // A count of 0 is accepted even with null values and adds nothing.
  if (count < 0 || (count > 0 && !values)) {
    self->note("writeI4 with a bad count or no values");
    return;
  }
  auto &items = self->current();
  for (int k = 0; k < count; ++k) items.push_back(SaveItem::make_i4(values[k]));
}

void SaveWriter::write_fp(void *data, const float *values, int count) {
  auto *self = static_cast<SaveWriter *>(data);
  if (count < 0 || (count > 0 && !values)) {
    self->note("writeFP with a bad count or no values");
    return;
  }
  auto &items = self->current();
  for (int k = 0; k < count; ++k) items.push_back(SaveItem::make_fp(values[k]));
}

void SaveWriter::write_str(void *data, const char *str) {
  auto *self = static_cast<SaveWriter *>(data);
  // A null string is stored as an empty one: the reader gets length 0.
  self->current().push_back(SaveItem::make_str(str ? str : ""));
}

void SaveWriter::begin_block(void *data, const HostBlockIdent *block, int leaf) {
  auto *self = static_cast<SaveWriter *>(data);
  if (!block) {
    self->note("beginBlock without a block identifier");
    return;
  }
  auto &items = self->current();
  items.push_back(SaveItem::make_block(block->id, block->token ? block->token : "", leaf != 0));
  // From here current() resolves to the new block's own items.
  self->open_.push_back(items.size() - 1);
}

void SaveWriter::end_block(void *data) {
  auto *self = static_cast<SaveWriter *>(data);
  if (self->open_.empty()) {
    self->note("endBlock with no block open");
    return;
  }
  // The block has been in the tree since begin_block; closing it only shortens the path.
  self->open_.pop_back();
}

int SaveWriter::depth_of(void *data) { return static_cast<SaveWriter *>(data)->depth(); }

}  // namespace refhost
