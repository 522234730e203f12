/*
 * Preloaded beside the reservation answers (WineReserve.c) into wine's 32-bit
 * processes under qemu's user-mode emulator.
 *
 * On i386 a thread reaches its thread-local data through a segment register:
 * glibc's %gs names a GDT entry that the kernel keeps per thread, and wine
 * asks for a second one for its %fs (the TEB). This emulator keeps one GDT
 * for the whole process, so each new thread overwrites the entries of all the
 * others, and the next reload of %gs or %fs in any other thread (wine reloads
 * them on every system call and signal return) hands it the newest thread's
 * data. Two threads that call wine's server at the same time crash the
 * process within moments ("wine client error", signal 11, a smashed stack).
 *
 * The LDT, unlike the GDT, is shared by all threads on a real kernel too, and
 * the emulator gets that right. So:
 *  - wine is told that no GDT entry is free; it then gives each thread's TEB an
 *    LDT entry of its own, which it already does on kernels without them;
 *  - every thread moves its glibc %gs to an LDT entry of its own, taken from
 *    the top of the table (wine allocates from the bottom) and given back
 *    when the thread ends;
 *  - a new thread is created while its parent's %gs names the GDT entry again,
 *    filled with the parent's own data, because glibc's clone hands the child
 *    that entry and the child's register starts as the parent's. Creations run
 *    one at a time, and each waits until the child has moved to its own entry,
 *    so no other creation can overwrite the GDT entry under the child. A child
 *    still on it when that wait runs out keeps it: the next creation waits for
 *    that child first, and fails with EAGAIN if it is still there, rather than
 *    hand its data to a new thread;
 *  - the emulator reloads %gs from its descriptor when a signal handler
 *    returns. Once the clone has written the child's data into the GDT entry,
 *    a signal the parent took before moving back to its own entry would hand
 *    it the child's data; one the child took before moving would do the same
 *    after a later creation. So signals stay blocked from the parent's switch
 *    to the GDT entry until it is back on its own, and in the child until it
 *    has moved, which then takes the mask its creator had.
 *
 * Nothing here changes what a program sees on a real kernel: every thread
 * reaches its own data, through another selector.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#if defined(__i386__)
#include <asm/ldt.h>
#include <semaphore.h>
#include <sys/syscall.h>

typedef long (*syscall_fn)(long, long, long, long, long, long, long);
typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

enum { kFirstEntry = 4096, kLastEntry = 8191 }; /* the LDT has 8192 entries */

#ifdef THREAD_SEGMENTS_TEST
/* The test's build: a short bound, and the test may hold a new thread back
   before it moves. */
enum { kMoveWaitSeconds = 1 };
void thread_segments_test_hold(void);
/* Called in the parent right after the clone, still on the GDT entry. */
void thread_segments_test_created(void);
#else
enum { kMoveWaitSeconds = 10 };
static void thread_segments_test_hold(void) {}
static void thread_segments_test_created(void) {}
#endif

static unsigned char entry_used[kLastEntry + 1];
static int next_entry = kLastEntry;
static pthread_mutex_t entries_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t creating = PTHREAD_MUTEX_INITIALIZER;
static pthread_key_t entry_key;
static unsigned short gdt_selector; /* glibc's %gs as the process started */

static uintptr_t thread_pointer(void) {
  uintptr_t self;
  __asm__ volatile("movl %%gs:0,%0" : "=r"(self));
  return self;
}

static unsigned short gs(void) {
  unsigned short sel;
  __asm__ volatile("movw %%gs,%0" : "=r"(sel));
  return sel;
}

static void set_gs(unsigned short sel) { __asm__ volatile("movw %0,%%gs" ::"r"(sel)); }

/* A flat data segment over the thread's data, as glibc describes its own. */
static void describe(struct user_desc* d, unsigned entry, uintptr_t base) {
  memset(d, 0, sizeof *d);
  d->entry_number = entry;
  d->base_addr = base;
  d->limit = 0xfffff;
  d->seg_32bit = 1;
  d->limit_in_pages = 1;
  d->useable = 1;
}

static int take_entry(void) {
  int entry = -1;
  pthread_mutex_lock(&entries_lock);
  /* Round the pool, so that an entry given back is handed out again only
     long after the thread that had it is gone. */
  for (int k = kFirstEntry; k <= kLastEntry && entry < 0; k++) {
    int e = next_entry;
    next_entry = e == kFirstEntry ? kLastEntry : e - 1;
    if (!entry_used[e]) {
      entry_used[e] = 1;
      entry = e;
    }
  }
  pthread_mutex_unlock(&entries_lock);
  return entry;
}

static void give_back(void* value) {
  pthread_mutex_lock(&entries_lock);
  entry_used[(intptr_t)value - 1] = 0;
  pthread_mutex_unlock(&entries_lock);
}

/* Moves the calling thread's %gs to an LDT entry of its own; where that fails
   the thread keeps the GDT entry, as without this library. */
static void own_entry(void) {
  int entry = take_entry();
  if (entry < 0) return;
  struct user_desc d;
  describe(&d, (unsigned)entry, thread_pointer());
  if (syscall(SYS_modify_ldt, 0x11, &d, sizeof d) != 0) {
    give_back((void*)(intptr_t)(entry + 1));
    return;
  }
  set_gs((unsigned short)((entry << 3) | 7)); /* LDT, user privilege */
  pthread_setspecific(entry_key, (void*)(intptr_t)(entry + 1));
}

/* Refuses wine's request for a free GDT entry for its TEB selector; passes
   everything else on. */
long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; i++) a[i] = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_set_thread_area && (int)((struct user_desc*)a[0])->entry_number == -1) {
    errno = ENOSYS;
    return -1;
  }
  static syscall_fn real;
  if (!real) real = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

struct start {
  void* (*routine)(void*);
  void* arg;
  sem_t moved;
  sigset_t mask; /* the creator's, for the child once it has moved */
};

/* A child that was still on the GDT entry when its creator stopped waiting:
   nothing may write that entry until it has moved. Guarded by `creating`. */
static struct start* late;

/* Waits, bounded, until the child of s has moved: a child that never runs must
   not stop every later creation. */
static int moved_in_time(struct start* s) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kMoveWaitSeconds;
  int w;
  while ((w = sem_timedwait(&s->moved, &until)) != 0 && errno == EINTR) {
  }
  return w == 0;
}

static void release(struct start* s) {
  sem_destroy(&s->moved);
  free(s);
}

static void* start_thread(void* p) {
  struct start* s = p;
  void* (*routine)(void*) = s->routine;
  void* arg = s->arg;
  sigset_t mask = s->mask;
  thread_segments_test_hold();
  own_entry();
  sem_post(&s->moved); /* the creator, or the next creation, frees s */
  pthread_sigmask(SIG_SETMASK, &mask, NULL);
  return routine(arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  static create_fn real;
  if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  if (!real) return ENOSYS;
  struct start* s = malloc(sizeof *s);
  if (!s) return EAGAIN;
  s->routine = routine;
  s->arg = arg;
  sem_init(&s->moved, 0, 0);

  pthread_mutex_lock(&creating);
  if (late) {
    if (!moved_in_time(late)) {
      /* A new child would take the late one's data: no thread for now. */
      pthread_mutex_unlock(&creating);
      release(s);
      return EAGAIN;
    }
    release(late);
    late = NULL;
  }
  /* The child starts with this mask too (glibc gives it its creator's). */
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &s->mask);
  unsigned short own = gs();
  if (gdt_selector && own != gdt_selector) {
    struct user_desc d;
    describe(&d, gdt_selector >> 3, thread_pointer());
    if (syscall(SYS_set_thread_area, &d) == 0) set_gs(gdt_selector);
  }
  int r = real(thread, attr, start_thread, s);
  thread_segments_test_created();
  set_gs(own);
  pthread_sigmask(SIG_SETMASK, &s->mask, NULL);
  if (r == 0 && !moved_in_time(s)) {
    late = s; /* the child still posts to s */
  } else {
    release(s);
  }
  pthread_mutex_unlock(&creating);
  return r;
}

__attribute__((constructor)) static void move_main_thread(void) {
  if (pthread_key_create(&entry_key, give_back) != 0) return;
  gdt_selector = gs();
  own_entry();
}

#endif
