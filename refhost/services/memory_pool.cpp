/*
 * Keeps named memory blocks in creation order, with one index by name and one by address, and
 * wraps two process-wide pools in records of plain functions. The ordered list owns the block
 * descriptions; both indexes hold bare pointers into it, so the three containers must change
 * together under the mutex. Lookups by address match only the exact start of a block.
 */
#include "refhost/services/memory_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace refhost {

MemoryPool::~MemoryPool() { reset(); }

void *MemoryPool::create(const char *id, std::size_t size) {
  if (!id) return nullptr;
  std::lock_guard lock(mutex_);
  // Lookup and insertion happen under one lock, so two threads asking for the same new name get
  // the same block.
  if (auto it = by_name_.find(id); it != by_name_.end()) return it->second->memory;
  // Round up to whole 16-byte units (aligned_alloc wants a multiple) and
  // give even a zero-size block its own address.
  const std::size_t bytes = (size + kAlignment - 1) / kAlignment * kAlignment;
  // A size of 20 becomes 35 / 16 * 16 = 32 bytes; a size of 0 rounds to 0 and takes 16 instead.
  void *memory = std::aligned_alloc(kAlignment, bytes ? bytes : kAlignment);
  if (!memory) return nullptr;
  std::memset(memory, 0, bytes ? bytes : kAlignment);
  auto block = std::make_unique<Block>();
  block->name = id;
  block->memory = memory;
  // The requested size is kept, not the rounded one, so size() answers 20 for the 32-byte block.
  block->size = size;
  block->index = order_.size();
  by_name_[block->name] = block.get();
  by_address_[memory] = block.get();
  // The move comes last because both indexes need the pointer first. Growing the vector moves only
  // the owning pointers, so the indexed descriptions stay in place.
  order_.push_back(std::move(block));
  return memory;
}

void *MemoryPool::find(const char *id) const {
  if (!id) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = by_name_.find(id);
  return it == by_name_.end() ? nullptr : it->second->memory;
}

void *MemoryPool::first() const {
  std::lock_guard lock(mutex_);
  return order_.empty() ? nullptr : order_.front()->memory;
}

void *MemoryPool::next(void *memory) const {
  std::lock_guard lock(mutex_);
  auto it = by_address_.find(memory);
  if (it == by_address_.end()) return nullptr;
  const std::size_t following = it->second->index + 1;
  return following < order_.size() ? order_[following]->memory : nullptr;
}

const char *MemoryPool::id(void *memory) const {
  std::lock_guard lock(mutex_);
  auto it = by_address_.find(memory);
  // The text belongs to the block's description and is valid only until the pool is reset.
  return it == by_address_.end() ? nullptr : it->second->name.c_str();
}

std::size_t MemoryPool::size(void *memory) const {
  std::lock_guard lock(mutex_);
  auto it = by_address_.find(memory);
  return it == by_address_.end() ? 0 : it->second->size;
}

std::size_t MemoryPool::count() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

void MemoryPool::reset() {
  std::lock_guard lock(mutex_);
  // The descriptions do not free their memory themselves, so this must run before the list is
  // cleared.
  for (auto &block : order_) std::free(block->memory);
  order_.clear();
  by_name_.clear();
  by_address_.clear();
}

MemoryPool &global_memory() {
  static MemoryPool pool;
  return pool;
}

MemoryPool &render_memory() {
  static MemoryPool pool;
  return pool;
}

namespace {

// The seam's pool records carry no context, so each pool gets its own set
// of plain functions.
template <MemoryPool &(*Pool)()>
HostGlobalPool make_record() {
  HostGlobalPool record{};
  record.first = [] { return Pool().first(); };
  record.next = [](void *memory) { return Pool().next(memory); };
  record.find = [](const char *id) { return Pool().find(id); };
  record.ID = [](void *memory) { return Pool().id(memory); };
  record.create = [](const char *id, size_t size) { return Pool().create(id, size); };
  return record;
}

}  // namespace

HostGlobalPool *global_memory_record() {
  static HostGlobalPool record = make_record<global_memory>();
  return &record;
}

HostGlobalPool *render_memory_record() {
  static HostGlobalPool record = make_record<render_memory>();
  return &record;
}

void global_memory_reset() { global_memory().reset(); }
void render_memory_reset() { render_memory().reset(); }

}  // namespace refhost
