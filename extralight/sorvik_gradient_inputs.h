// The gradient inputs of the two light colours of "ZEL_Sorvik": distances
// of the coloured point to the camera and to an object (both colours), and
// the age, speed and size of the particle being coloured and the time (the
// particle colour only). Each colour gets a host texture context made of
// these inputs; the host calls the three functions below for the gradient
// layers of the textures in them.
#pragma once

#include "host/host_types.h"
#include "host/texture_funcs.h"

constexpr int kSorvikGradientInputs = 9;
constexpr int kSorvikVertexInputs = 5;

extern const HostGradParamDesc kSorvikGradientInputTable[kSorvikGradientInputs];

// Per-evaluation data of one input.
struct SorvikInputData {
  int32_t valid;
  double time;
  double position[3];
  double forward[3];
  HostItemID item;
};

// The context of the vertex colour (the first five inputs) or of the
// particle colour (all nine); `user_data` points at the instance's item.
// Null without the texture service.
HostTxtrContextID sorvik_gradient_inputs_create(int particle, void *user_data) noexcept;

// The host's three functions. Inputs arrive by zero-based position;
// preparation also receives the input's descriptor with the item the user
// chose (null: none chosen).
void *sorvik_gradient_input_init(void *user_data, const HostGradParamDesc *chosen, int input,
                                 HostTime time);
double sorvik_gradient_input_evaluate(void *user_data, void *data, int input,
                                      const LWMicropol *mp);
void sorvik_gradient_input_cleanup(void *user_data, void *data, int input);

// The bounding-box size answer: for request 2 with user data (a pointer to
// the item) writes the object's box as xmin, xmax, ymin, ymax, zmin, zmax
// and answers 1; otherwise 0.
int sorvik_bounding_box_answer(void *user_data, int request, double box[6]) noexcept;
