// --max-bytes as a policy of its own: a table of piece sizes and units against the limit.
#include "edi/held_rows.h"
#include "edi/packing.h"

#include <gtest/gtest.h>

#include <vector>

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

// The rows of a unit that may move are held up to the bound, given out once in the order held,
// and none after a drop.
TEST(EdiHeldRows, HeldInOrderUpToTheBound) {
    zevrin::HeldRows held;
    for (std::size_t k = 0; k < zevrin::HELD_ROWS; ++k) {
        EXPECT_FALSE(held.full());
        zevrin::MessageInfo m;
        m.offset = k;
        held.add(m);
    }
    EXPECT_TRUE(held.full());
    std::vector<std::uint64_t> out;
    held.release([&](const zevrin::MessageInfo &m) { out.push_back(m.offset); });
    ASSERT_EQ(out.size(), zevrin::HELD_ROWS);
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], k);
    held.release([&](const zevrin::MessageInfo &) { ADD_FAILURE() << "released twice"; });
    held.add(zevrin::MessageInfo{});
    held.drop();
    EXPECT_FALSE(held.full());
    held.release([&](const zevrin::MessageInfo &) { ADD_FAILURE() << "a dropped row"; });
}

} // namespace
