/* Walks a module descriptor the way the host does at load time and reports
 * every deviation on stdout, one line each, prefixed with the caller's tag.
 *
 * Used by the Windows loader (the descriptor comes from the DLL through
 * GetProcAddress) and by the -m32 check (the descriptor is linked in), so
 * both 32-bit builds are held to the same checks: the synchronisation word,
 * version and machine type, the start token, a server table that ends with
 * a zero record, every activate refusing version 3 without touching the
 * record, and version 4 answered with the host offering no services. The
 * records handed to activate are zero-filled and larger than the seam's
 * records, so a module that writes past a 32-bit record is caught. C, so
 * that the Windows loader needs nothing but the C runtime. */
#ifndef ZEL_TESTS_WINDOWS_DESCRIPTOR_WALK_H
#define ZEL_TESTS_WINDOWS_DESCRIPTOR_WALK_H

#include <stdio.h>
#include <string.h>

#include "host/handler_records.h"
#include "host/module_descriptor.h"

/* Room for any record the host hands out; the seam's records are smaller. */
#define DESCRIPTOR_WALK_RECORD_BYTES 256
/* A table this long has lost its zero record. */
#define DESCRIPTOR_WALK_MAX_SERVERS 64

typedef union DescriptorWalkRecord {
  unsigned char bytes[DESCRIPTOR_WALK_RECORD_BYTES];
  void *align;
} DescriptorWalkRecord;

/* What the handler activate calls are given: the handler record and the
 * three records its first fields point at, as the host allocates them. */
typedef struct DescriptorWalkLocal {
  DescriptorWalkRecord local;
  DescriptorWalkRecord inst;
  DescriptorWalkRecord item;
  DescriptorWalkRecord rend;
} DescriptorWalkLocal;

static int descriptor_walk_lookups;

/* The host without services: every lookup answers null. */
static void *descriptor_walk_no_service(const char *serviceName, int useMode) {
  (void)serviceName;
  (void)useMode;
  ++descriptor_walk_lookups;
  return NULL;
}

static int descriptor_walk_ends_with(const char *text, const char *suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

static int descriptor_walk_zero_from(const DescriptorWalkRecord *r, size_t from) {
  size_t i;
  for (i = from; i < sizeof r->bytes; ++i)
    if (r->bytes[i] != 0) return 0;
  return 1;
}

static void descriptor_walk_prepare(DescriptorWalkLocal *l, int handler) {
  memset(l, 0, sizeof *l);
  if (handler) {
    /* The three handler records share their first three fields. */
    HostShaderHandler *h = (HostShaderHandler *)(void *)l->local.bytes;
    h->inst = (LWInstanceFuncs *)(void *)l->inst.bytes;
    h->item = (HostItemFuncs *)(void *)l->item.bytes;
    h->rend = (LWRenderFuncs *)(void *)l->rend.bytes;
  }
}

static int descriptor_walk_server(const char *tag, const HostServerRecord *s,
                                  void *token) {
  static DescriptorWalkLocal l, before;
  int handler = descriptor_walk_ends_with(s->className, "Handler");
  int iface = descriptor_walk_ends_with(s->className, "Interface");
  int failed = 0, untouched, v3, v4;

  if (!handler && !iface) {
    printf("%s: FAIL server %s has unknown class %s\n", tag, s->name, s->className);
    return 1;
  }
  if (s->tags != NULL) {
    printf("%s: FAIL server %s/%s has a tag list\n", tag, s->className, s->name);
    failed = 1;
  }

  descriptor_walk_prepare(&l, handler);
  before = l;
  descriptor_walk_lookups = 0;
  v3 = s->activate(3, descriptor_walk_no_service, l.local.bytes, token);
  untouched = memcmp(&l, &before, sizeof l) == 0 && descriptor_walk_lookups == 0;
  /* Half a line now, so a crash in the next call shows where it happened. */
  printf("%s: %s %s activate(3)=%d", tag, s->className, s->name, v3);

  descriptor_walk_prepare(&l, handler);
  descriptor_walk_lookups = 0;
  v4 = s->activate(HOST_SERVER_VERSION, descriptor_walk_no_service, l.local.bytes,
                   token);
  printf(" activate(4)=%d lookups=%d\n", v4, descriptor_walk_lookups);
  if (v3 != HOST_AFUNC_BADVERSION) {
    printf("%s: FAIL %s/%s activate(3) returned %d, expected 1\n", tag,
           s->className, s->name, v3);
    failed = 1;
  }
  if (!untouched) {
    printf("%s: FAIL %s/%s activate(3) touched the record or looked up services\n",
           tag, s->className, s->name);
    failed = 1;
  }
  if (handler) {
    const HostShaderHandler *h = (const HostShaderHandler *)(const void *)l.local.bytes;
    const LWInstanceFuncs *in = (const LWInstanceFuncs *)(const void *)l.inst.bytes;
    if (v4 != HOST_AFUNC_OK) {
      printf("%s: FAIL handler %s activate(4) returned %d, expected 0\n", tag, s->name, v4);
      failed = 1;
    } else if (in->create == NULL || in->destroy == NULL || h->evaluate == NULL ||
               h->flags == NULL) {
      printf("%s: FAIL handler %s left create, destroy, evaluate or flags empty\n", tag,
             s->name);
      failed = 1;
    }
    if (!descriptor_walk_zero_from(&l.local, sizeof(HostShaderHandler)) ||
        !descriptor_walk_zero_from(&l.inst, sizeof(LWInstanceFuncs)) ||
        !descriptor_walk_zero_from(&l.item, sizeof(HostItemFuncs)) ||
        !descriptor_walk_zero_from(&l.rend, sizeof(LWRenderFuncs))) {
      printf("%s: FAIL handler %s wrote past the end of a 32-bit record\n", tag, s->name);
      failed = 1;
    }
  } else {
    const HostInterfaceRecord *r = (const HostInterfaceRecord *)(const void *)l.local.bytes;
    if (v4 != HOST_AFUNC_OK && v4 != HOST_AFUNC_BADGLOBAL) {
      printf("%s: FAIL interface %s activate(4) returned %d, expected 0 or 2\n", tag,
             s->name, v4);
      failed = 1;
    }
    if (v4 == HOST_AFUNC_BADGLOBAL && r->panel != NULL) {
      printf("%s: FAIL interface %s returned 2 but stored a panel\n", tag, s->name);
      failed = 1;
    }
    if (!descriptor_walk_zero_from(&l.local, sizeof(HostInterfaceRecord))) {
      printf("%s: FAIL interface %s wrote past the end of its record\n", tag, s->name);
      failed = 1;
    }
  }
  return failed;
}

/* Returns the number of servers, or -1 after printing what failed. */
static int descriptor_walk(const char *tag, const HostModuleDescriptor *d) {
  const HostServerRecord *s;
  void *token;
  int n = 0, failed = 0;

  if (d == NULL) {
    printf("%s: FAIL no descriptor\n", tag);
    return -1;
  }
  if (d->sync != HOST_MODULE_SYNC || d->version != HOST_MODULE_VERSION ||
      d->machine != HOST_MODULE_MACHINE) {
    printf("%s: FAIL descriptor words 0x%08lx %lu 0x%lx, expected 0x04121994 3 0x300\n",
           tag, (unsigned long)d->sync, (unsigned long)d->version,
           (unsigned long)d->machine);
    return -1;
  }
  if (d->start == NULL || d->shutdown == NULL || d->servers == NULL) {
    printf("%s: FAIL descriptor lacks start, stop or the server table\n", tag);
    return -1;
  }
  token = d->start();
  if (token != (void *)4 || d->start() != token) {
    printf("%s: FAIL start returned %p, expected the token 4 every time\n", tag, token);
    return -1;
  }
  for (s = d->servers; s->className || s->name || s->activate || s->tags; ++s) {
    if (n == DESCRIPTOR_WALK_MAX_SERVERS) {
      printf("%s: FAIL server table has no zero record within %d records\n", tag, n);
      return -1;
    }
    if (s->className == NULL || s->name == NULL || s->activate == NULL) {
      printf("%s: FAIL server record %d lacks class, name or activate\n", tag, n);
      return -1;
    }
    failed |= descriptor_walk_server(tag, s, token);
    ++n;
  }
  d->shutdown(token);
  return failed ? -1 : n;
}

#endif
