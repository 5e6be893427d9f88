#pragma once
// The instruction sets the CPU-specific kernels are written for, and the one place that decides
// which of them this processor runs. Each kernel has one file per instruction set
// (name_avx2.cpp beside name_scalar.cpp); each kernel's dispatch takes the widest version at or
// below the set it is given.

#include <vector>

namespace kernels {

// Each level includes the ones before it.
enum class Isa {
    Scalar, // plain C++: any processor
    Ssse3,  // 128-bit byte shuffles
    Avx2,   // 256-bit integer lanes
    Avx512, // 512-bit lanes with byte permutes (F, DQ, BW, VBMI, VBMI2)
};

const char* Name(Isa isa);

// The instruction sets this processor runs, Scalar first and the widest last; worked out once.
const std::vector<Isa>& IsasHere();

// The set the kernels use: the widest one here, unless a test forces another.
Isa ActiveIsa();

// For tests only (the program never forces a set): while this lives, ActiveIsa() is `isa`, which
// must be one of IsasHere().
class ForcedIsa {
public:
    explicit ForcedIsa(Isa isa);
    ~ForcedIsa();
    ForcedIsa(const ForcedIsa&) = delete;
    ForcedIsa& operator=(const ForcedIsa&) = delete;

private:
    Isa previous_;
};

} // namespace kernels
