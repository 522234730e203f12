#pragma once
// Identifiers of the hook test's string resources (hook_strings.rc).
#define QUILLON_TEST_SR_CANCEL 64000
#define QUILLON_TEST_SR_ABORT 64001
#define QUILLON_TEST_SR_MISSING 64002
