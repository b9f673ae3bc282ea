// Many runs of the executable at once over one directory: sixteen writing
// images of their own, eight more all writing the same image. Every image left
// must be whole and one run's own, and no temporary file may stay behind.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/convert_reference.hpp"
#include "support/image_check.hpp"
#include "support/run_tool.hpp"

extern char** environ;

namespace cpcdigi {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kOwnImageRuns = 16;
constexpr int kSameImageRuns = 8;
constexpr int kSoundCount = 8;
constexpr std::size_t kSoundLength = 20000;
constexpr std::uint16_t kFirstLoadAddress = 0x4066;

Bytes MakeSound(int seed) {
    Bytes bytes(kSoundLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * (2 * seed + 3) + i / 97 * seed) % 256);
    }
    return bytes;
}

struct Job {
    pid_t pid = -1;
    stdfs::path image;
    std::vector<int> sounds;  // indexes into the sound files, in command-line order
    stdfs::path out;
    stdfs::path err;
};

// Starts the tool without waiting for it, its output and errors into files.
pid_t Start(const std::vector<std::string>& args, const stdfs::path& out, const stdfs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    const std::string program = CPCDIGI_EXE;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The image holds exactly the given sounds, converted, and the loader.
void ExpectImageOf(const stdfs::path& image, const std::vector<int>& sounds,
                   const std::vector<Bytes>& soundBytes) {
    const auto check = test::CheckImage(test::ReadBytes(image));
    ASSERT_EQ(check.fault, "") << image;
    ASSERT_EQ(check.files.size(), sounds.size() + 1) << image;
    std::uint16_t loadAddress = kFirstLoadAddress;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const auto& file = check.files[i];
        EXPECT_EQ(file.loadAddress, loadAddress) << image << " sound " << i + 1;
        EXPECT_TRUE(file.data ==
                    test::reference::Convert(soundBytes[static_cast<std::size_t>(sounds[i])]))
            << image << " sound " << i + 1;
        loadAddress = static_cast<std::uint16_t>(loadAddress + file.data.size());
    }
    EXPECT_EQ(check.files.back().name, "LOADER  BAS") << image;
}

TEST(ConcurrentRuns, EveryImageIsWholeAndNoTemporaryFileStays) {
    test::TempDir soundDir;
    test::TempDir imageDir;
    test::TempDir logDir;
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
        jobs.push_back({-1,
                        imageDir.path / (std::to_string(r) + ".dsk"),
                        {r % kSoundCount, (r + 3) % kSoundCount},
                        {},
                        {}});
    }
    for (int r = 0; r < kSameImageRuns; ++r) {
        Job job{-1, imageDir.path / "same.dsk", {}, {}, {}};
        for (int s = 0; s <= r; ++s) {
            job.sounds.push_back(s);
        }
        jobs.push_back(job);
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        Job& job = jobs[j];
        job.out = logDir.path / (std::to_string(j) + ".out");
        job.err = logDir.path / (std::to_string(j) + ".err");
        std::vector<std::string> args = {"1", job.image.string()};
        for (const int s : job.sounds) {
            args.push_back(soundPaths[static_cast<std::size_t>(s)]);
        }
        job.pid = Start(args, job.out, job.err);
        ASSERT_GT(job.pid, 0) << "run " << j << " did not start";
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(WaitFor(jobs[j].pid), 0) << "run " << j;
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_TRUE(test::ReadBytes(jobs[j].out).empty()) << "run " << j;
        EXPECT_TRUE(test::ReadBytes(jobs[j].err).empty()) << "run " << j;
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
}  // namespace cpcdigi
