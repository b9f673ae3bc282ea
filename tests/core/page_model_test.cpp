// What the page shows of a run, worked out by the core: the gauges' shares,
// the limit in a refused sound, a sound's sizes and the loader's screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/make_image.hpp"
#include "core/page_model.hpp"
#include "loader/loader_text.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Admission Admit(Mode mode, const loader::SoundKind& kind, const Medium& target,
                const std::vector<Bytes>& sounds) {
    RunSettings settings;
    settings.RunMode = mode;
    settings.Kind = &kind;
    settings.Target = target;
    std::vector<SoundInput> inputs;
    for (const Bytes& sound : sounds) {
        inputs.push_back(SoundInMemory("s.raw", sound, false));
    }
    return AdmitSounds(settings, inputs);
}

// Each sound's share is what its files add; the shares and what the player
// and the loader take make the gauge's whole, on a disk and on a tape.
TEST(GaugesOf, SharesAndTheRestMakeTheWhole) {
    const std::vector<Bytes> sounds = {Bytes(40000, 1), Bytes(3000, 2), Bytes(90000, 3)};
    for (const Medium& target : {DiskMedium(), TapeMedium()}) {
        SCOPED_TRACE(target.Name);
        const Admission admitted = Admit(Mode::kOneAtATime, loader::kFourBitKind, target, sounds);
        ASSERT_FALSE(admitted.Refused);
        const RunPlan plan = LayOutRun(admitted.Budget, target);
        const std::vector<Gauge> gauges = GaugesOf(plan, target);
        const std::vector<Usage> whole = target.Measure(plan.Shapes());
        ASSERT_EQ(gauges.size(), whole.size());
        for (std::size_t g = 0; g < gauges.size(); ++g) {
            SCOPED_TRACE(gauges[g].Whole.Id);
            EXPECT_EQ(gauges[g].Whole.Used, whole[g].Used);
            ASSERT_EQ(gauges[g].Shares.size(), sounds.size());
            const std::uint64_t shares =
                std::accumulate(gauges[g].Shares.begin(), gauges[g].Shares.end(), std::uint64_t{0});
            // The loader (the one file without a header: 4-bit sounds have no
            // player's file) takes the rest.
            std::vector<FileShape> loader;
            for (const FileShape& shape : plan.Shapes()) {
                if (!shape.WithHeader) {
                    loader.push_back(shape);
                }
            }
            ASSERT_EQ(loader.size(), 1u);
            const std::uint64_t rest = target.Measure(loader)[g].Used;
            EXPECT_EQ(shares + rest, whole[g].Used);
            // The longest sound takes the most.
            EXPECT_GE(gauges[g].Shares[2], gauges[g].Shares[0]);
            EXPECT_GE(gauges[g].Shares[0], gauges[g].Shares[1]);
        }
    }
}

TEST(LimitInRefusedSound, IsWhatTheRefusedSoundCouldHaveHad) {
    const Medium disk = DiskMedium();
    // Mode 2: what the memory has left after the first sound.
    const Admission together =
        Admit(Mode::kAllAtOnce, loader::kFourBitKind, disk, {Bytes(100000, 1), Bytes(9000, 2)});
    ASSERT_TRUE(together.Refused);
    EXPECT_EQ(LimitInRefusedSound(together), loader::kFourBitKind.MaxSamples - 100000);
    // Mode 1: the kind's limit for one sound.
    const Admission alone = Admit(Mode::kOneAtATime, loader::kHifiKind, disk,
                                  {Bytes(loader::kHifiKind.MaxSamples + 1, 1)});
    ASSERT_TRUE(alone.Refused);
    EXPECT_EQ(LimitInRefusedSound(alone), loader::kHifiKind.MaxSamples);
    // A program's file holds its sounds together in mode 1 too.
    const Admission program = Admit(Mode::kOneAtATime, loader::kFourBitKind,
                                    AssemblerSourceMedium(), {Bytes(100000, 1), Bytes(9000, 2)});
    ASSERT_TRUE(program.Refused);
    EXPECT_EQ(LimitInRefusedSound(program), loader::kFourBitKind.MaxSamples - 100000);
    // Not a refusal of a length, and no refusal.
    EXPECT_FALSE(LimitInRefusedSound(
        Admit(Mode::kOneAtATime, loader::kFourBitKind, disk, {Bytes(2, 1)})));
    EXPECT_FALSE(LimitInRefusedSound(
        Admit(Mode::kOneAtATime, loader::kFourBitKind, disk, {Bytes(20, 1)})));
}

TEST(SizesOf, CountsTheFilesAndTheirHeaders) {
    const SoundSizes fourBit = SizesOf(3001, loader::kFourBitKind);
    EXPECT_EQ(fourBit.Stored, 750u);
    EXPECT_EQ(fourBit.Files, 1u);
    EXPECT_EQ(fourBit.OnDisk, 750u + 128);
    const SoundSizes hifi = SizesOf(3001, loader::kHifiKind);
    EXPECT_EQ(hifi.Stored, 3001u);
    EXPECT_EQ(hifi.OnDisk, 3001u + 128);
    // A long hi-fi sound past the first bank lies in two files.
    const std::uint64_t pastBank = loader::kLongHifiKind.Memory[0].Length + 1;
    const SoundSizes parted = SizesOf(pastBank, loader::kLongHifiKind);
    EXPECT_EQ(parted.Stored, pastBank);
    EXPECT_EQ(parted.Files, 2u);
    EXPECT_EQ(parted.OnDisk, pastBank + 2 * 128);
}

// PRINT statements in line-number order, several on a line, none in a
// remark or after ELSE, quotes kept apart from the words they hold.
TEST(PrintedLines, AreWhatTheLoaderPrintsWhenRun) {
    const std::string end(loader::kLineEnd);
    const std::string text = "20 print \"B\":print \"C\"" + end +       //
                             "10 print \"A\"" + end +                    //
                             "15 rem print \"not run\"" + end +          //
                             "30 if m then print \"D\" else print \"E\"" + end +  //
                             "40 print \"x else y\"" + end +              //
                             "50 a=1";
    EXPECT_EQ(PrintedLines(text),
              (std::vector<std::string>{"A", "B", "C", "D", "x else y"}));
    EXPECT_TRUE(PrintedLines("").empty());
}

TEST(LoaderScreen, IsWhatTheImagesOwnLoaderPrints) {
    RunSettings settings;
    const std::vector<Bytes> sounds = {Bytes(4000, 1), Bytes(4000, 200)};
    std::vector<SoundInput> inputs;
    for (const Bytes& sound : sounds) {
        inputs.push_back(SoundInMemory("s.raw", sound, false));
    }
    const auto made = MakeImage(settings, inputs);
    ASSERT_TRUE(made);
    const auto read = OpenImage(made->Image);
    ASSERT_TRUE(read);
    const std::vector<std::string> screen = LoaderScreen(*read);
    EXPECT_EQ(screen, PrintedLines(made->Plan.LoaderText));
    EXPECT_NE(std::find(screen.begin(), screen.end(), "To load sound 2, type: GOSUB 602"),
              screen.end());
}

}  // namespace
}  // namespace cpcdigi::core
