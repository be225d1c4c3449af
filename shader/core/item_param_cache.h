// The host's answers to item parameter questions (an object's or a light's
// world position, a light's forward axis), kept on each render thread for
// the last few items it asked about. Every evaluate call asks for its
// object's position, and every host ray that did not come from the camera
// for the lights' places; the answers stay the same through a frame, while
// asking costs the host a transform of the item's whole parent chain.
#pragma once

#include "host/host_types.h"

struct HostItemInfo;

// A new frame (render preparation, while no evaluate runs): every thread
// asks the host again.
void item_param_new_frame();

// `items->param(item, code, time, out)`, or the thread's kept answer to the
// same question through the same function in this frame.
void item_param_at(const HostItemInfo *items, HostItemID item, int code, HostTime time,
                   double out[3]);
