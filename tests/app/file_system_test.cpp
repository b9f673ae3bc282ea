#include "app/file_system.hpp"

#include <gtest/gtest.h>

#include "support/run_tool.hpp"

namespace cpcdigi::fs {
namespace {

// A sound that changed between the checks and the read is not read.
TEST(ReadWholeFile, FailsWithAReasonWhenTheFileChanged) {
    test::TempDir dir;
    const auto path = (dir.path / "a.raw").string();
    test::WriteBytes(path, std::vector<std::uint8_t>(10, 1));
    const ReadResult read = ReadWholeFile(path, 10);
    ASSERT_TRUE(read.Ok()) << read.Failure;
    EXPECT_EQ(read.Bytes, std::vector<std::uint8_t>(10, 1));

    EXPECT_EQ(ReadWholeFile(path, 11).Failure, "its size changed after it was checked");

    std::filesystem::remove(path);
    EXPECT_EQ(ReadWholeFile(path, 10).Failure, "No such file or directory");

    std::filesystem::create_directory(path);
    EXPECT_EQ(ReadWholeFile(path, 10).Failure, "not a regular file any more");
}

}  // namespace
}  // namespace cpcdigi::fs
