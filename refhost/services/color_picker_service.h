// "Color Picker": a colour dialog whose answer the tests script. There is
// no user in the reference host, so every opening answers with the current
// script (accept with a colour, cancel, or fail to open) and is recorded
// with its title and initial colour.
#pragma once

#include <string>
#include <vector>

#include "host/panel_services.h"

namespace refhost {

struct ColorPickAnswer {
  enum Kind { Accept, Cancel, Fail };
  Kind kind = Cancel;
  float rgb[3] = {0.0f, 0.0f, 0.0f};  // the picked colour for Accept
};

struct ColorPickCall {
  int version = 0;
  std::string title;  // empty for a null title
  float initial[3] = {0.0f, 0.0f, 0.0f};
};

// The service as the lookup hands it out: the function itself.
HostColorPickFunc color_picker_func();
// Every later opening answers this way (default: Cancel).
void color_picker_script(const ColorPickAnswer &answer);
std::vector<ColorPickCall> color_picker_calls();
// Back to Cancel, calls forgotten.
void color_picker_reset();

}  // namespace refhost
