/*
 * Provides the libFuzzer entry point for inputs decoded as "heif" alone.
 */
#include "format_fuzz.h"

FUZZ_FORMAT("heif")
