// Many runs of the executable at once over one directory: sixteen writing
// images of their own, eight more all writing the same image. Every image left
// must be whole and one run's own, and no temporary file may stay behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/image_check.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kOwnImageRuns = 16;
constexpr int kSameImageRuns = 8;
constexpr int kSoundCount = 8;
constexpr std::size_t kSoundLength = 20000;

Bytes MakeSound(int seed) {
    Bytes bytes(kSoundLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * (2 * seed + 3) + i / 97 * seed) % 256);
    }
    return bytes;
}

struct Job {
    stdfs::path image;
    std::vector<int> sounds;  // indexes into the sound files, in command-line order
    test::RunningProgram run;
    test::ToolResult result;
};

// The image holds exactly the given sounds, converted, and the loader.
void ExpectImageOf(const stdfs::path& image, const std::vector<int>& sounds,
                   const std::vector<Bytes>& soundBytes) {
    std::vector<Bytes> expected;
    for (const int s : sounds) {
        expected.push_back(soundBytes[static_cast<std::size_t>(s)]);
    }
    EXPECT_EQ(test::SoundImageFault(test::ReadBytes(image), expected, 1), "") << image;
}

TEST(ConcurrentRuns, EveryImageIsWholeAndNoTemporaryFileStays) {
    test::TempDir soundDir;
    test::TempDir imageDir;
    std::vector<Bytes> soundBytes;
    std::vector<std::string> soundPaths;
    for (int s = 0; s < kSoundCount; ++s) {
        soundBytes.push_back(MakeSound(s));
        soundPaths.push_back((soundDir.path / (std::to_string(s) + ".raw")).string());
        test::WriteBytes(soundPaths.back(), soundBytes.back());
    }

    // Own images: run r writes r.dsk from two sounds. Shared image: run r
    // writes same.dsk from the first r + 1 sounds, so the image shows which
    // run wrote it.
    std::vector<Job> jobs;
    for (int r = 0; r < kOwnImageRuns; ++r) {
        Job job;
        job.image = imageDir.path / (std::to_string(r) + ".dsk");
        job.sounds = {r % kSoundCount, (r + 3) % kSoundCount};
        jobs.push_back(std::move(job));
    }
    for (int r = 0; r < kSameImageRuns; ++r) {
        Job job;
        job.image = imageDir.path / "same.dsk";
        for (int s = 0; s <= r; ++s) {
            job.sounds.push_back(s);
        }
        jobs.push_back(std::move(job));
    }
    // All started before any is waited for.
    for (Job& job : jobs) {
        std::vector<std::string> args = {"1", job.image.string()};
        for (const int s : job.sounds) {
            args.push_back(soundPaths[static_cast<std::size_t>(s)]);
        }
        job.run = test::StartProgram(CPCDIGI_EXE, args, imageDir.path);
    }
    for (Job& job : jobs) {
        job.result = test::WaitForProgram(job.run);
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(jobs[j].result.exitStatus, test::kExitSuccess) << "run " << j;
        EXPECT_EQ(jobs[j].result.out + jobs[j].result.err, "") << "run " << j;
    }

    for (int r = 0; r < kOwnImageRuns; ++r) {
        const Job& job = jobs[static_cast<std::size_t>(r)];
        ExpectImageOf(job.image, job.sounds, soundBytes);
    }
    const auto shared = test::CheckImage(test::ReadBytes(imageDir.path / "same.dsk"));
    ASSERT_EQ(shared.fault, "");
    const std::size_t writer = shared.files.size() - 2;  // as many sounds as the run's index + 1
    ASSERT_LT(writer, static_cast<std::size_t>(kSameImageRuns));
    ExpectImageOf(imageDir.path / "same.dsk", jobs[kOwnImageRuns + writer].sounds, soundBytes);

    std::set<std::string> expected = {"same.dsk"};
    for (int r = 0; r < kOwnImageRuns; ++r) {
        expected.insert(std::to_string(r) + ".dsk");
    }
    std::set<std::string> present;
    for (const auto& entry : stdfs::directory_iterator(imageDir.path)) {
        present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, expected);
}

}  // namespace
}  // namespace cpcdigi::app
