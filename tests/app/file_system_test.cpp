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
    std::vector<std::uint8_t> contents;
    std::string reason;

    ASSERT_TRUE(ReadWholeFile(path, 10, contents, reason)) << reason;
    EXPECT_EQ(contents, std::vector<std::uint8_t>(10, 1));

    EXPECT_FALSE(ReadWholeFile(path, 11, contents, reason));
    EXPECT_EQ(reason, "its size changed after it was checked");

    std::filesystem::remove(path);
    EXPECT_FALSE(ReadWholeFile(path, 10, contents, reason));
    EXPECT_EQ(reason, "No such file or directory");

    std::filesystem::create_directory(path);
    EXPECT_FALSE(ReadWholeFile(path, 10, contents, reason));
    EXPECT_EQ(reason, "not a regular file any more");
}

}  // namespace
}  // namespace cpcdigi::fs
