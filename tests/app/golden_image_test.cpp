// Whole images compared with golden images kept in tests/fixtures/golden
// (how they were made and checked is written in the README there).

#include <gtest/gtest.h>

#include <filesystem>

#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;

struct GoldenRun {
    const char* image;
    std::vector<std::string> args;  // mode, then options and the sounds
};

class GoldenImages : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenImages, AreReproducedByteForByte) {
    const auto& run = GetParam();
    const stdfs::path golden = stdfs::path(CPCDIGI_FIXTURES) / "golden";
    test::TempDir dir;
    std::vector<std::string> args = {run.args[0], (dir.path / "out.dsk").string()};
    for (std::size_t i = 1; i < run.args.size(); ++i) {
        args.push_back(run.args[i]);  // sounds relative to the fixture directory
    }
    const auto result = test::RunCpcdigi(args, golden);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(test::SameBytes(test::ReadBytes(golden / run.image),
                                test::ReadBytes(dir.path / "out.dsk")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GoldenImages,
    ::testing::Values(GoldenRun{"single.dsk", {"1", "beep.raw"}},
                      GoldenRun{"single.dsk", {"2", "beep.raw"}},
                      GoldenRun{"mode1.dsk", {"1", "low.raw", "mid.raw", "high.raw"}},
                      GoldenRun{"mode2.dsk", {"2", "low.raw", "mid.raw", "high.raw"}},
                      GoldenRun{"hifi.dsk", {"2", "--hifi", "low.raw", "mid.raw", "high.raw"}}),
    [](const auto& info) {
        std::string name = info.param.image;
        return name.substr(0, name.find('.')) + "Mode" + info.param.args[0];
    });

}  // namespace
}  // namespace cpcdigi::app
