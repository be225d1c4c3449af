#include "shader/core/item_param_cache.h"

#include <atomic>
#include <cstdint>

#include "host/item_info.h"
#include "shader/core/vector_helpers.h"

namespace {

using ParamFunction = decltype(HostItemInfo::param);

struct KeptAnswer {
  HostItemID item;
  int code;
  HostTime time;
  ParamFunction param;
  uint32_t frame;
  double value[3];
};

// Enough for a point's object and the lights of a small scene; a question
// that finds no entry replaces the oldest.
constexpr int kKept = 4;

struct ThreadAnswers {
  KeptAnswer entries[kKept];
  int next;
};

// Starts at 1 so that a thread's empty entries (frame 0) never match.
std::atomic<uint32_t> frame_number{1};
thread_local ThreadAnswers kept{};

}  // namespace

void item_param_new_frame() { frame_number.fetch_add(1, std::memory_order_release); }

void item_param_at(const HostItemInfo *items, HostItemID item, int code, HostTime time,
                   double out[3]) {
  const uint32_t frame = frame_number.load(std::memory_order_acquire);
  ThreadAnswers &t = kept;
  for (const KeptAnswer &e : t.entries) {
    if (e.frame == frame && e.item == item && e.code == code && e.time == time &&
        e.param == items->param) {
      vec_copy(out, e.value);
      return;
    }
  }
  items->param(item, code, time, out);
  t.entries[t.next] = {item, code, time, items->param, frame, {out[0], out[1], out[2]}};
  t.next = (t.next + 1) % kKept;
}
