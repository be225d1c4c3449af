/* The records that activate calls fill: the handler record of each server
 * class (instance functions, item functions, render functions, the
 * per-sample function and the flags function) and the interface record. */
#ifndef ZEL_HOST_HANDLER_RECORDS_H
#define ZEL_HOST_HANDLER_RECORDS_H

#include "host/host_types.h"
#include "host/io_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LWShaderAccess;
struct LWPixelAccess;
struct HostCustomObjAccess;

/* Instance operations. `context` of create is what the host gives the
 * server class: the owning surface for shaders, the owning item for custom
 * objects, nothing for pixel filters. */
typedef struct LWInstanceFuncs {
  void *priv; /* private data handed to create */
  void *(*create)(void *priv, void *context, HostError *error);
  void (*destroy)(void *instance);
  HostError (*copy)(void *to, void *from);
  HostError (*load)(void *instance, const HostLoadState *state);
  HostError (*save)(void *instance, const HostSaveState *state);
  const char *(*descln)(void *instance);
} LWInstanceFuncs;

typedef struct HostItemFuncs {
  const HostItemID *(*useItems)(void *instance);
  void (*changeID)(void *instance, const HostItemID *idList);
} HostItemFuncs;

/* Render modes handed to init. */
#define HOST_INIT_PREVIEW 0
#define HOST_INIT_RENDER 1

typedef struct LWRenderFuncs {
  HostError (*init)(void *instance, int mode);
  void (*cleanup)(void *instance);
  HostError (*newTime)(void *instance, HostFrame frame, HostTime time);
} LWRenderFuncs;

typedef struct HostShaderHandler {
  LWInstanceFuncs *inst;
  HostItemFuncs *item;
  LWRenderFuncs *rend;
  void (*evaluate)(void *instance, struct LWShaderAccess *sa);
  unsigned int (*flags)(void *instance);
} HostShaderHandler;

typedef struct HostPixelFilterHandler {
  LWInstanceFuncs *inst;
  HostItemFuncs *item;
  LWRenderFuncs *rend;
  void (*evaluate)(void *instance, const struct LWPixelAccess *pa);
  unsigned int (*flags)(void *instance);
} HostPixelFilterHandler;

typedef struct HostCustomObjHandler {
  LWInstanceFuncs *inst;
  HostItemFuncs *item;
  LWRenderFuncs *rend;
  void (*evaluate)(void *instance, const struct HostCustomObjAccess *ca);
  unsigned int (*flags)(void *instance);
} HostCustomObjHandler;

/* Interface record: the host sets `inst`; activate fills the rest. */
typedef struct HostInterfaceRecord {
  void *inst;
  HostXPanelID panel;
  HostError (*options)(void *instance);
  const char *command;
} HostInterfaceRecord;

#ifdef __cplusplus
}
#endif

#endif
