/* "Product Info" and "System ID" are plain 32-bit words: the lookup
 * returns them as the pointer's integer value, not as a record. */
#ifndef ZEL_HOST_HOST_VALUES_H
#define ZEL_HOST_HOST_VALUES_H

#include <stdint.h>

/* Host major version: bits 20 to 23 of the product word. */
#define HOST_PRODUCT_MAJOR(word) ((int)(((uint32_t)(word) >> 20) & 0xFu))
/* Application type: the top four bits of the system word. */
#define HOST_SYSTEM_TYPE_MASK 0xF0000000u
#define HOST_SYSTEM_TYPE_MODELER 0x10000000u

#endif
