/* Viewport drawing access handed to a custom object's evaluate. */
#ifndef ZEL_HOST_CUSTOM_OBJ_ACCESS_H
#define ZEL_HOST_CUSTOM_OBJ_ACCESS_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Coordinate systems of drawn positions. */
#define HOST_CSYS_WORLD 0
#define HOST_CSYS_OBJECT 1
#define HOST_CSYS_ICON 2

typedef struct HostCustomObjAccess {
  int view;    /* viewport type */
  int flags;
  void *dispData;
  void (*point)(void *dispData, const double position[3], int csys);
  void (*line)(void *dispData, const double a[3], const double b[3], int csys);
} HostCustomObjAccess;

#ifdef __cplusplus
}
#endif

#endif
