// Inputs 1 to 5 measure from the world position of the sample to an item
// read once per evaluation; 6 to 8 read the particle values that block
// publishing hands over through the micropolygon record's context slot;
// 9 is the time of the evaluation.
#include "extralight/sorvik_gradient_inputs.h"

#include <math.h>
#include <stdlib.h>

#include "extralight/sorvik_publish.h"
#include "host/item_info.h"
#include "services/sorvik_services.h"

// clang-format off
const HostGradParamDesc kSorvikGradientInputTable[kSorvikGradientInputs] = {
  {"Distance to Camera", 0, 10, 3, 4, HOST_ITEM_CAMERA, nullptr, nullptr},
  {"Distance to Object", 0, 10, 3, 4, HOST_ITEM_OBJECT, nullptr, nullptr},
  {"X Distance to Object", 0, 10, 3, 4, HOST_ITEM_OBJECT, nullptr, nullptr},
  {"Y Distance to Object", 0, 10, 3, 4, HOST_ITEM_OBJECT, nullptr, nullptr},
  {"Z Distance to Object", 0, 10, 3, 4, HOST_ITEM_OBJECT, nullptr, nullptr},
  {"Paticle Age", 0, 30, 2, 4, HOST_ITEM_NONE, nullptr, nullptr},
  {"Paticle Speed", 0, 1, 3, 4, HOST_ITEM_NONE, nullptr, nullptr},
  {"Paticle Size", 0, 1, 3, 4, HOST_ITEM_NONE, nullptr, nullptr},
  {"Time", 0, 30, 2, 4, HOST_ITEM_NONE, nullptr, nullptr},
};
// clang-format on

HostTxtrContextID sorvik_gradient_inputs_create(int particle, void *user_data) noexcept {
  const HostTextureFuncs *tf = sorvik_services.texture_funcs;
  if (!tf || !tf->contextCreate) return nullptr;
  // The context starts empty and receives its inputs in table order.
  static const HostGradParamDesc kEmpty[1] = {{nullptr, 0, 0, 0, 0, -1, nullptr, nullptr}};
  HostTxtrContextID context =
      tf->contextCreate(kEmpty, user_data, sorvik_gradient_input_init,
                        sorvik_gradient_input_evaluate, sorvik_gradient_input_cleanup);
  if (!context || !tf->contextAddInput) return context;
  const int count = particle ? kSorvikGradientInputs : kSorvikVertexInputs;
  for (int n = 0; n < count; ++n) tf->contextAddInput(context, &kSorvikGradientInputTable[n]);
  return context;
}

void *sorvik_gradient_input_init(void *user_data, const HostGradParamDesc *chosen, int input,
                                 HostTime time) {
  auto *data = static_cast<SorvikInputData *>(calloc(1, sizeof(SorvikInputData)));
  if (!data) return nullptr;
  data->time = time;
  if (input < 0 || input >= kSorvikGradientInputs) return data;
  const HostGradParamDesc &desc = kSorvikGradientInputTable[input];
  // 1. Inputs that measure from no item stay invalid.
  if (desc.itemType == HOST_ITEM_NONE) return data;
  // 2. Without item information only a light has a stand-in position.
  const HostItemInfo *ii = sorvik_services.item_info;
  if (!ii) {
    if (desc.itemType == HOST_ITEM_LIGHT) {
      data->valid = 1;
      data->forward[0] = 0.57735;
      data->forward[1] = -0.57735;
      data->forward[2] = 0.57735;
    }
    return data;
  }
  // 3. The item chosen for the input, else the scene's camera or this
  // object.
  HostItemID item = chosen ? chosen->item : nullptr;
  if (!item) {
    if (desc.itemType == HOST_ITEM_CAMERA) {
      item = ii->first ? ii->first(HOST_ITEM_CAMERA, nullptr) : nullptr;
    } else if (desc.itemType == HOST_ITEM_OBJECT) {
      const auto *own = static_cast<const HostItemID *>(user_data);
      item = own ? *own : nullptr;
      if (!item && ii->first) item = ii->first(HOST_ITEM_OBJECT, nullptr);
    }
  }
  if (!item || !ii->param) return data;
  // 4. Where it is and where it looks at this time.
  ii->param(item, HOST_IP_W_POSITION, time, data->position);
  ii->param(item, HOST_IP_FORWARD, time, data->forward);
  const double *f = data->forward;
  const double len = sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (len > 0.0) {
    for (double &c : data->forward) c /= len;
  } else {
    data->forward[0] = data->forward[1] = 0.0;
    data->forward[2] = 1.0;
  }
  data->valid = 1;
  data->item = item;
  return data;
}

double sorvik_gradient_input_evaluate(void * /*user_data*/, void *frame, int input,
                                      const LWMicropol *mp) {
  const auto *data = static_cast<const SorvikInputData *>(frame);
  const int n = input + 1;
  if (!mp) return n == 9 && data ? data->time : 0.0;
  const bool valid = data && data->valid;
  switch (n) {
    case 1:
    case 2: {
      if (!valid) return 0.0;
      double d2 = 0.0;
      for (int k = 0; k < 3; ++k) d2 += (mp->wPos[k] - data->position[k]) * (mp->wPos[k] - data->position[k]);
      return sqrt(d2);
    }
    case 3:
    case 4:
    case 5: return valid ? fabs(mp->wPos[n - 3] - data->position[n - 3]) : 0.0;
    case 6:
    case 7:
    case 8: {
      const auto *particle = static_cast<const double *>(mp->context);
      return particle ? particle[n - 6] : 0.0;
    }
    case 9: return data ? data->time : 0.0;
    default: return 0.0;
  }
}

void sorvik_gradient_input_cleanup(void * /*user_data*/, void *data, int /*input*/) { free(data); }

int sorvik_bounding_box_answer(void *user_data, int request, double box[6]) noexcept {
  if (request != 2 || !user_data || !box) return 0;
  double base[3];
  sorvik_bounding_box(*static_cast<const HostItemID *>(user_data), box, base);
  return 1;
}
