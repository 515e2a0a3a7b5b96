/*
 * Starts detached threads and sleeps, for a duration or until a monotonic time, carrying on after
 * signals.
 */
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "OsLayer/OsLayer.h"

struct ThreadStart {
  OsThreadProcedure procedure;
  void* argument;
};

static void* runThread(void* start) {
  ThreadStart s = *(ThreadStart*)start;
  osFreePages(start);
  s.procedure(s.argument);
  return nullptr;
}

bool osStartThread(OsThreadProcedure procedure, void* argument) {
  ThreadStart* start = (ThreadStart*)osAllocatePages(sizeof(ThreadStart));
  if (!start) return false;
  start->procedure = procedure;
  start->argument = argument;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    osFreePages(start);
    return false;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Success hands start to the new thread, which frees it before running the procedure.
  int result = pthread_create(&thread, &attributes, runThread, start);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    osFreePages(start);
    return false;
  }
  return true;
}

void osSleepMilliseconds(u32 milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; an interrupted sleep resumes with the rest nanosleep
  // wrote back.
  timespec remaining = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void osSleepUntil(i64 monotonicMicroseconds) {
  timespec until = {(time_t)(monotonicMicroseconds / 1000000), (long)(monotonicMicroseconds % 1000000) * 1000};
  if (monotonicMicroseconds < 0) return;
  // The deadline is absolute, so a retry needs no remainder; the error is returned, not put in
  // errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
