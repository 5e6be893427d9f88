#pragma once
// The instruction sets the CPU-specific kernels are written for, and the one place that decides
// which of them this processor runs. Each kernel has one file per instruction set
// (name_avx2.cpp beside name_scalar.cpp); each kernel's dispatch takes the widest version at or
// below the set it is given.
//
// Why not Google Highway (libhwy-dev in Debian 12), which writes a kernel once and compiles it for
// each target: there are three kernels, and each lives on one or two instructions that a portable
// layer would make us work around rather than spare us. The 512-bit noise looks its 251 greys up
// with byte permutes across four registers (VBMI) and converts 64-bit lanes to doubles in one step
// (DQ), and in bottom-up rows jumps its lanes between rows with bit-matrix bytes (GFNI); the
// 256-bit one has none of these: it builds each double from two halves behind magic exponents
// and works the grey out with 16-bit multiplies. The palette map looks 256 colours up with the same
// permutes and weaves three planes into B, G, R with them; without them it stays scalar. Each must
// give the scalar version's bytes exactly, so each would stay a target-specific path inside the
// portable one; the library would add a dependency and a second dispatch beside this one without
// removing a line of the hard part. No version was written with it, so there is no measurement
// against it. What would change it: kernels of plain arithmetic, or a build for ARM (NEON, SVE),
// where one source compiled per target saves writing each kernel again.

#include <vector>

namespace kernels {

// Each level includes the ones before it.
enum class Isa {
    Scalar, // plain C++: any processor
    Ssse3,  // 128-bit byte shuffles
    Avx2,   // 256-bit integer lanes
    Avx512, // 512-bit lanes with byte permutes (F, DQ, BW, VBMI, VBMI2) and bit-matrix bytes (GFNI)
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
