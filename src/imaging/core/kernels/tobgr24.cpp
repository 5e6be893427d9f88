/*
 * Chooses the row converters for an instruction set. Both choices go through ToBgr24Isa, so the
 * set it reports is the one they use.
 */
#include "imaging/core/kernels/tobgr24.h"

namespace kernels {

Isa ToBgr24Isa(Isa isa)
{
#if defined(__x86_64__)
    if (isa >= Isa::Ssse3)
        return Isa::Ssse3;
#endif
    (void)isa;
    return Isa::Scalar;
}

ToBgr24Row RgbToBgr24(Isa isa)
{
#if defined(__x86_64__)
    if (ToBgr24Isa(isa) == Isa::Ssse3)
        return RgbToBgr24RowSsse3;
#endif
    (void)isa;
    return RgbToBgr24RowScalar;
}

ToBgr24Row GreyToBgr24(Isa isa)
{
#if defined(__x86_64__)
    if (ToBgr24Isa(isa) == Isa::Ssse3)
        return GreyToBgr24RowSsse3;
#endif
    (void)isa;
    return GreyToBgr24RowScalar;
}

} // namespace kernels
