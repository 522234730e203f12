#pragma once
// Identifiers of the hook test's string resources (hook_strings.rc).
#define IDS_TEST_CANCEL 64000
#define IDS_TEST_ABORT 64001
#define IDS_TEST_MISSING 64002
#define IDS_TEST_LONG 64003 /* "0123456789" 500 times, in long_string.rc */
