/*
 * Probes the processor once, keeps the resulting list for the life of the program, and holds one
 * process-wide active set that starts as the list's last entry. A ForcedIsa swaps that value and
 * puts the old one back when destroyed.
 */
#include "imaging/core/kernels/isa.h"

#include <algorithm>
#include <stdexcept>

namespace kernels {

namespace {

std::vector<Isa> Detect()
{
    std::vector<Isa> here{Isa::Scalar};
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Stopping at the first gap keeps the list a chain: AVX2 is never listed without SSSE3, so the
    // last entry is the widest.
    if (!__builtin_cpu_supports("ssse3"))
        return here;
    here.push_back(Isa::Ssse3);
    if (!__builtin_cpu_supports("avx2"))
        return here;
    here.push_back(Isa::Avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
        && __builtin_cpu_supports("gfni"))
        here.push_back(Isa::Avx512);
#endif
    return here;
}

Isa& Active()
{
    static Isa active = IsasHere().back();
    return active;
}

} // namespace

const char* Name(Isa isa)
{
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Ssse3:
        return "SSSE3";
    case Isa::Avx2:
        return "AVX2";
    case Isa::Avx512:
        return "AVX-512";
    }
    return "?";
}

const std::vector<Isa>& IsasHere()
{
    static const std::vector<Isa> here = Detect();
    return here;
}

Isa ActiveIsa()
{
    return Active();
}

ForcedIsa::ForcedIsa(Isa isa)
    : previous_(Active())
{
    // Checked before the assignment, so a throw leaves the active set as it was.
    const auto& here = IsasHere();
    if (std::find(here.begin(), here.end(), isa) == here.end())
        throw std::invalid_argument(std::string("this processor has no ") + Name(isa));
    Active() = isa;
}

ForcedIsa::~ForcedIsa()
{
    Active() = previous_;
}

} // namespace kernels
