/* The host's global-service lookup: (service name, use mode) -> the
 * service's record of functions or data, or null when the host has no such
 * service. The module always asks with mode HOST_GLOBAL_TRANSIENT. */
#ifndef ZEL_HOST_GLOBAL_LOOKUP_H
#define ZEL_HOST_GLOBAL_LOOKUP_H

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_GLOBAL_TRANSIENT 0

typedef void *(*HostGlobalFunc)(const char *serviceName, int useMode);

#ifdef __cplusplus
}
#endif

#endif
