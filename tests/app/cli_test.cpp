#include "app/cli.hpp"

#include <gtest/gtest.h>

#include "base/identity.hpp"

namespace cpcdigi::app {
namespace {

TEST(AtoiValue, ReadsTheLeadingIntegerAsAtoiDoes) {
    const std::vector<std::pair<std::string_view, std::int32_t>> cases = {
        {"1", 1},
        {"2", 2},
        {"+1", 1},
        {"01", 1},
        {"2x", 2},
        {" 2", 2},
        {"\t\n1", 1},
        {"0", 0},
        {"3", 3},
        {"-1", -1},
        {"abc", 0},
        {"", 0},
        {"- 1", 0},
        {"+-1", 0},
        {"x2", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"000000000000000000000002", 2},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(AtoiValue(text), mode) << "'" << text << "'";
    }
}

TEST(Banner, FiveFramedLinesOf51Characters) {
    const auto lines = base::BannerLines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 51u) << line;
        EXPECT_EQ(line.back(), '*') << line;
    }
    EXPECT_EQ(lines[0], std::string(51, '*'));
    EXPECT_EQ(lines[4], std::string(51, '*'));
    EXPECT_EQ(lines[1].substr(0, 10), "* cpcdigi ");
    EXPECT_EQ(lines[1].substr(42), "        *");
    EXPECT_NE(lines[1][41], ' ');
    EXPECT_EQ(lines[2], "* Website: https://cpcdigi.example.org            *");
    EXPECT_EQ(lines[3], "* Videos: https://video.example.org/@cpcdigi      *");
}

}  // namespace
}  // namespace cpcdigi::app
