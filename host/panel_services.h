/* "Instance Update", "Color Picker". */
#ifndef ZEL_HOST_PANEL_SERVICES_H
#define ZEL_HOST_PANEL_SERVICES_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the host that an instance of a server class changed. */
typedef void (*HostInstUpdateFunc)(const char *className, void *instance);

typedef struct HostColorPickLocal {
  int result;       /* 1 when the user accepted, 0 cancelled */
  const char *title;
  float red, green, blue;
} HostColorPickLocal;

/* Opens a colour dialog; returns 0 when the dialog ran (see result). */
typedef int (*HostColorPickFunc)(int version, HostColorPickLocal *local);

#ifdef __cplusplus
}
#endif

#endif
