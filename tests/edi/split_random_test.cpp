// --split on random faulty inputs: interchanges of both syntaxes, with strays after their
// trailers, UNAs inside interchanges and before ISAs, missing trailers and wrong counts, cut
// short anywhere. Each input is split at every level and checked against the promises of a
// split (split_invariants.h): rows name written messages, each message is in one piece under
// its own header, and a sound input gives sound pieces.
#include "edi/split_invariants.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

class Faulty {
  public:
    explicit Faulty(unsigned seed) : rng_(seed) {}

    std::string input() {
        std::string s;
        const int parts = pick(1, 4);
        for (int k = 0; k < parts; ++k) {
            s += chance(2) ? edifact() : x12();
            if (chance(5)) s += stray_message(chance(2));
            if (chance(8)) s += "UNA:+.? '";
        }
        if (chance(5)) s.resize(static_cast<std::size_t>(pick(0, static_cast<int>(s.size()))));
        return s;
    }

  private:
    std::mt19937 rng_;
    int refs_ = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int one_in) { return pick(1, one_in) == 1; }
    std::string ref() { return std::to_string(++refs_); }
    std::string padded(int width) {
        std::string r = ref();
        return std::string(static_cast<std::size_t>(width) - r.size(), '0') + r;
    }

    std::string edifact_message() {
        const std::string r = "M" + ref();
        std::string s = "UNH+" + r + (chance(2) ? "+ORDERS:D:96A:UN'" : "+INVOIC:D:96A:UN'");
        const int body = pick(0, 3);
        for (int k = 0; k < body; ++k) s += "BGM+" + std::to_string(k) + "'";
        // A UNA inside a message ends it and its interchange.
        if (chance(20)) s += "UNA:+.? '";
        const int count = body + 2 + (chance(15) ? 1 : 0);
        return s + "UNT+" + std::to_string(count) + "+" + r + "'";
    }

    std::string x12_message() {
        const std::string r = padded(4);
        std::string s = "ST*" + std::string(chance(2) ? "850" : "810") + "*" + r + "~";
        const int body = pick(0, 3);
        for (int k = 0; k < body; ++k) s += "BEG*" + std::to_string(k) + "~";
        return s + "SE*" + std::to_string(body + 2) + "*" + r + "~";
    }

    std::string stray_message(bool edifact) { return edifact ? edifact_message() : x12_message(); }

    std::string edifact() {
        const std::string r = "I" + ref();
        std::string s = chance(3) ? "UNA:+.? '" : "";
        s += "UNB+UNOC:3+S" + r + "+R+200101:1200+" + r + "'";
        const bool groups = chance(2);
        const int units = pick(0, 3);
        for (int g = 0; g < units; ++g) {
            const std::string gr = "G" + ref();
            const int messages = pick(0, 3);
            if (groups) s += "UNG+ORDERS+S+R+200101:1200+" + gr + "+UN+D:96A'";
            for (int m = 0; m < messages; ++m) s += edifact_message();
            if (groups) s += "UNE+" + std::to_string(messages) + "+" + gr + "'";
            if (chance(15)) s += "DTM+1'"; // a segment outside a message
        }
        if (!chance(10))
            s += "UNZ+" + std::to_string(units + (chance(15) ? 1 : 0)) + "+" +
                 (chance(15) ? "X" : r) + "'";
        return s;
    }

    std::string x12() {
        const std::string r = padded(9);
        std::string s = chance(10) ? "UNA:+.? '" : "";
        s += "ISA*00*          *00*          *ZZ*S" + r +
             "     *ZZ*RECV           *200101*1200*^*"
             "00501*" +
             r + "*0*P*:~";
        const int groups = pick(0, 3);
        for (int g = 0; g < groups; ++g) {
            const std::string gr = ref();
            const int messages = pick(0, 3);
            s += "GS*PO*S*R*20200101*1200*" + gr + "*X*005010~";
            for (int m = 0; m < messages; ++m) s += x12_message();
            s += "GE*" + std::to_string(messages) + "*" + gr + "~";
        }
        if (!chance(10)) s += "IEA*" + std::to_string(groups) + "*" + r + "~";
        return s;
    }
};

TEST(EdiSplitRandom, FaultyInputsKeepThePromises) {
    const std::vector<std::vector<std::string>> levels = {
        {"--split=message"},
        {"--split=message", "--max-bytes", "300"},
        {"--split=group"},
        {"--split=group", "--max-bytes", "400"},
        {"--split=interchange", "--type", "ORDERS,INVOIC,850,810"},
        {"--split=interchange", "--type", "ORDERS,INVOIC,850,810", "--max-bytes", "500"},
    };
    int sound = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const std::string input = Faulty(seed).input();
        sound += run(input, {"--check"}).status == 0 ? 1 : 0;
        for (const auto &level : levels) {
            std::vector<std::string> args = {"--eol", "none"};
            args.insert(args.end(), level.begin(), level.end());
            const std::string broken = split_broken(input, args);
            ASSERT_EQ(broken, "") << "seed " << seed << " " << level[0] << " " << level.back()
                                  << "\n"
                                  << input;
        }
        // As they are, interchanges keep what follows their trailers: the pieces joined give
        // the segment output back, which is the input as far as it is cut into segments.
        const std::vector<std::string> whole = {"--eol", "none", "--split=interchange"};
        ASSERT_EQ(split_broken(input, whole), "") << "seed " << seed << "\n" << input;
        std::string joined;
        for (const auto &p : run(input, whole).pieces) joined += p.second;
        ASSERT_EQ(joined, run(input, {"--eol", "none"}).manifest) << "seed " << seed;
    }
    // Both kinds were met: some inputs sound, most not.
    EXPECT_GT(sound, 5);
    EXPECT_LT(sound, 295);
}

} // namespace
