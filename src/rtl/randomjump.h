#pragma once
// Jumping a generator state ahead, for lanes that each draw their own stretch of one stream.

#include "rtl/random.h"

#include <cstdint>

namespace rtl {

// Moves a state on by a fixed number of draws without drawing them, so that several lanes can each
// run their own stretch of one stream. The generator's step is linear over GF(2), so n steps are the
// polynomial x^n modulo the step's characteristic polynomial, evaluated at the step: 256 steps to
// apply whatever n is, and about log2(n) polynomial products to set up.
class RandomJump {
public:
    explicit RandomJump(std::uint64_t draws);
    // Back by the given number of draws: the state as it was that many draws before.
    static RandomJump Back(std::uint64_t draws);
    // The state as it would be after the given number of draws.
    void Apply(RandomState& state) const;

    // The jump's polynomial, bit i of word i / 64 the coefficient of the i-th step.
    const std::uint64_t* Coefficients() const { return poly_; }

private:
    RandomJump() = default;
    std::uint64_t poly_[4];
};

} // namespace rtl
