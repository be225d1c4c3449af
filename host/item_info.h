/* "LW Item Info 3": item iteration and animated item parameters. */
#ifndef ZEL_HOST_ITEM_INFO_H
#define ZEL_HOST_ITEM_INFO_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Item types. */
#define HOST_ITEM_NONE (-1)
#define HOST_ITEM_OBJECT 0
#define HOST_ITEM_LIGHT 1
#define HOST_ITEM_CAMERA 2

/* Item parameter codes for param(). */
#define HOST_IP_POSITION 1  /* position in the parent's frame */
#define HOST_IP_RIGHT 2     /* world X axis of the item */
#define HOST_IP_UP 3        /* world Y axis */
#define HOST_IP_FORWARD 4   /* world Z axis */
#define HOST_IP_ROTATION 5  /* heading, pitch, bank (radians) */
#define HOST_IP_SCALING 6
#define HOST_IP_PIVOT 7
#define HOST_IP_W_POSITION 8 /* world position */
#define HOST_IP_W_RIGHT 9
#define HOST_IP_W_UP 10
#define HOST_IP_W_FORWARD 11

typedef struct HostItemInfo {
  HostItemID (*first)(int type, HostItemID parent);
  HostItemID (*next)(HostItemID item);
  HostItemID (*firstChild)(HostItemID parent);
  HostItemID (*nextChild)(HostItemID parent, HostItemID prevChild);
  HostItemID (*parent)(HostItemID item);
  HostItemID (*target)(HostItemID item);
  HostItemID (*goal)(HostItemID item);
  int (*type)(HostItemID item);
  const char *(*name)(HostItemID item);
  void (*param)(HostItemID item, int code, HostTime time, double vec[3]);
  unsigned int (*limits)(HostItemID item, int code, double min[3], double max[3]);
  HostChanGroupID (*chanGroup)(HostItemID item);
} HostItemInfo;

#ifdef __cplusplus
}
#endif

#endif
