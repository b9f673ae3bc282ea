// The executable against hostile command lines and files: too many sounds,
// odd and overlong names, files that are not regular files, image names that
// lead somewhere unexpected. Each case gives what the user sees (stdout,
// stderr, exit status) and what is on disk afterwards: either a whole,
// consistent image at one place, or every file exactly as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_check.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"
#include "support/tree_snapshot.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::Args;
using test::CannotRead;
using test::CannotWrite;
using test::DoesNotFit;
using test::Missing;
using test::WouldReplace;

// A run that hangs (opening a FIFO, say) is killed by this alarm and fails.
constexpr unsigned kRunSeconds = 20;
constexpr std::size_t kLongComponent = 250;
constexpr std::size_t kLongDepth = 16;

// Creates `relative` under `root` with `bytes` and `mode`, making the
// directories on the way. Works from directory handles, so that a path longer
// than PATH_MAX can be made.
void Put(const stdfs::path& root, const std::string& relative, std::string_view bytes,
         mode_t mode = 0644) {
    int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    std::string_view rest = relative;
    for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        const std::string component(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
        mkdirat(directory, component.c_str(), 0755);
        const int inner = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(directory);
        ASSERT_GE(inner, 0) << component;
        directory = inner;
    }
    const int file = openat(directory, std::string(rest).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    close(directory);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(fchmod(file, mode), 0);
    ASSERT_EQ(close(file), 0);
}

std::string Tone(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * 37 % 251);
    }
    return bytes;
}

// Sixteen nested directories of 250 characters each, ending in a slash: 4,016
// characters, so that a file name of 79 characters makes PATH_MAX - 1.
std::string LongDirectories() {
    std::string path;
    for (std::size_t level = 0; level < kLongDepth; ++level) {
        path += std::string(kLongComponent, static_cast<char>('a' + level));
        path += '/';
    }
    return path;
}

// A path of exactly `length` characters inside the long directories.
std::string LongPath(std::size_t length, std::string_view extension) {
    const std::string directories = LongDirectories();
    std::string path = directories;
    path += std::string(length - directories.size() - extension.size(), 'n');
    path += extension;
    return path;
}

const std::string kSoundAtPathMax = LongPath(PATH_MAX - 1, ".raw");
const std::string kSoundPastPathMax = LongPath(PATH_MAX, ".raw");
const std::string kImageAtPathMax = LongPath(PATH_MAX - 1, ".dsk");
const std::string kImageAtNameMax = std::string(NAME_MAX - 4, 'i') + ".dsk";

std::vector<std::string> NumberedSounds(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        std::string name = std::to_string(1000 + i).substr(1);
        name += ".raw";
        names.push_back(name);
    }
    return names;
}

// Who runs the tool: whoever runs the tests; root only; or a user whom file
// permissions stop (when the tests run as root, the unprivileged user).
enum class User { kAny, kRoot, kUnprivileged };

struct HostileCase {
    const char* name = "";
    std::function<void(const stdfs::path&)> setUp{};
    std::vector<std::string> args{};  // after the program's name
    std::string out{};
    std::string err{};
    int exitStatus = test::kExitSuccess;  // a row with `out` is a refusal: kExitRefused
    std::string image{};     // where a whole image is afterwards; empty: nothing is written
    std::size_t sounds = 0;  // the sounds on that image
    User user = User::kAny;
    bool devices = false;  // setUp makes device nodes, which only root may
};

// Failures name the case rather than dump its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

void SoundA(const stdfs::path& dir) {
    Put(dir, "a.raw", Tone(1000));
}

// Sounds of 4 bytes: 1 packed byte each, a header record and a data record, so
// 1 entry and 1 block a sound. In mode 1 the loader has a fixed 1,047 bytes
// (24 opening lines, the blank print line, the end byte) and, for sound i,
// 159 + 2 x (digits of i) bytes (four lines); with N sounds its records make
// the rest of the count:
//   N = 63: 11,298 bytes, 89 records:  1 entry, 12 blocks: 64 entries, 75 blocks
//   N = 64: 11,461 bytes, 90 records:  1 entry, 12 blocks: 65 entries, 76 blocks
//   N = 65: 11,624 bytes, 91 records:  1 entry, 12 blocks: 66 entries, 77 blocks
//   N = 99: 17,166 bytes, 135 records: 2 entries, 17 blocks: 101 entries, 116 blocks
//   N = 100: 17,331 bytes, 136 records: 2 entries, 17 blocks: 102 entries, 117 blocks
//   N = 150: 25,581 bytes, 200 records: 2 entries, 25 blocks: 152 entries, 175 blocks
// Only 63 fit the 64 entries; every count fits the 178 blocks.
HostileCase Many(const char* name, int count, std::string out, std::string err = {}) {
    const auto sounds = NumberedSounds(count);
    HostileCase c{.name = name,
                  .setUp =
                      [sounds](const stdfs::path& dir) {
                          for (const auto& sound : sounds) {
                              Put(dir, sound, std::string("\x00\x40\x80\xFF", 4));
                          }
                      },
                  .args = Args({"1", "out.dsk"}, sounds),
                  .out = std::move(out),
                  .err = std::move(err)};
    if (c.out.empty()) {
        c.image = "out.dsk";
        c.sounds = static_cast<std::size_t>(count);
    }
    return c;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, RefusesFailsOrWritesAWholeImage) {
    const HostileCase& c = GetParam();
    if (c.user == User::kRoot && geteuid() != 0) {
        GTEST_SKIP() << "the outcome for root; this run is not root";
    }
    if (const std::string why = c.devices ? test::NoDeviceNodes() : ""; !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::TempDir dir;
    c.setUp(dir.path);
    const test::TreeSnapshot before = test::SnapshotTree(dir.path);

    const auto limit = [] { alarm(kRunSeconds); };
    const auto result = c.user == User::kUnprivileged
                            ? test::RunCpcdigiUnprivileged(c.args, dir.path, limit)
                            : test::RunCpcdigi(c.args, dir.path, limit);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.out.empty() ? c.exitStatus : test::kExitRefused);

    test::TreeSnapshot after = test::SnapshotTree(dir.path);
    test::TreeSnapshot expected = before;
    if (!c.image.empty()) {
        const auto image = after.find(c.image);
        ASSERT_NE(image, after.end()) << "no image at " << c.image;
        ASSERT_EQ(image->second.type, 'f');
        const auto old = before.find(c.image);
        if (old != before.end()) {
            EXPECT_EQ(image->second.mode, old->second.mode) << "a replaced image keeps its mode";
        }
        const std::string& bytes = image->second.content;
        const auto check = test::CheckImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_EQ(check.fault, "");
        EXPECT_EQ(check.files.size(), c.sounds + 1);
        after.erase(c.image);
        expected.erase(c.image);
    }
    // Everything else is as it was: no temporary file, no sound touched.
    EXPECT_EQ(test::DescribeChanges(expected, after), "");
}

void MakeDirectoryD(const stdfs::path& dir) {
    Put(dir, "d/x", "");
}

// The sound and a device node of the test's own, never one of the system's.
std::function<void(const stdfs::path&)> SoundAndDevice(const char* name,
                                                       test::DeviceNumbers numbers) {
    return [name, numbers](const stdfs::path& dir) {
        SoundA(dir);
        ASSERT_TRUE(test::MakeDeviceNode(dir / name, numbers)) << name;
    };
}

void MakeReadOnlyImage(const stdfs::path& dir) {
    SoundA(dir);
    // An image this tool made earlier: its Disk-Info block names it.
    Put(dir, "ro.dsk", "EXTENDED CPC DSK File\r\nDisk-Info\r\nJix Tamberlo  , an older image",
        0444);
}

std::vector<HostileCase> Cases() {
    return {
        Many("Sounds63FillTheDirectory", 63, ""),
        Many("Sounds64", 64, DoesNotFit(65, 76), test::DoesNotFitHint(65, 76)),
        Many("Sounds65", 65, DoesNotFit(66, 78), test::DoesNotFitHint(66, 78)),
        Many("Sounds99", 99, DoesNotFit(101, 117), test::DoesNotFitHint(101, 117)),
        Many("Sounds100", 100, DoesNotFit(102, 119), test::DoesNotFitHint(102, 119)),
        Many("Sounds150", 150, DoesNotFit(152, 177), test::DoesNotFitHint(152, 177)),

        {.name = "BlanksInNames",
         .setUp = [](const stdfs::path& dir) { Put(dir, "my sound.raw", Tone(1000)); },
         .args = {"1", "my disk.dsk", "my sound.raw"},
         .image = "my disk.dsk",
         .sounds = 1},
        {.name = "LeadingDashes",
         .setUp = [](const stdfs::path& dir) { Put(dir, "-a.raw", Tone(1000)); },
         .args = {"--", "1", "-o.dsk", "-a.raw"},
         .image = "-o.dsk",
         .sounds = 1},
        {.name = "NonAsciiNames",
         .setUp =
             [](const stdfs::path& dir) {
                 Put(dir, "\xC3\xA9t\xC3\xA9.raw", Tone(1000));
                 Put(dir, "\xFF\xFE.raw", Tone(500));
             },
         .args = {"2", "\xE9.dsk", "\xC3\xA9t\xC3\xA9.raw", "\xFF\xFE.raw"},
         .image = "\xE9.dsk",
         .sounds = 2},
        {.name = "MissingNonAsciiNameIsEchoedAsIs",
         .setUp = SoundA,
         .args = {"1", "out.dsk", "a.raw", "\xFF.raw"},
         .out = Missing("\xFF.raw")},
        {.name = "SoundPathOfPathMaxLessOne",
         .setUp = [](const stdfs::path& dir) { Put(dir, kSoundAtPathMax, Tone(1000)); },
         .args = {"1", "out.dsk", kSoundAtPathMax},
         .image = "out.dsk",
         .sounds = 1},
        // The file is there, but no path of PATH_MAX characters reaches it.
        {.name = "SoundPathOfPathMax",
         .setUp = [](const stdfs::path& dir) { Put(dir, kSoundPastPathMax, Tone(1000)); },
         .args = {"1", "out.dsk", kSoundPastPathMax},
         .out = Missing(kSoundPastPathMax)},

        // A path through a file leads to no file; a folder or a file the user
        // may not read is there, and cannot be read.
        {.name = "SoundPathThroughAFile",
         .setUp = SoundA,
         .args = {"1", "out.dsk", "a.raw/b.raw"},
         .out = Missing("a.raw/b.raw")},
        {.name = "SoundIsADirectory",
         .setUp = MakeDirectoryD,
         .args = {"1", "out.dsk", "d"},
         .err = CannotRead("d", "Is a directory"),
         .exitStatus = test::kExitFailure},
        {.name = "SoundIsTheWorkingDirectory",
         .setUp = SoundA,
         .args = {"1", "out.dsk", "a.raw", "."},
         .err = CannotRead(".", "Is a directory"),
         .exitStatus = test::kExitFailure},
        {.name = "SoundIsADevice",
         .setUp = SoundAndDevice("zero", test::kZeroDevice),
         .args = {"2", "out.dsk", "a.raw", "zero"},
         .out = Missing("zero"),
         .devices = true},
        {.name = "SoundIsUnreadable",
         .setUp = [](const stdfs::path& dir) { Put(dir, "secret.raw", Tone(1000), 0); },
         .args = {"1", "out.dsk", "secret.raw"},
         .err = CannotRead("secret.raw", "Permission denied"),
         .exitStatus = test::kExitFailure,
         .user = User::kUnprivileged},

        {.name = "ImageNameEmpty",
         .setUp = SoundA,
         .args = {"1", "", "a.raw"},
         .err = CannotWrite("", "No such file or directory"),
         .exitStatus = test::kExitFailure},
        {.name = "ImageIsADirectory",
         .setUp =
             [](const stdfs::path& dir) {
                 SoundA(dir);
                 MakeDirectoryD(dir);
             },
         .args = {"1", "d", "a.raw"},
         .err = CannotWrite("d", "Is a directory"),
         .exitStatus = test::kExitFailure},
        // The write follows the link and makes its target.
        {.name = "ImageIsADanglingLink",
         .setUp =
             [](const stdfs::path& dir) {
                 SoundA(dir);
                 stdfs::create_symlink("made.dsk", dir / "link.dsk");
             },
         .args = {"1", "link.dsk", "a.raw"},
         .image = "made.dsk",
         .sounds = 1},
        {.name = "ImageIsALinkToASound",
         .setUp =
             [](const stdfs::path& dir) {
                 SoundA(dir);
                 stdfs::create_symlink("a.raw", dir / "link.dsk");
             },
         .args = {"1", "link.dsk", "a.raw"},
         .out = WouldReplace("link.dsk", "a.raw")},
        {.name = "ImageIsASoundByDotSlash",
         .setUp = SoundA,
         .args = {"1", "./a.raw", "a.raw"},
         .out = WouldReplace("./a.raw", "a.raw")},
        {.name = "ImageIsASoundByDotDot",
         .setUp =
             [](const stdfs::path& dir) {
                 SoundA(dir);
                 MakeDirectoryD(dir);
             },
         .args = {"1", "d/../a.raw", "a.raw"},
         .out = WouldReplace("d/../a.raw", "a.raw")},
        // A device is written straight, never replaced: it is still the
        // device afterwards, whether it took the image or refused it.
        {.name = "ImageIsTheNullDevice",
         .setUp = SoundAndDevice("null", test::kNullDevice),
         .args = {"1", "null", "a.raw"},
         .devices = true},
        {.name = "ImageIsTheFullDevice",
         .setUp = SoundAndDevice("full", test::kFullDevice),
         .args = {"1", "full", "a.raw"},
         .err = CannotWrite("full", "No space left on device"),
         .exitStatus = test::kExitFailure,
         .devices = true},
        // A read-only image is refused as an open for writing would be refused:
        // for anyone but root, so the first row runs as a user whom permissions
        // stop. Root may write any file, so for root the image is replaced, and
        // keeps its mode.
        {.name = "ReadOnlyImage",
         .setUp = MakeReadOnlyImage,
         .args = {"1", "ro.dsk", "a.raw"},
         .err = CannotWrite("ro.dsk", "Permission denied"),
         .exitStatus = test::kExitFailure,
         .user = User::kUnprivileged},
        {.name = "ReadOnlyImageAsRoot",
         .setUp = MakeReadOnlyImage,
         .args = {"1", "ro.dsk", "a.raw"},
         .image = "ro.dsk",
         .sounds = 1,
         .user = User::kRoot},
        // The temporary file beside the image must not be refused a name or a
        // path that the image itself can have.
        {.name = "ImageNameOfNameMax",
         .setUp = SoundA,
         .args = {"1", kImageAtNameMax, "a.raw"},
         .image = kImageAtNameMax,
         .sounds = 1},
        {.name = "ImagePathOfPathMaxLessOne",
         .setUp =
             [](const stdfs::path& dir) {
                 SoundA(dir);
                 Put(dir, LongDirectories() + "x", "");
             },
         .args = {"1", kImageAtPathMax, "a.raw"},
         .image = kImageAtPathMax,
         .sounds = 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cpcdigi::app
