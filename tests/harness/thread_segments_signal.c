/*
 * The 32-bit wine preload's thread segments when the creator of a thread takes
 * a signal right after the clone, while its %gs still names the GDT entry that
 * now holds the new thread's data: the handler's return reloads %gs from it.
 * The signal must wait until the creator is back on its own entry, and the new
 * thread must start with the signal mask its creator had. Built for i386
 * against the preload's test build and run under qemu-i386.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>

#include "thread_segments_check.h"

static pthread_t creator;
static atomic_int armed, taken, in_window_self_ok = -1;

void thread_segments_test_hold(void) {}

/* Called by the preload in the creator right after the clone. */
void thread_segments_test_created(void) {
  if (!atomic_exchange(&armed, 0)) return;
  raise(SIGUSR2);
  atomic_store(&in_window_self_ok, pthread_equal(pthread_self(), creator));
}

static void on_signal(int sig) {
  (void)sig;
  atomic_store(&taken, 1);
}

struct seen {
  pthread_t self;
  int hup_blocked, usr2_blocked;
};

static void* note(void* p) {
  struct seen* s = p;
  s->self = pthread_self();
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, NULL, &now);
  s->hup_blocked = sigismember(&now, SIGHUP);
  s->usr2_blocked = sigismember(&now, SIGUSR2);
  return NULL;
}

int main(void) {
  struct sigaction sa = {0};
  sa.sa_handler = on_signal;
  sigaction(SIGUSR2, &sa, NULL);
  /* A mask of the creator's own, which the new thread must start with. */
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, NULL);
  creator = pthread_self();

  atomic_store(&armed, 1);
  pthread_t t;
  struct seen s = {0};
  int r = pthread_create(&t, NULL, note, &s);
  check(r == 0, "the thread is created");
  check(atomic_load(&in_window_self_ok) == 1, "a signal taken right after the clone leaves the creator its own data");
  check(pthread_equal(pthread_self(), creator), "the creator sees its own data after the creation");
  check(atomic_load(&taken), "the signal reaches the creator once it is back on its own entry");
  if (r == 0) {
    pthread_join(t, NULL);
    check(pthread_equal(s.self, t), "the new thread sees its own data");
    check(s.hup_blocked && !s.usr2_blocked, "the new thread starts with its creator's signal mask");
  }
  if (failures) return 1;
  puts("the creator kept its own data through a signal; the new thread has its creator's mask");
  return 0;
}
