/*
 * The 32-bit wine preload's thread segments when a new thread is slow to
 * start: the test holds one back past its creator's wait. No thread may be
 * created on top of it meanwhile (such a creation fails with EAGAIN), and a
 * signal sent to it waits until it has moved (a handler's return reloads %gs
 * from the GDT entry it still names), then reaches it with its own thread
 * data. Built for i386 against the preload's test build and run under
 * qemu-i386, whose single GDT is why the preload exists.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include "thread_segments_check.h"

static atomic_int hold_next;
static sem_t released;

/* Called by the preload in every new thread before it moves to its own
   segment: holds back the first one after hold_next is set. */
void thread_segments_test_hold(void) {
  if (!atomic_exchange(&hold_next, 0)) return;
  while (sem_wait(&released) != 0 && errno == EINTR) {
  }
}

void thread_segments_test_created(void) {}

static atomic_int signalled;
static void on_signal(int sig) {
  (void)sig;
  atomic_store(&signalled, 1);
}

struct seen {
  pthread_t self;
};

static void* note_self(void* p) {
  ((struct seen*)p)->self = pthread_self();
  return NULL;
}

/* Creates a thread that notes who it is, and joins it. */
static void plain_thread(const char* what) {
  pthread_t t;
  struct seen s = {0};
  int r = pthread_create(&t, NULL, note_self, &s);
  check(r == 0, what);
  if (r != 0) return;
  pthread_join(t, NULL);
  check(pthread_equal(s.self, t), "a thread sees its own thread data");
}

int main(void) {
  sem_init(&released, 0, 0);
  struct sigaction sa = {0};
  sa.sa_handler = on_signal;
  sigaction(SIGUSR1, &sa, NULL);
  plain_thread("a thread is created");

  atomic_store(&hold_next, 1);
  pthread_t late;
  struct seen late_seen = {0};
  int r = pthread_create(&late, NULL, note_self, &late_seen);
  check(r == 0, "a thread held back past its creator's wait is still created");

  /* Still held back: a thread created now would share its segment. */
  pthread_t next;
  struct seen next_seen = {0};
  int r_next = pthread_create(&next, NULL, note_self, &next_seen);
  check(r_next == EAGAIN, "no thread is created while the late one has not moved");

  struct timespec tick = {0, 1000000};
  if (r == 0) {
    pthread_kill(late, SIGUSR1);
    for (int i = 0; i < 200 && !atomic_load(&signalled); i++) nanosleep(&tick, NULL);
    check(!atomic_load(&signalled), "a signal waits while the late thread has not moved");
  }
  sem_post(&released);
  if (r == 0) {
    for (int i = 0; i < 10000 && !atomic_load(&signalled); i++) nanosleep(&tick, NULL);
    check(atomic_load(&signalled), "the signal reaches the late thread once it has moved");
    pthread_join(late, NULL);
    check(pthread_equal(late_seen.self, late), "the late thread sees its own thread data");
  }
  if (r_next == 0) pthread_join(next, NULL);

  plain_thread("a thread is created once the late one has moved");
  if (failures) return 1;
  puts("the late thread kept its own data; creation resumed once it had moved");
  return 0;
}
