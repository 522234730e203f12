#pragma once
// Identifiers of the hook test's string resources (hook_strings.rc).
#define QUILLON_TEST_SR_CANCEL 64000
#define QUILLON_TEST_SR_ABORT 64001
#define QUILLON_TEST_SR_MISSING 64002
#define QUILLON_TEST_SR_LONG 64003 /* "0123456789" 500 times, in long_string.rc */
