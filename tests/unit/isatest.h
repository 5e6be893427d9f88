#pragma once
// Kernel tests run once for each version of a kernel. A version whose instruction set this processor
// lacks is skipped with its reason, never passed in silence, and the test program ends with a line
// that names the sets it tested and the ones it could not.

#include "imaging/core/kernels/isa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace isatest {

// Every version a kernel has, on any processor: the sets at which `isaOf` picks a kernel of its own.
std::vector<kernels::Isa> Versions(kernels::Isa (*isaOf)(kernels::Isa));
// The same without the scalar version.
std::vector<kernels::Isa> VectorVersions(kernels::Isa (*isaOf)(kernels::Isa));

bool Here(kernels::Isa isa);
// Notes that a test ran a version, for the closing line.
void Ran(kernels::Isa isa);

// For a parameter's name: "scalar", "AVX2", "AVX512".
std::string ParamName(const testing::TestParamInfo<kernels::Isa>& info);

} // namespace isatest

// In a test that runs one version: skips it, visibly, when this processor lacks its set.
#define SKIP_UNLESS_HERE(isa)                                                                                          \
    do {                                                                                                               \
        if (!isatest::Here(isa))                                                                                       \
            GTEST_SKIP() << kernels::Name(isa) << " is not on this processor: its kernel is not tested here";          \
        isatest::Ran(isa);                                                                                             \
    } while (false)
