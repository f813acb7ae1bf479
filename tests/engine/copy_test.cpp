// The copy steps and the I/O helpers through an in-memory platform: how the input arrives,
// when the output goes out, and what happens when a call fails.
#include "engine/copy.h"
#include "engine/model.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using zevrin_test::FakePlatform;
using zevrin_test::model_fixed;
using zevrin_test::model_pattern;

zevrin::Buffers buffers;

enum class Mode { fixed, pattern };

bool copy(FakePlatform &sys, Mode mode, std::size_t arg, zevrin::IoFailure *failure,
          int path = zevrin::EMIT_AUTO) {
    const zevrin::Files files{&sys, FakePlatform::IN_FD, FakePlatform::OUT_FD, sys.input_regular};
    return mode == Mode::fixed
               ? zevrin::copy_fixed(files, buffers, arg, failure)
               : zevrin::copy_pattern(files, buffers, static_cast<unsigned char>(arg), failure,
                                      path);
}

std::string model(Mode mode, const std::string &in, std::size_t arg) {
    return mode == Mode::fixed ? model_fixed(in, arg)
                               : model_pattern(in, static_cast<unsigned char>(arg));
}

std::string random_text(std::mt19937 &rng, std::size_t n, char pattern, unsigned every) {
    std::string s(n, '\0');
    for (char &c : s) {
        c = static_cast<char>('A' + rng() % 26);
        if (every && rng() % every == 0) c = pattern;
    }
    return s;
}

// Read sizes against record lengths, from a regular file and from a pipe: the records are
// the same however the input arrives.
TEST(Copy, FixedRecordsDoNotDependOnReadSizes) {
    std::mt19937 rng(4);
    for (std::size_t length : {1, 2, 7, 80, 255, 1023, 1024})
        for (std::size_t read :
             {std::size_t{1}, std::size_t{2}, length - 1 + (length == 1), length, length + 1,
              std::size_t{1024}, std::size_t{65536}, zevrin::CHUNK_SIZE})
            for (bool regular : {true, false}) {
                FakePlatform sys;
                sys.input = random_text(rng, 3 * zevrin::CHUNK_SIZE / 2 + rng() % 5000, 0, 0);
                sys.read_sizes = {read};
                sys.input_regular = regular;
                zevrin::IoFailure failure{};
                ASSERT_TRUE(copy(sys, Mode::fixed, length, &failure));
                ASSERT_EQ(sys.output, model_fixed(sys.input, length))
                    << "length " << length << " read " << read << " regular " << regular;
            }
}

// The same through each path of the pattern cutter.
TEST(Copy, PatternRecordsDoNotDependOnReadSizes) {
    std::mt19937 rng(5);
    // Every byte, dense, EDIFACT-like, sparse (records cut at the length limit) and absent.
    for (unsigned every : {1u, 2u, 30u, 1500u, 0u}) {
        const std::string input = random_text(rng, 200000 + rng() % 5000, '\'', every);
        const std::string want = model_pattern(input, '\'');
        for (int path : zevrin_test::pattern_paths())
            for (std::size_t read : {1, 3, 1023, 1024, 1025, 65536, 1 << 20})
                for (bool regular : {true, false}) {
                    FakePlatform sys;
                    sys.input = input;
                    sys.read_sizes = {read};
                    sys.input_regular = regular;
                    zevrin::IoFailure failure{};
                    ASSERT_TRUE(copy(sys, Mode::pattern, '\'', &failure, path));
                    ASSERT_EQ(sys.output, want) << "every " << every << " path " << path << " read "
                                                << read << " regular " << regular;
                }
    }
}

TEST(Copy, EmptyInputWritesNothing) {
    for (Mode mode : {Mode::fixed, Mode::pattern}) {
        FakePlatform sys;
        zevrin::IoFailure failure{};
        EXPECT_TRUE(copy(sys, mode, 4, &failure));
        EXPECT_EQ(sys.output, "");
        EXPECT_TRUE(sys.write_sizes.empty());
    }
}

// How much of the first `consumed` input bytes lies in records that are complete.
std::size_t closed_prefix(Mode mode, const std::string &in, std::size_t arg, std::size_t consumed) {
    std::size_t closed = 0;
    std::size_t open = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        ++open;
        const bool ends = mode == Mode::fixed ? open == arg
                                              : static_cast<unsigned char>(in[i]) == arg ||
                                                    open == zevrin::RECORD_BUFFER_SIZE;
        if (ends) {
            closed = i + 1;
            open = 0;
        }
    }
    return closed;
}

// From a pipe, each read waits for more input; before it, every complete record must be out,
// and nothing of the record still open, so that a reader downstream sees whole records as
// soon as their input has arrived.
TEST(Copy, PipeInputFlushesCompleteRecordsBeforeEveryRead) {
    std::mt19937 rng(6);
    struct Case {
        Mode mode;
        unsigned every; // a pattern byte about this often; 0: none, records fill up
        std::vector<std::size_t> reads;
    };
    const Case cases[] = {
        {Mode::fixed, 25, {1, 17, 300, 5, 4000}},
        {Mode::pattern, 25, {1, 17, 300, 5, 4000}},
        {Mode::pattern, 0, {64}},
        {Mode::pattern, 0, {1024}},
        {Mode::pattern, 0, {1000, 24}},
        {Mode::pattern, 0, {3, 61}},
    };
    for (const Case &c : cases) {
        FakePlatform sys;
        sys.input = random_text(rng, 50000, '\'', c.every);
        sys.read_sizes = c.reads;
        sys.input_regular = false;
        zevrin::IoFailure failure{};
        const std::size_t arg = c.mode == Mode::fixed ? 100 : '\'';
        ASSERT_TRUE(copy(sys, c.mode, arg, &failure));
        ASSERT_GT(sys.output_at_read.size(), 40u);
        for (std::size_t i = 0; i < sys.output_at_read.size(); ++i) {
            const std::size_t closed = closed_prefix(c.mode, sys.input, arg, sys.input_at_read[i]);
            ASSERT_EQ(sys.output_at_read[i], model(c.mode, sys.input.substr(0, closed), arg).size())
                << "read " << i << ", reads of " << c.reads[0] << ", pattern every " << c.every;
        }
    }
}

// From a regular file, output goes out in whole pages until the end.
TEST(Copy, RegularInputWritesWholePages) {
    std::mt19937 rng(7);
    FakePlatform sys;
    sys.input = random_text(rng, 5 * zevrin::CHUNK_SIZE + 123, '\'', 20);
    zevrin::IoFailure failure{};
    ASSERT_TRUE(copy(sys, Mode::pattern, '\'', &failure));
    ASSERT_EQ(sys.output, model_pattern(sys.input, '\''));
    ASSERT_GT(sys.write_sizes.size(), 4u);
    for (std::size_t i = 0; i + 1 < sys.write_sizes.size(); ++i)
        EXPECT_EQ(sys.write_sizes[i] % zevrin::PAGE_SIZE, 0u) << "write " << i;
}

// Interrupted and short calls are retried until everything is through, in both modes.
TEST(Copy, RetriesInterruptedAndShortCalls) {
    struct Fault {
        const char *name;
        unsigned read_eintr;
        unsigned write_eintr;
        std::size_t write_cap;
    };
    const Fault faults[] = {
        {"EINTR on every 2nd read", 2, 0, ~std::size_t{0}},
        {"EINTR on every 3rd write", 0, 3, ~std::size_t{0}},
        {"one byte per write", 0, 0, 1},
        {"short writes and EINTR everywhere", 2, 2, 777},
    };
    std::mt19937 rng(8);
    for (const Fault &f : faults)
        for (Mode mode : {Mode::fixed, Mode::pattern}) {
            FakePlatform sys;
            sys.input = random_text(rng, 300000, '\'', 30);
            sys.read_sizes = {70000, 3};
            sys.read_eintr = f.read_eintr;
            sys.write_eintr = f.write_eintr;
            sys.write_cap = f.write_cap;
            const std::size_t arg = mode == Mode::fixed ? 80 : '\'';
            zevrin::IoFailure failure{};
            EXPECT_TRUE(copy(sys, mode, arg, &failure)) << f.name;
            EXPECT_EQ(sys.output, model(mode, sys.input, arg)) << f.name;
        }
}

// A read that fails ends the copy like the end of the input, with the records read so far
// and the open one all written, but the failure is reported.
TEST(Copy, ReadFailureKeepsWhatWasRead) {
    std::mt19937 rng(9);
    for (Mode mode : {Mode::fixed, Mode::pattern})
        for (bool regular : {true, false})
            for (long at : {0L, 1L, 99L, 100L, 150000L}) {
                FakePlatform sys;
                sys.input = random_text(rng, 300000, '\'', 30);
                sys.read_sizes = {4096};
                sys.input_regular = regular;
                sys.read_eio_at = at;
                const std::size_t arg = mode == Mode::fixed ? 100 : '\'';
                zevrin::IoFailure failure{};
                ASSERT_FALSE(copy(sys, mode, arg, &failure));
                EXPECT_EQ(failure.err, EIO);
                EXPECT_FALSE(failure.on_output);
                EXPECT_EQ(sys.output, model(mode, sys.input.substr(0, at), arg)) << "at " << at;
            }
}

// A write that fails stops the copy and is reported; what the output holds is an exact
// prefix of what it should have held.
TEST(Copy, WriteFailureStopsAndReports) {
    struct Fault {
        const char *name;
        long fail_at;
        bool zero;
        int err;
    };
    const Fault faults[] = {
        {"ENOSPC at once", 0, false, ENOSPC},
        {"ENOSPC in the middle", 200001, false, ENOSPC},
        {"EIO in the middle", 50000, false, EIO},
        {"a write that accepts nothing", -1, true, ENOSPC},
    };
    std::mt19937 rng(10);
    for (const Fault &f : faults)
        for (Mode mode : {Mode::fixed, Mode::pattern})
            for (bool regular : {true, false}) {
                FakePlatform sys;
                sys.input = random_text(rng, 400000, '\'', 30);
                sys.read_sizes = {5000};
                sys.input_regular = regular;
                sys.write_fail_at = f.fail_at;
                sys.write_zero = f.zero;
                sys.write_errno = f.err;
                const std::size_t arg = mode == Mode::fixed ? 100 : '\'';
                zevrin::IoFailure failure{};
                ASSERT_FALSE(copy(sys, mode, arg, &failure)) << f.name;
                EXPECT_EQ(failure.err, f.err) << f.name;
                EXPECT_TRUE(failure.on_output) << f.name;
                const std::string want = model(mode, sys.input, arg);
                EXPECT_EQ(sys.output, want.substr(0, sys.output.size())) << f.name;
                if (f.fail_at > 0) {
                    EXPECT_EQ(sys.output.size(), static_cast<std::size_t>(f.fail_at));
                }
                // The copy gave up: it did not go on reading the whole input.
                EXPECT_LT(sys.input_at_read.back(), sys.input.size()) << f.name;
            }
}

} // namespace
