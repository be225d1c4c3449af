// Creation, copy and destruction of "ZEL_Sorvik" instances, the description
// line, the item functions and the render functions (init and cleanup
// disable the object's block; newTime publishes it).
#pragma once

#include "extralight/extra_light_object.h"
#include "host/handler_records.h"

// `context` is the item that carries the object.
void *sorvik_create(void *priv, void *context, HostError *error);
void sorvik_destroy(void *instance);
HostError sorvik_copy(void *to, void *from);
const char *sorvik_describe(void *instance);
const HostItemID *sorvik_use_items(void *instance);
void sorvik_change_id(void *instance, const HostItemID *ids);
HostError sorvik_init(void *instance, int mode);
void sorvik_cleanup(void *instance);
HostError sorvik_new_time(void *instance, HostFrame frame, HostTime time);
unsigned int sorvik_flags(void *instance);

// The defaults of every plain setting (the parameters keep their handles).
void sorvik_set_defaults(ExtraLightObject *inst) noexcept;
