// Lookups and inserts of the sample caches.
//
// Tables per screen block. Were all render threads to share one ring, what
// a lookup finds would depend on which neighbours other threads happened to
// have inserted a moment before: eight-thread renders would differ from run
// to run and from a one-thread render, and in an animation the cached
// shading of a static object would flicker from frame to frame, defeating
// the per-point seeding of the samples. So while a frame renders, each
// frame's table hands every render thread a table of its own (same ring,
// entries, keys, tolerances and average) that holds only the entries
// computed for the screen block of 16 x 16 pixels the thread is shading and
// starts empty whenever the thread moves to another block. A host that
// shades a block on one thread in a fixed order (tiles of a multiple of 16
// pixels aligned to 16) so gets the same image whatever the number of
// threads. The memory this costs is one table per thread and cache, not per
// block. Points with no pixel (the preview object) and threads beyond the
// 64th use the frame's table, shared as before.
//
// A shared table: an insert holds the table's mutex for
// its whole write; a lookup holds it only while it reads count and next and
// then scans without it, so that lookups, by far the most frequent use, run
// side by side. An insert may therefore rewrite a slot that a lookup is
// reading. Each slot carries a write counter (a sequence lock): the insert
// makes it odd before it writes and even again after, and the lookup
// accepts a copy of a slot only between two equal even readings of it,
// retrying otherwise. It copies key and position first and the rest only
// for entries that pass them, under the same reading of the counter.
// Every field is read and written through relaxed atomic accesses, so a
// torn copy is never used and the race is defined behaviour. The scan still
// visits exactly the slots that count and next named and applies the same
// tests to each, so the set of entries that can match is what an
// unsynchronised scan would see, only never half-written.
//
// Everything stored is single precision: the query is narrowed to floats
// before it is compared, so a point asking at exactly the position an
// entry was stored from is at distance 0.
#include "shader/core/sample_cache.h"

#include <atomic>
#include <cmath>

#include "shader/core/shader_locks.h"

namespace {

// At most this many neighbours are averaged.
constexpr int kMaxNeighbours = 8;
// A neighbour closer than this weighs as if it were this far.
constexpr float kMinDistance = 1e-5f;
// Up to nine values per entry (two colours and the auxiliary triple).
constexpr int kMaxValues = 9;

template <typename T>
T load_relaxed(T &field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <typename T>
void store_relaxed(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// Call f(a_field, b_field) for the fields of two entries: the head (key
// and position, enough to reject most entries) and the tail (the rest).
template <typename F>
void entry_head(ColourPairCacheEntry &a, ColourPairCacheEntry &b, F f) {
  f(a.key, b.key);
  for (int i = 0; i < 3; ++i) f(a.position[i], b.position[i]);
}
template <typename F>
void entry_tail(ColourPairCacheEntry &a, ColourPairCacheEntry &b, F f) {
  for (int i = 0; i < 3; ++i) {
    f(a.first[i], b.first[i]);
    f(a.second[i], b.second[i]);
    f(a.normal[i], b.normal[i]);
    f(a.auxiliary[i], b.auxiliary[i]);
  }
}
template <typename F>
void entry_head(RadiosityCacheEntry &a, RadiosityCacheEntry &b, F f) {
  f(a.key, b.key);
  for (int i = 0; i < 3; ++i) f(a.position[i], b.position[i]);
}
template <typename F>
void entry_tail(RadiosityCacheEntry &a, RadiosityCacheEntry &b, F f) {
  for (int i = 0; i < 3; ++i) {
    f(a.diffuse[i], b.diffuse[i]);
    f(a.specular[i], b.specular[i]);
    f(a.normal[i], b.normal[i]);
  }
}
template <typename F>
void entry_head(InsideDiffuseCacheEntry &a, InsideDiffuseCacheEntry &b, F f) {
  f(a.key, b.key);
  for (int i = 0; i < 3; ++i) f(a.offset_position[i], b.offset_position[i]);
}
template <typename F>
void entry_tail(InsideDiffuseCacheEntry &a, InsideDiffuseCacheEntry &b, F f) {
  for (int i = 0; i < 3; ++i) {
    f(a.colour[i], b.colour[i]);
    f(a.normal[i], b.normal[i]);
  }
}

constexpr auto kLoad = [](auto &from, auto &to) { to = load_relaxed(from); };
constexpr auto kStore = [](auto &from, auto &to) { store_relaxed(to, from); };

// The values an entry contributes to the average, in output order.
int entry_values(const ColourPairCacheEntry &e, float v[kMaxValues]) {
  for (int i = 0; i < 3; ++i) {
    v[i] = e.first[i];
    v[3 + i] = e.second[i];
    v[6 + i] = e.auxiliary[i];
  }
  return 9;
}
int entry_values(const RadiosityCacheEntry &e, float v[kMaxValues]) {
  for (int i = 0; i < 3; ++i) {
    v[i] = e.diffuse[i];
    v[3 + i] = e.specular[i];
  }
  return 6;
}
int entry_values(const InsideDiffuseCacheEntry &e, float v[kMaxValues]) {
  for (int i = 0; i < 3; ++i) v[i] = e.colour[i];
  return 3;
}

const float *entry_position(const ColourPairCacheEntry &e) { return e.position; }
const float *entry_position(const RadiosityCacheEntry &e) { return e.position; }
const float *entry_position(const InsideDiffuseCacheEntry &e) { return e.offset_position; }

// Key acceptance. Colour-pair and radiosity keys are odd (2 x rings + 5):
// the entry's stored key (key + 2) must have the same bit 0 and, without
// it, be at least the asked one. Inside-diffuse keys are rings, stored as
// rings + 1.
bool key_accepted(const ColourPairCacheEntry &e, int key) {
  return ((e.key ^ key) & 1) == 0 && (e.key & ~1) >= (key & ~1);
}
bool key_accepted(const RadiosityCacheEntry &e, int key) {
  return ((e.key ^ key) & 1) == 0 && (e.key & ~1) >= (key & ~1);
}
bool key_accepted(const InsideDiffuseCacheEntry &e, int key) { return e.key >= key; }

// The calling thread's place: how deep its evaluate calls are nested, the
// block the outermost one shades, a count of the thread's moves from block
// to block, and its slot among the frame's threads.
constexpr int32_t kNoBlock = -1;
struct ThreadBlock {
  int depth;
  int32_t block;        // of the present outermost call, or kNoBlock
  int32_t last_block;   // the last block on the frame
  uint32_t visit;       // 1 and up; a new table's 0 never matches
  uint32_t generation;  // of the frame the slot was taken in
  int slot;             // -1: no table of its own
};
thread_local ThreadBlock current = {0, kNoBlock, kNoBlock, 1u, 0u, -1};
std::atomic<uint32_t> frame_generation{1u};
std::atomic<int> next_thread_slot{0};

int thread_slot() {
  const uint32_t g = frame_generation.load(std::memory_order_acquire);
  if (current.generation != g) {
    current.generation = g;
    const int s = next_thread_slot.fetch_add(1, std::memory_order_relaxed);
    current.slot = s < kSampleCacheThreads ? s : -1;
  }
  return current.slot;
}

// The table the calling thread uses in place of `frame`: its own for its
// block, or `frame` itself without a block. A lookup gets null (a miss)
// where the thread has no entries from its present visit to its block; an
// insert makes the thread's table on first use and empties it at the first
// insert of a visit. Only the owning thread reads or writes its slot during
// a frame.
template <typename Entry>
SampleCacheTable<Entry> *block_table(SampleCacheTable<Entry> *frame, bool insert) {
  if (!frame || current.block == kNoBlock) return frame;
  const int slot = thread_slot();
  if (slot < 0) return frame;
  SampleCacheTable<Entry> *&own = frame->threads[slot];
  if (own == frame) return frame;
  if (!own) {
    if (!insert) return nullptr;
    own = sample_cache_table_create<Entry>();
    // Out of memory: this thread shares the frame's table for the frame.
    if (!own) return own = frame;
    own->visit = current.visit;
  } else if (own->visit != current.visit) {
    if (!insert) return nullptr;
    own->count = own->next = 0;
    own->visit = current.visit;
  }
  return own;
}

// Sequence-lock reads of one slot (see the top of the file). The head is
// copied first and returns the counter it was read under; the tail is
// copied only for entries the head did not reject, and fails when the slot
// changed since the head was read (the caller then reads the slot again).
template <typename Entry>
uint32_t slot_read_head(SampleCacheTable<Entry> *table, int slot, Entry *out) {
  std::atomic_ref<uint32_t> seq(table->sequence[slot]);
  for (;;) {
    const uint32_t before = seq.load(std::memory_order_acquire);
    if (before & 1u) continue;  // an insert is writing the slot right now
    entry_head(table->entries[slot], *out, kLoad);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq.load(std::memory_order_relaxed) == before) return before;
  }
}

template <typename Entry>
bool slot_read_tail(SampleCacheTable<Entry> *table, int slot, uint32_t before, Entry *out) {
  entry_tail(table->entries[slot], *out, kLoad);
  std::atomic_thread_fence(std::memory_order_acquire);
  return std::atomic_ref<uint32_t>(table->sequence[slot]).load(std::memory_order_relaxed) ==
         before;
}

// Called with the table's mutex held.
template <typename Entry>
void slot_write_locked(SampleCacheTable<Entry> *table, Entry value) {
  int slot = table->next;
  if (slot < 0 || slot >= kSampleCacheSize) slot = 0;
  std::atomic_ref<uint32_t> seq(table->sequence[slot]);
  const uint32_t s = seq.load(std::memory_order_relaxed);
  seq.store(s + 1u, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  entry_head(value, table->entries[slot], kStore);
  entry_tail(value, table->entries[slot], kStore);
  seq.store(s + 2u, std::memory_order_release);
  table->next = (slot + 1) % kSampleCacheSize;
  const int count = table->count;
  table->count = count < 0 ? 1 : count >= kSampleCacheSize ? kSampleCacheSize : count + 1;
}

template <typename Entry>
void slot_write(SampleCacheTable<Entry> *frame, int lock, Entry value) {
  SampleCacheTable<Entry> *table = block_table(frame, true);
  shader_lock(lock);
  slot_write_locked(table, value);
  shader_unlock(lock);
}

// What one lookup asks for, narrowed to the entries' precision.
struct Query {
  float position[3];
  float normal[3];
  float distance_limit;  // p squared
  float bearing_limit;   // b squared
  int need;              // matches that must agree
  int key;
  bool ignore_position;
};

Query make_query(int key, const double position[3], const double normal[3], double spot_size,
                 SampleCacheTolerance tolerance, bool ignore_position) {
  Query q{};
  for (int i = 0; i < 3; ++i) {
    q.position[i] = static_cast<float>(position[i]);
    q.normal[i] = static_cast<float>(normal[i]);
  }
  const float p = static_cast<float>(spot_size) * static_cast<float>(tolerance.position_error);
  const float b = static_cast<float>(tolerance.bearing_error);
  // Wider tolerances ask more neighbours to agree; an absurd spot size
  // (infinite, NaN) asks the most.
  const float root = std::sqrt(p);
  q.need = root < static_cast<float>(kMaxNeighbours - 1) ? static_cast<int>(root) + 1
                                                          : kMaxNeighbours;
  q.distance_limit = p * p;
  q.bearing_limit = b * b;
  q.key = key;
  q.ignore_position = ignore_position;
  return q;
}

// Step 4 for one slot: whether its entry matches, with a consistent copy
// of it and its squared distance (0 when positions are not compared).
template <typename Entry>
bool slot_matches(SampleCacheTable<Entry> *table, int slot, const Query &q, Entry *e, float *d2) {
  for (;;) {
    const uint32_t version = slot_read_head(table, slot, e);
    if (!key_accepted(*e, q.key)) return false;
    float sum = 0.0f;
    if (!q.ignore_position) {
      // Each partial sum is tested as it grows, the cheapest test first.
      const float *ep = entry_position(*e);
      const float dx = q.position[0] - ep[0];
      sum = dx * dx;
      if (!(sum <= q.distance_limit)) return false;
      const float dy = q.position[1] - ep[1];
      sum += dy * dy;
      if (!(sum <= q.distance_limit)) return false;
      const float dz = q.position[2] - ep[2];
      sum += dz * dz;
      if (!(sum <= q.distance_limit)) return false;
    }
    // Rewritten since the head was read: judge the new entry instead.
    if (!slot_read_tail(table, slot, version, e)) continue;
    const float dot =
        q.normal[0] * e->normal[0] + q.normal[1] * e->normal[1] + q.normal[2] * e->normal[2];
    if (!(1.0f - dot <= q.bearing_limit)) return false;
    *d2 = sum;
    return true;
  }
}

// Steps 2 to 6 on one table: 1 and the averaged values in `out` when at
// least `need` entries match.
template <typename Entry>
bool table_lookup(SampleCacheTable<Entry> *frame, int lock, const Query &q,
                  float out[kMaxValues]) {
  SampleCacheTable<Entry> *table = block_table(frame, false);
  if (!table) return false;
  shader_lock(lock);
  int count = table->count, next = table->next;
  shader_unlock(lock);
  if (count > kSampleCacheSize) count = kSampleCacheSize;
  if (next < 0 || next >= kSampleCacheSize) next = 0;

  float sums[kMaxValues] = {};
  float weight_sum = 0.0f;
  int values = 0, matches = 0;
  int slot = next;
  // Newest first: from slot next - 1 backwards, wrapping from 0 to 499.
  for (int n = 0; n < count && matches < q.need; ++n) {
    slot = slot == 0 ? kSampleCacheSize - 1 : slot - 1;
    Entry e;
    float d2;
    if (!slot_matches(table, slot, q, &e, &d2)) continue;
    float d = std::sqrt(d2);
    if (d < kMinDistance) d = kMinDistance;
    float v[kMaxValues];
    values = entry_values(e, v);
    for (int i = 0; i < values; ++i) sums[i] += v[i] / d;
    weight_sum += 1.0f / d;
    ++matches;
  }
  if (matches < q.need) return false;
  for (int i = 0; i < values; ++i) out[i] = sums[i] / weight_sum;
  return true;
}

// Table A for flag 0, B for flag 1.
template <typename Entry>
SampleCacheTable<Entry> *insert_table(SampleCacheTable<Entry> *const tables[2], int flag) {
  return tables ? tables[flag ? 1 : 0] : nullptr;
}

template <typename Entry>
bool paired_lookup(SampleCacheTable<Entry> *const tables[2], int flag, int lock, const Query &q,
                   float out[kMaxValues]) {
  if (!tables) return false;
  // A ray of the shader's own looks among its kind (B) first, then among
  // the points seen directly (A); a direct point never reads B.
  if (flag && table_lookup(tables[1], lock, q, out)) return true;
  return table_lookup(tables[0], lock, q, out);
}

void narrow3(float to[3], const double from[3]) {
  for (int i = 0; i < 3; ++i) to[i] = static_cast<float>(from[i]);
}
void widen3(double to[3], const float from[3]) {
  for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

int cache_lookup(ColourPairCacheTable *table, int key, const double position[3],
                 const double normal[3], double spot_size, SampleCacheTolerance tolerance,
                 double first[3], double second[3], float auxiliary[3]) {
  const Query q = make_query(key, position, normal, spot_size, tolerance, false);
  float out[kMaxValues];
  if (!table_lookup(table, kLockCausticsCache, q, out)) return 0;
  widen3(first, out);
  widen3(second, out + 3);
  for (int i = 0; i < 3; ++i) auxiliary[i] = out[6 + i];
  return 1;
}

void cache_insert(ColourPairCacheTable *table, int key, const double position[3],
                  const double normal[3], const double first[3], const double second[3],
                  const float auxiliary[3]) {
  if (!table) return;
  ColourPairCacheEntry e{};
  narrow3(e.position, position);
  narrow3(e.first, first);
  narrow3(e.second, second);
  narrow3(e.normal, normal);
  for (int i = 0; i < 3; ++i) e.auxiliary[i] = auxiliary[i];
  e.key = key + 2;
  slot_write(table, kLockCausticsCache, e);
}

int cache_lookup(RadiosityCacheTable *const tables[2], int flag, int key,
                 const double position[3], const double normal[3], double spot_size,
                 SampleCacheTolerance tolerance, int environment_only, double diffuse[3],
                 double specular[3]) {
  const Query q = make_query(key, position, normal, spot_size, tolerance, environment_only != 0);
  float out[kMaxValues];
  if (!paired_lookup(tables, flag, kLockRadiosityCache, q, out)) return 0;
  widen3(diffuse, out);
  widen3(specular, out + 3);
  return 1;
}

void cache_insert(RadiosityCacheTable *const tables[2], int flag, int key,
                  const double position[3], const double normal[3], const double diffuse[3],
                  const double specular[3]) {
  RadiosityCacheTable *table = insert_table(tables, flag);
  if (!table) return;
  RadiosityCacheEntry e{};
  narrow3(e.position, position);
  narrow3(e.diffuse, diffuse);
  narrow3(e.specular, specular);
  narrow3(e.normal, normal);
  e.key = key + 2;
  slot_write(table, kLockRadiosityCache, e);
}

namespace {

// Inside-diffuse entries are kept at the point the engine's centre
// direction starts from, depth outside the surface.
void offset_position(double out[3], const double position[3], const double normal[3],
                     double depth) {
  for (int i = 0; i < 3; ++i) out[i] = position[i] - depth * normal[i];
}

}  // namespace

int cache_lookup(InsideDiffuseCacheTable *const tables[2], int flag, int rings,
                 const double position[3], const double normal[3], double spot_size,
                 double depth, SampleCacheTolerance tolerance, double colour[3]) {
  double at[3];
  offset_position(at, position, normal, depth);
  const Query q = make_query(rings, at, normal, spot_size, tolerance, false);
  float out[kMaxValues];
  if (!paired_lookup(tables, flag, kLockInsideCache, q, out)) {
    colour[0] = colour[1] = colour[2] = 0.0;
    return 0;
  }
  widen3(colour, out);
  return 1;
}

void cache_insert(InsideDiffuseCacheTable *const tables[2], int flag, int rings,
                  const double position[3], const double normal[3], double depth,
                  const double colour[3]) {
  InsideDiffuseCacheTable *table = insert_table(tables, flag);
  if (!table) return;
  InsideDiffuseCacheEntry e{};
  double at[3];
  offset_position(at, position, normal, depth);
  narrow3(e.offset_position, at);
  narrow3(e.colour, colour);
  narrow3(e.normal, normal);
  e.key = rings + 1;
  slot_write(table, kLockInsideCache, e);
}

void sample_cache_new_frame() {
  // Threads take fresh slots in the new frame's tables.
  next_thread_slot.store(0, std::memory_order_relaxed);
  frame_generation.fetch_add(1u, std::memory_order_release);
}

void sample_cache_enter(int sx, int sy, int on_frame) {
  if (current.depth++ > 0) return;
  constexpr int kMaxBlocks = 1 << 15;  // per axis, so that a block fits a positive int
  const bool known = on_frame && sx >= 0 && sy >= 0 && sx / kSampleCacheBlock < kMaxBlocks &&
                     sy / kSampleCacheBlock < kMaxBlocks;
  const int32_t block =
      known ? (sy / kSampleCacheBlock) << 15 | (sx / kSampleCacheBlock) : kNoBlock;
  current.block = block;
  // A point off the frame leaves the thread's visit to its block going.
  if (block == kNoBlock || block == current.last_block) return;
  current.last_block = block;
  ++current.visit;
  if (current.visit == 0u) current.visit = 1u;
}

void sample_cache_leave() {
  if (current.depth > 0) --current.depth;
  // Outside any evaluate call the thread shades no block: a stage driven
  // directly then uses the frame's tables, not the last call's block.
  if (current.depth == 0) current.block = kNoBlock;
}
