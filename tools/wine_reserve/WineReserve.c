/*
 * Preloaded into wine's 32-bit processes when they run under qemu's user-mode
 * emulator. Wine reserves its address space with mmap(MAP_FIXED_NOREPLACE)
 * and splits every refused request in half, down to 64 KiB. This emulator
 * does not honour the flag: it treats the address as a hint, scans its page
 * table for another hole (a few milliseconds each) and maps there, and wine
 * then unmaps it. Tens of thousands of such requests made every 32-bit start
 * cost about a minute.
 *
 * Here a reservation that overlaps memory already in use is refused at once,
 * as the kernel would refuse it; everything else goes to the emulator as
 * before. "In use" is what /proc/self/maps shows plus what this process
 * mapped through us and has not unmapped (the emulator hides PROT_NONE
 * mappings from its maps file). A stale view can only refuse a request that
 * would now succeed, which wine treats like any other refusal.
 *
 * The 64-bit build of this file is empty, so one LD_PRELOAD with $LIB can name
 * both and the session's 64-bit processes load a library that does nothing.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__i386__)

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef void* (*mmap64_fn)(void*, size_t, int, int, int, off64_t);
typedef int (*munmap_fn)(void*, size_t);

/* Sorted, disjoint, half-open address ranges (64-bit ends: a range may end at 4 GiB). */
struct range {
  uint64_t lo, hi;
};
struct range_set {
  struct range* r;
  size_t n, cap;
};

static struct range_set visible; /* from /proc/self/maps */
static struct range_set mapped;  /* mapped through this library */
static int visible_valid;
static uint64_t root_lo, root_hi; /* the request that the current view was read for */
static unsigned long refused, passed;
/* Wine maps from several threads. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static size_t lower_bound(const struct range_set* s, uint64_t addr) {
  /* first range whose end is above addr */
  size_t lo = 0, hi = s->n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (s->r[mid].hi <= addr) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

static int overlaps(const struct range_set* s, uint64_t lo, uint64_t hi) {
  size_t i = lower_bound(s, lo);
  return i < s->n && s->r[i].lo < hi;
}

static int reserve_room(struct range_set* s, size_t extra) {
  if (s->n + extra <= s->cap) return 1;
  size_t cap = s->cap ? s->cap * 2 : 256;
  while (cap < s->n + extra) cap *= 2;
  /* Plain libc memory: the allocator does not come back through mmap() here. */
  struct range* r = realloc(s->r, cap * sizeof *r);
  if (!r) return 0;
  s->r = r;
  s->cap = cap;
  return 1;
}

/* Removes [lo, hi), splitting a range that contains it. */
static void erase(struct range_set* s, uint64_t lo, uint64_t hi) {
  size_t i = lower_bound(s, lo);
  while (i < s->n && s->r[i].lo < hi) {
    struct range cur = s->r[i];
    if (cur.lo < lo && cur.hi > hi) {
      if (!reserve_room(s, 1)) { /* cannot split: forget the whole range (only costs speed) */
        memmove(&s->r[i], &s->r[i + 1], (s->n - i - 1) * sizeof *s->r);
        s->n--;
        return;
      }
      memmove(&s->r[i + 2], &s->r[i + 1], (s->n - i - 1) * sizeof *s->r);
      s->r[i].hi = lo;
      s->r[i + 1].lo = hi;
      s->r[i + 1].hi = cur.hi;
      s->n++;
      return;
    }
    if (cur.lo < lo) {
      s->r[i].hi = lo;
      i++;
      continue;
    }
    if (cur.hi > hi) {
      s->r[i].lo = hi;
      return;
    }
    memmove(&s->r[i], &s->r[i + 1], (s->n - i - 1) * sizeof *s->r);
    s->n--;
  }
}

static void insert(struct range_set* s, uint64_t lo, uint64_t hi) {
  erase(s, lo, hi);
  if (!reserve_room(s, 1)) return; /* unknown memory only costs speed */
  size_t i = lower_bound(s, lo);
  memmove(&s->r[i + 1], &s->r[i], (s->n - i) * sizeof *s->r);
  s->r[i].lo = lo;
  s->r[i].hi = hi;
  s->n++;
}

static void read_maps(void) {
  visible.n = 0;
  visible_valid = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char buf[1 << 17];
  char line[512];
  size_t len = 0;
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t k = 0; k < got; k++) {
      char c = buf[k];
      if (c != '\n') {
        if (len < sizeof line - 1) line[len++] = c;
        continue;
      }
      line[len] = 0;
      len = 0;
      unsigned long long lo, hi;
      if (sscanf(line, "%llx-%llx", &lo, &hi) == 2 && lo < hi) insert(&visible, lo, hi);
    }
  }
  close(fd);
  visible_valid = got == 0;
}

static mmap64_fn real_mmap64(void) {
  static mmap64_fn fn;
  if (!fn) fn = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
  return fn;
}

/* True when the request is a reservation that overlaps memory in use. */
static int refuse(void* addr, size_t len, int flags) {
  if (!(flags & MAP_FIXED_NOREPLACE) || (flags & MAP_FIXED) || !len) return 0;
  uint64_t lo = (uintptr_t)addr, hi = lo + len;
  /* Wine splits a refused request into halves of it: those are answered from
     the view read for the request that started the split. */
  if (!visible_valid || lo < root_lo || hi > root_hi) {
    read_maps();
    root_lo = lo;
    root_hi = hi;
  }
  if ((visible_valid && overlaps(&visible, lo, hi)) || overlaps(&mapped, lo, hi)) {
    refused++;
    return 1;
  }
  passed++;
  return 0;
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off64_t off) {
  mmap64_fn real = real_mmap64();
  if (!real) {
    errno = ENOSYS;
    return MAP_FAILED;
  }
  pthread_mutex_lock(&lock);
  if (refuse(addr, len, flags)) {
    pthread_mutex_unlock(&lock);
    errno = EEXIST;
    return MAP_FAILED;
  }
  void* p = real(addr, len, prot, flags, fd, off);
  int saved = errno;
  if (p != MAP_FAILED) {
    uint64_t lo = (uintptr_t)p;
    insert(&mapped, lo, lo + len);
    if (!(flags & MAP_FIXED_NOREPLACE)) visible_valid = 0;
  }
  pthread_mutex_unlock(&lock);
  errno = saved;
  return p;
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  return mmap64(addr, len, prot, flags, fd, (off64_t)(unsigned long)off);
}

int munmap(void* addr, size_t len) {
  static munmap_fn real;
  if (!real) real = (munmap_fn)dlsym(RTLD_NEXT, "munmap");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  pthread_mutex_lock(&lock);
  int r = real(addr, len);
  int saved = errno;
  if (r == 0) {
    uint64_t lo = (uintptr_t)addr;
    erase(&mapped, lo, lo + len);
    visible_valid = 0;
  }
  pthread_mutex_unlock(&lock);
  errno = saved;
  return r;
}

/* A fork while another thread maps would leave the child's copy of the lock
   held for ever: fork waits for the lock, and both sides get it back free. */
static void lock_for_fork(void) { pthread_mutex_lock(&lock); }
static void unlock_after_fork(void) { pthread_mutex_unlock(&lock); }
__attribute__((constructor)) static void install_fork_handlers(void) {
  pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
}

__attribute__((destructor)) static void report(void) {
  if (getenv("QUILLON_WINE_RESERVE_STATS"))
    fprintf(stderr, "wine_reserve: %lu reservations refused here, %lu passed on\n", refused, passed);
}

#endif
