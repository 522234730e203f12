/* The thread-segments tests' checks: each failed one is printed, and the
   program's exit status says whether any failed. */
#pragma once
#include <stdio.h>

static int failures;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    failures++;
  }
}
