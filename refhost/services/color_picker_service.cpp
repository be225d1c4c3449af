/*
 * Answers colour-dialog requests without a dialog: each one is logged first, then settled from a
 * stored script. Script and log share one mutex, and the log is handed out as a copy, so it can be
 * read while further requests arrive.
 */
#include "refhost/services/color_picker_service.h"

#include <mutex>

namespace refhost {

namespace {

std::mutex picker_mutex;
ColorPickAnswer script;
std::vector<ColorPickCall> calls;

int color_pick(int version, HostColorPickLocal *local) {
  std::lock_guard lock(picker_mutex);
  ColorPickCall call;
  call.version = version;
  if (local) {
    call.title = local->title ? local->title : "";
    call.initial[0] = local->red;
    call.initial[1] = local->green;
    call.initial[2] = local->blue;
  }
  calls.push_back(call);
  // The request is already logged here, so failed openings are recorded too; they leave the
  // caller's fields untouched.
  if (!local || script.kind == ColorPickAnswer::Fail) return 1;
  if (script.kind == ColorPickAnswer::Accept) {
    local->result = 1;
    local->red = script.rgb[0];
    local->green = script.rgb[1];
    local->blue = script.rgb[2];
  } else {
    // Cancelling still returns 0; only `result` tells it from an accepted colour, and the caller's
    // colour stays as it was.
    local->result = 0;
  }
  return 0;
}

}  // namespace

HostColorPickFunc color_picker_func() { return color_pick; }

void color_picker_script(const ColorPickAnswer &answer) {
  std::lock_guard lock(picker_mutex);
  script = answer;
}

std::vector<ColorPickCall> color_picker_calls() {
  std::lock_guard lock(picker_mutex);
  return calls;
}

void color_picker_reset() {
  std::lock_guard lock(picker_mutex);
  script = ColorPickAnswer{};
  calls.clear();
}

}  // namespace refhost
