// A texture context for tests whose gradient inputs evaluate to their own
// index, and which counts its preparations and releases (every prepared
// frame record must be released exactly once).
#pragma once

#include <vector>

#include "host/texture_funcs.h"

namespace zel_test {

struct GradientTestOwner {
  int inits = 0;
  int cleanups = 0;
  std::vector<double> init_times;
  int live_frames = 0;
  void *last_user_data = nullptr;
  std::vector<int> texture_events;  // from gradient_test_texture_event
};

struct GradientTestFrame {
  int input;
  double time;
};

inline void *gradient_test_init(void *user_data, const HostGradParamDesc *, int input, HostTime time) {
  auto *owner = static_cast<GradientTestOwner *>(user_data);
  owner->inits++;
  owner->init_times.push_back(time);
  owner->live_frames++;
  owner->last_user_data = user_data;
  return new GradientTestFrame{input, time};
}

// The input's index; with frame data it must be the same input's. Only
// reads, as evaluation runs on every render thread at once.
inline double gradient_test_eval(void *, void *frame, int input, const LWMicropol *) {
  if (frame && static_cast<GradientTestFrame *>(frame)->input != input) return -1000.0;
  return static_cast<double>(input);
}

inline void gradient_test_cleanup(void *user_data, void *frame, int) {
  auto *owner = static_cast<GradientTestOwner *>(user_data);
  owner->cleanups++;
  owner->live_frames--;
  delete static_cast<GradientTestFrame *>(frame);
}

// A parameter's texture event callback that records the events.
inline void gradient_test_texture_event(void *user_data, HostTextureID, int event, void *) {
  static_cast<GradientTestOwner *>(user_data)->texture_events.push_back(event);
}

// Four inputs named "In0" .. "In3", ranges 0 - 10.
inline const HostGradParamDesc *gradient_test_inputs() {
  static const HostGradParamDesc inputs[] = {
      {"In0", 0.0, 10.0, 2, 4, -1, nullptr, nullptr},
      {"In1", 0.0, 10.0, 3, 4, 2, nullptr, nullptr},
      {"In2", 0.0, 10.0, 3, 4, 1, nullptr, nullptr},
      {"In3", 0.0, 10.0, 5, 12, -1, nullptr, nullptr},
      {nullptr, 0.0, 0.0, 0, 0, 0, nullptr, nullptr},
  };
  return inputs;
}

inline HostTxtrContextID gradient_test_context(const HostTextureFuncs *tf, GradientTestOwner *owner) {
  return tf->contextCreate(gradient_test_inputs(), owner, gradient_test_init, gradient_test_eval,
                           gradient_test_cleanup);
}

}  // namespace zel_test
