// "Global Memory" and "Global Render Memory": process-wide pools of named,
// zero-filled blocks that every instance finds by name.
//
// A block keeps its address until its pool is reset, so instances may keep
// the pointer they were given. Blocks are 16-byte aligned (the per-pixel
// tables and light blocks hold float records). The render loop resets the
// render pool at the end of every render; Global Memory lives until a test
// (or the end of the process) resets it. All operations are thread-safe:
// the shader looks blocks up from its render threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/memory_funcs.h"

namespace refhost {

class MemoryPool {
 public:
  static constexpr std::size_t kAlignment = 16;

  MemoryPool() = default;
  ~MemoryPool();
  MemoryPool(const MemoryPool &) = delete;
  MemoryPool &operator=(const MemoryPool &) = delete;

  // Zero-filled block of `size` bytes named `id`, or the existing block of
  // that name (whatever its size). Null for a null id.
  void *create(const char *id, std::size_t size);
  void *find(const char *id) const;
  // Blocks in creation order; null after the last or for an unknown block.
  void *first() const;
  void *next(void *memory) const;
  const char *id(void *memory) const;
  std::size_t size(void *memory) const;  // 0 for an unknown block
  std::size_t count() const;
  // Frees every block: earlier addresses become invalid.
  void reset();

 private:
  struct Block {
    std::string name;
    void *memory = nullptr;
    std::size_t size = 0;
    std::size_t index = 0;  // position in order_
  };
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> order_;
  std::unordered_map<std::string, Block *> by_name_;
  std::unordered_map<const void *, Block *> by_address_;
};

MemoryPool &global_memory();         // behind "Global Memory"
MemoryPool &render_memory();         // behind "Global Render Memory"
HostGlobalPool *global_memory_record();
HostGlobalPool *render_memory_record();
void global_memory_reset();
void render_memory_reset();

}  // namespace refhost
