/* The exported module descriptor, the server table and the activate call.
 *
 * The host finds the module through one exported data record named
 * `_mod_descrip`. On the 32-bit platform every field is 32 bits wide (24
 * bytes, the server table at offset 20); on 64-bit builds the pointer
 * fields are pointer-sized. */
#ifndef ZEL_HOST_MODULE_DESCRIPTOR_H
#define ZEL_HOST_MODULE_DESCRIPTOR_H

#include <stddef.h>
#include <stdint.h>

#include "host/global_lookup.h"
#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_MODULE_SYNC 0x04121994u
#define HOST_MODULE_VERSION 3u
#define HOST_MODULE_MACHINE 0x300u

/* Interface version the servers of this module speak. */
#define HOST_SERVER_VERSION 4

/* Activate results. */
#define HOST_AFUNC_OK 0
#define HOST_AFUNC_BADVERSION 1
#define HOST_AFUNC_BADGLOBAL 2

typedef int (*HostActivateFunc)(int version, HostGlobalFunc global,
                                void *local, void *serverData);

typedef struct HostServerRecord {
  const char *className;
  const char *name;
  HostActivateFunc activate;
  const void *tags; /* always null */
} HostServerRecord;

typedef struct HostModuleDescriptor {
  uint32_t sync;
  uint32_t version;
  uint32_t machine;
  void *(*start)(void);
  void (*shutdown)(void *serverData);
  const HostServerRecord *servers;
} HostModuleDescriptor;

#if UINTPTR_MAX == 0xFFFFFFFFu
HOST_STATIC_ASSERT(sizeof(HostModuleDescriptor) == 24, "descriptor is 24 bytes");
HOST_STATIC_ASSERT(offsetof(HostModuleDescriptor, servers) == 20,
               "server table at offset 20");
HOST_STATIC_ASSERT(sizeof(HostServerRecord) == 16, "server record is 16 bytes");
#endif

/* Server class names. */
#define HOST_CLASS_SHADER_HANDLER "ShaderHandler"
#define HOST_CLASS_SHADER_INTERFACE "ShaderInterface"
#define HOST_CLASS_PIXELFILTER_HANDLER "PixelFilterHandler"
#define HOST_CLASS_PIXELFILTER_INTERFACE "PixelFilterInterface"
#define HOST_CLASS_CUSTOMOBJ_HANDLER "CustomObjHandler"
#define HOST_CLASS_CUSTOMOBJ_INTERFACE "CustomObjInterface"

#ifdef __cplusplus
}
#endif

#endif
