// --max-bytes as a policy of its own: a table of piece sizes and units against the limit.
#include "edi/packing.h"

#include <gtest/gtest.h>

namespace {

using zevrin::Packing;

TEST(Packing, SharesMovesAndHolds) {
    struct Case {
        std::uint64_t max, piece, units;
        bool joins, moves, holds;
    };
    const Case cases[] = {
        // Without a size: every unit alone, nothing moves, no row waits.
        {0, 0, 2, false, false, false},
        {0, 1u << 30, 5, false, false, false},
        // Below the size a unit joins; at it, the next one starts a piece.
        {100, 99, 1, true, false, false},
        {100, 100, 2, false, false, true},
        // Past the size a shared unit moves, a unit alone never does.
        {100, 101, 2, false, true, true},
        {100, 101, 1, false, false, false},
        {100, 1u << 30, 1, false, false, false},
    };
    for (const Case &c : cases) {
        const Packing p(c.max);
        SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.piece) + " " +
                     std::to_string(c.units));
        EXPECT_EQ(p.joins(c.piece), c.joins);
        EXPECT_EQ(p.moves(c.piece, c.units), c.moves);
        EXPECT_EQ(p.holds(c.units, false), c.holds);
        EXPECT_FALSE(p.holds(c.units, true)); // a message's row never waits
    }
    EXPECT_FALSE(Packing::full(zevrin::HELD_ROWS - 1));
    EXPECT_TRUE(Packing::full(zevrin::HELD_ROWS));
}

} // namespace
