#include "app/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/run_tool.hpp"

namespace cpcdigi::app::fs {
namespace {

namespace stdfs = std::filesystem;
using base::ProblemKind;

// What sizing a file to read gives, for each kind of name: a size, no file to
// read (refused as missing), or a file that cannot be read.
TEST(ReadableFileSize, TellsAFileFromNoneAndFromOneThatCannotBeRead) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "a.raw", std::vector<std::uint8_t>(10, 1));
    stdfs::create_directory(dir.path / "d");
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0644), 0);
    stdfs::create_symlink("gone.raw", dir.path / "dangling");
    stdfs::create_symlink("loop", dir.path / "loop");
    const bool device = test::MakeDeviceNode(dir.path / "zero", test::kZeroDevice);
    struct Case {
        std::string name;
        std::uint64_t size;  // when it can be read
        ProblemKind kind;
        std::string reason;  // empty: it can be read
    };
    std::vector<Case> cases = {
        {"a.raw", 10, {}, ""},
        {"gone.raw", 0, ProblemKind::kMissingFile, "No such file or directory"},
        {"dangling", 0, ProblemKind::kMissingFile, "No such file or directory"},
        {"a.raw/b.raw", 0, ProblemKind::kMissingFile, "Not a directory"},
        {"loop", 0, ProblemKind::kMissingFile, "Too many levels of symbolic links"},
        {"fifo", 0, ProblemKind::kMissingFile, "not a regular file"},
        {"d", 0, ProblemKind::kCannotRead, "Is a directory"},
    };
    if (device) {  // only root makes one
        cases.push_back({"zero", 0, ProblemKind::kMissingFile, "not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path / c.name).string();
        const auto size = ReadableFileSize(path);
        if (c.reason.empty()) {
            ASSERT_TRUE(size.Ok()) << size.Error().Reason;
            EXPECT_EQ(*size, c.size);
        } else {
            ASSERT_FALSE(size.Ok());
            EXPECT_EQ(size.Error().Kind, c.kind);
            EXPECT_EQ(size.Error().File, path);
            EXPECT_EQ(size.Error().Reason, c.reason);
        }
    }
}

// A sound that changed between the checks and the read is not read.
TEST(ReadWholeFile, FailsWithAReasonWhenTheFileChanged) {
    test::TempDir dir;
    const auto path = (dir.path / "a.raw").string();
    test::WriteBytes(path, std::vector<std::uint8_t>(10, 1));
    const auto read = ReadWholeFile(path, 10);
    ASSERT_TRUE(read.Ok()) << read.Error().Reason;
    EXPECT_EQ(*read, std::vector<std::uint8_t>(10, 1));

    EXPECT_EQ(ReadWholeFile(path, 11).Error().Reason, "its size changed after it was checked");

    stdfs::remove(path);
    EXPECT_EQ(ReadWholeFile(path, 10).Error().Reason, "No such file or directory");

    stdfs::create_directory(path);
    const auto directory = ReadWholeFile(path, 10);
    EXPECT_EQ(directory.Error().Kind, ProblemKind::kCannotRead);
    EXPECT_EQ(directory.Error().File, path);
    EXPECT_EQ(directory.Error().Reason, "not a regular file any more");
}

TEST(SameFile, KnowsAFileByAnyPathOrLink) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "a.raw", {1});
    test::WriteBytes(dir.path / "b.raw", {1});
    stdfs::create_directory(dir.path / "d");
    stdfs::create_symlink("a.raw", dir.path / "link");
    stdfs::create_hard_link(dir.path / "a.raw", dir.path / "hard");
    struct Case {
        std::string other;
        bool same;
    };
    for (const Case& c :
         {Case{"a.raw", true}, Case{"./a.raw", true}, Case{"d/../a.raw", true}, Case{"link", true},
          Case{"hard", true}, Case{"b.raw", false}, Case{"gone.raw", false}}) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(SameFile((dir.path / "a.raw").string(), (dir.path / c.other).string()), c.same);
    }
    EXPECT_FALSE(SameFile((dir.path / "gone.raw").string(), (dir.path / "gone.raw").string()));
}

// The folder is made when nothing has its name; anything already there is
// left for the writes in it to meet.
TEST(MakeMissingDirectory, MakesOneLevelOrSaysWhyNot) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "file", {1});
    stdfs::create_directory(dir.path / "there");
    struct Case {
        std::string name;
        std::string reason;  // empty: no failure
        std::function<bool(const stdfs::path&)> after;
    };
    const auto isDirectory = [](const stdfs::path& path) { return stdfs::is_directory(path); };
    const std::vector<Case> cases = {
        {"new", "", isDirectory},
        {"there", "", isDirectory},
        {"file", "", [](const stdfs::path& path) { return stdfs::is_regular_file(path); }},
        {"no/such", "No such file or directory",
         [](const stdfs::path& path) { return !stdfs::exists(path.parent_path()); }},
        {"file/sub", "Not a directory",
         [](const stdfs::path& path) { return stdfs::is_regular_file(path.parent_path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path / c.name).string();
        const auto made = MakeMissingDirectory(path);
        if (c.reason.empty()) {
            EXPECT_TRUE(made.Ok()) << made.Error().Reason;
        } else {
            ASSERT_FALSE(made.Ok());
            EXPECT_EQ(made.Error().Kind, ProblemKind::kCannotWrite);
            EXPECT_EQ(made.Error().File, path);
            EXPECT_EQ(made.Error().Reason, c.reason);
        }
        EXPECT_TRUE(c.after(path));
    }
}

}  // namespace
}  // namespace cpcdigi::app::fs
