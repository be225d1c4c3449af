// Progress bar and progress lines.
#include "refhost/render/render_progress.h"

#include <algorithm>
#include <cmath>

namespace refhost {

// Reports render progress either as a bar redrawn in place or as plain lines, as chosen at
// construction. update draws, frame_done replaces the bar with a line about the file, and finish
// ends a bar still on show; `bar_shown_` links the three.
ProgressReporter::ProgressReporter(std::FILE *out, bool terminal) : out_(out), terminal_(terminal) {}

std::string ProgressReporter::format_seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) return "?";
  // Rounding comes before the unit is chosen, so 59.6 gives "1m00s" and not "60s".
  long s = std::lround(seconds);
  char buf[32];
  if (s < 60) std::snprintf(buf, sizeof buf, "%lds", s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, (s % 3600) / 60);
  return buf;
}

void ProgressReporter::update(const RenderProgress &p) {
  double f = std::clamp(p.fraction, 0.0, 1.0);
  // The time left follows from the rate so far; unknown before any work.
  std::string eta = f > 0.0 ? format_seconds(p.elapsed * (1.0 - f) / f) : "?";
  if (terminal_) {
    constexpr int kWidth = 30;
    int filled = static_cast<int>(f * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(out_, "\r[%s] %3d%%  frame %d (%d/%d)  ETA %s   ", bar.c_str(),
                 static_cast<int>(f * 100.0), p.frame, p.frame_index + 1, p.frame_count, eta.c_str());
    std::fflush(out_);
    bar_shown_ = true;
    return;
  }
  int tenth = static_cast<int>(f * 10.0);
  // A jump from 0.1 to 0.45 prints just the 40% line. The mark is never reset, so a reporter
  // serves one render.
  if (tenth <= last_tenth_) return;
  last_tenth_ = tenth;
  std::fprintf(out_, "progress: %d%% (frame %d, %d of %d), ETA %s\n", tenth * 10, p.frame,
               p.frame_index + 1, p.frame_count, eta.c_str());
  std::fflush(out_);
}

void ProgressReporter::frame_done(int frame, const std::string &written) {
  if (terminal_ && bar_shown_) std::fprintf(out_, "\r\033[K");
  std::fprintf(out_, "frame %d: wrote %s\n", frame, written.c_str());
  std::fflush(out_);
  bar_shown_ = false;
}

void ProgressReporter::finish() {
  if (terminal_ && bar_shown_) std::fprintf(out_, "\n");
  bar_shown_ = false;
}

}  // namespace refhost
