// Progress reports of a render on a stream: a bar with the percentage and
// the estimated time left, redrawn in place when the stream is a terminal;
// plain lines (one per tenth of the work and one per finished frame)
// otherwise, so that logs stay readable.
#pragma once

#include <cstdio>
#include <string>

#include "refhost/render/render_loop.h"

namespace refhost {

class ProgressReporter {
 public:
  // `terminal`: redraw a bar in place; otherwise print plain lines.
  ProgressReporter(std::FILE *out, bool terminal);
  void update(const RenderProgress &p);
  void frame_done(int frame, const std::string &written);
  void finish();

  // "12s", "3m05s", "1h02m".
  static std::string format_seconds(double seconds);

 private:
  std::FILE *out_;
  bool terminal_;
  int last_tenth_ = -1;
  bool bar_shown_ = false;
};

}  // namespace refhost
