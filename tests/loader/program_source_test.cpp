// The sounds and player for a developer's own program: the source cpcdigi
// writes is assembled by pasmo and z80asm and compiled by SDCC, as the
// examples in examples/ build it, and the programs run on the Z80 harness
// with the CPC's timing; the sound chip must receive each sound's bytes at
// the pace of the routine the loader runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/cpc_z80.hpp"
#include "loader/hifi_player.hpp"
#include "loader/player_routine.hpp"
#include "loader/program_player.hpp"
#include "loader/program_source.hpp"
#include "loader/sound_kind.hpp"
#include "support/field_tools.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using loader::kFourBitKind;
using test::Cpc;
using test::Playback;
using test::PsgWrite;

constexpr std::uint16_t kExampleOrigin = 0x4000;  // where both examples load
const stdfs::path kExamples = stdfs::path(CPCDIGI_SOURCE_DIR) / "examples";

// The build's example sound, and its first 3000 samples, as the 4-bit kind
// converts them: the sounds of the examples' file.
std::vector<Bytes> ExampleSounds() {
    const Bytes raw = test::ReadBytes(CPCDIGI_EXAMPLE_RAW);
    const std::array<std::size_t, 2> lengths = {raw.size(), 3000};
    std::vector<Bytes> sounds;
    for (const std::size_t length : lengths) {
        Bytes stored;
        kFourBitKind.Convert(std::span(raw).first(length), stored, loader::ConvertOptions{});
        sounds.push_back(stored);
    }
    return sounds;
}

// Two short sounds whose bytes all differ from their neighbours, so that a
// byte lost, repeated or taken from the wrong sound shows.
std::vector<Bytes> ShortSounds() {
    std::vector<Bytes> sounds(2);
    for (std::size_t i = 0; i < 37; ++i) {
        sounds[0].push_back(static_cast<std::uint8_t>(0x5A + 0x93 * i));
    }
    for (std::size_t i = 0; i < 61; ++i) {
        sounds[1].push_back(static_cast<std::uint8_t>(0x17 + 0x3D * i));
    }
    return sounds;
}

// What a kind's player sends the sound chip for a sound, as the loader's
// player sends it, and at what pace: the times between the writes to one
// register.
struct Expected {
    const loader::SoundKind* kind;
    std::vector<PsgWrite> (*Writes)(const Bytes& sound);
    int pacedRegister;
    std::vector<std::uint64_t> (*Pace)(std::size_t bytes);
};

// 4-bit: register 9 receives the high, then the low nibble of every byte,
// 252 us from a high nibble to its low one, 253 from there to the next.
const Expected kFourBit{
    &kFourBitKind,
    [](const Bytes& sound) {
        std::vector<PsgWrite> writes;
        for (const std::uint8_t byte : sound) {
            writes.push_back({9, static_cast<std::uint8_t>(byte >> 4)});
            writes.push_back({9, static_cast<std::uint8_t>(byte & 0x0F)});
        }
        return writes;
    },
    9,
    [](std::size_t bytes) {
        std::vector<std::uint64_t> pace;
        for (std::size_t i = 0; i + 1 < 2 * bytes; ++i) {
            pace.push_back(i % 2 == 0 ? loader::kHighNibbleMicros : loader::kLowNibbleMicros);
        }
        return pace;
    },
};

// Hi-fi: the mixer once, then registers 8, 9 and 10 for every byte, the A,
// B and C volumes of its entry in the centred table; 125 us a byte.
const Expected kHifi{
    &loader::kHifiKind,
    [](const Bytes& sound) {
        std::vector<PsgWrite> writes = {{7, 0x3F}};
        for (const std::uint8_t byte : sound) {
            const audio::HifiTriple t = audio::kHifiCentredTriples[byte];
            writes.insert(writes.end(), {{8, t.a}, {9, t.b}, {10, t.c}});
        }
        return writes;
    },
    8,
    [](std::size_t bytes) {
        return std::vector<std::uint64_t>(bytes - 1, loader::kHifiPlayerSampleMicros);
    },
};

void WriteText(const stdfs::path& path, const std::optional<std::string>& text) {
    ASSERT_TRUE(text.has_value());
    std::ofstream(path, std::ios::binary) << *text;
}

// Runs `tool`, which must succeed and say nothing (no warning either).
void RunQuietly(std::string_view tool, const std::vector<std::string>& args,
                const stdfs::path& dir) {
    const test::ToolResult result = test::RunFieldTool(tool, args, dir);
    EXPECT_EQ(result.exitStatus, 0) << tool;
    EXPECT_EQ(result.out + result.err, "") << tool;
}

// The binary at `origin` of a CPC, called there as BASIC calls it (CALL
// origin, with no parameters).
Playback RunAt(const Bytes& binary, std::uint16_t origin) {
    Cpc cpc;
    std::copy(binary.begin(), binary.end(), cpc.memory.begin() + origin);
    test::PrepareCall(cpc, std::span<const std::uint16_t>{});
    return test::RunToReturn(cpc, origin);
}

// The program played `sound` as the loader's player plays it, and came back
// to its caller as it found it.
void ExpectPlays(const Playback& playback, const Expected& expected, const Bytes& sound) {
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.after, playback.before);
    EXPECT_EQ(playback.psgWrites, expected.Writes(sound));
    EXPECT_EQ(test::WriteIntervals(playback, expected.pacedRegister), expected.Pace(sound.size()));
}

// The routine the loader pokes, from its DI to its RET, is in `binary`
// unchanged: only the start, which takes the parameters, differs.
void ExpectRoutineInside(const Bytes& binary) {
    constexpr std::array<std::uint8_t, 1> kDi = {0xF3};
    const auto di = std::search(loader::kPlayerRoutine.begin(), loader::kPlayerRoutine.end(),
                                kDi.begin(), kDi.end());
    ASSERT_NE(di, loader::kPlayerRoutine.end());
    EXPECT_NE(std::search(binary.begin(), binary.end(), di, loader::kPlayerRoutine.end()),
              binary.end());
}

// ---- The names ----

TEST(ProgramNameStem, IsAnIdentifierFromAnyImageName) {
    struct Case {
        const char* imageName;
        const char* stem;
    };
    const std::array<Case, 14> cases = {{
        {"sfx.asm", "sfx"},
        {"SFX.H", "SFX"},
        {"MySounds.asm", "MySounds"},
        {"games/boom/sfx.asm", "sfx"},
        {"C:\\games\\boom.h", "boom"},
        {"my sounds (v2).asm", "my_sounds_v2"},
        {"a.b.asm", "a_b"},
        {"x--y__z.h", "x_y_z"},
        {"\xC3\xA9t\xC3\xA9.asm", "t"},  // UTF-8 letters outside ASCII
        {"1942.asm", "snd1942"},
        {"_1up.asm", "snd1up"},
        {".asm", "sounds"},
        {"!!!.h", "sounds"},
        {"sounds", "sounds"},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(loader::ProgramNameStem(c.imageName), c.stem) << c.imageName;
    }
}

TEST(ProgramRefusal, IsWhatKeepsAKindOutOfAForm) {
    const std::vector<Bytes> sounds = ShortSounds();
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        SCOPED_TRACE(kind->Name);
        EXPECT_EQ(loader::AssemblerSource("sfx.asm", *kind, sounds).has_value(),
                  !loader::ProgramRefusal(*kind, loader::ProgramForm::kAssemblerSource));
        EXPECT_EQ(loader::CHeader("sfx.h", *kind, sounds).has_value(),
                  !loader::ProgramRefusal(*kind, loader::ProgramForm::kCHeader));
    }
    EXPECT_FALSE(loader::ProgramRefusal(kFourBitKind, loader::ProgramForm::kAssemblerSource));
    EXPECT_FALSE(loader::ProgramRefusal(kFourBitKind, loader::ProgramForm::kCHeader));
    EXPECT_FALSE(loader::ProgramRefusal(loader::kHifiKind, loader::ProgramForm::kAssemblerSource));
    EXPECT_FALSE(loader::ProgramRefusal(loader::kHifiKind, loader::ProgramForm::kCHeader));
    for (const auto form : {loader::ProgramForm::kAssemblerSource, loader::ProgramForm::kCHeader}) {
        EXPECT_EQ(loader::ProgramRefusal(loader::kLongHifiKind, form),
                  "Long hi-fi sounds cannot go into a program's source: they lie in the extra 64 "
                  "KB of a 128 KB CPC, whose banks the program must own and switch itself.\n");
    }
}

// ---- Assembler source ----

struct Assembler {
    const char* tool;
    std::vector<std::string> (*Arguments)(const std::string& source, const std::string& binary);
};

const Assembler kPasmo{"pasmo", [](const std::string& source, const std::string& binary) {
                           return std::vector<std::string>{"--bin", source, binary};
                       }};
const Assembler kZ80asm{"z80asm", [](const std::string& source, const std::string& binary) {
                            return std::vector<std::string>{"-o", binary, source};
                        }};

// The binary `assembler` makes of `source` in `dir`.
Bytes Assemble(const Assembler& assembler, const stdfs::path& dir, const std::string& source) {
    RunQuietly(assembler.tool, assembler.Arguments(source, "out.bin"), dir);
    return test::ReadBytes(dir / "out.bin");
}

// examples/asm/play.asm beside its sfx.asm, assembled.
Bytes AssembleExample(const Assembler& assembler, const std::vector<Bytes>& sounds) {
    test::TempDir dir;
    WriteText(dir.path / "sfx.asm", loader::AssemblerSource("sfx.asm", kFourBitKind, sounds));
    stdfs::copy_file(kExamples / "asm" / "play.asm", dir.path / "play.asm");
    return Assemble(assembler, dir.path, "play.asm");
}

class AssembledByEach : public ::testing::TestWithParam<Assembler> {
  protected:
    void SetUp() override {
        if (const std::string missing = test::MissingTools({GetParam().tool}); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

TEST_P(AssembledByEach, TheExamplePlaysSoundOne) {
    const std::vector<Bytes> sounds = ExampleSounds();
    const Bytes binary = AssembleExample(GetParam(), sounds);
    ExpectRoutineInside(binary);
    ExpectPlays(RunAt(binary, kExampleOrigin), kFourBit, sounds[0]);
}

INSTANTIATE_TEST_SUITE_P(Assemblers, AssembledByEach, ::testing::Values(kPasmo, kZ80asm),
                         [](const auto& info) { return std::string(info.param.tool); });

class KindAssembledByEach : public ::testing::TestWithParam<std::tuple<Assembler, Expected>> {
  protected:
    void SetUp() override {
        const Assembler& assembler = std::get<0>(GetParam());
        if (const std::string missing = test::MissingTools({assembler.tool}); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

// Included at two origins, one of them odd, the source plays the sound its
// table names, in the time its header gives; the word after the program's
// first instructions holds the size of the player's code, which the header
// gives too. The image name is one whose stem must be mended.
TEST_P(KindAssembledByEach, PlaysWhereverItIsIncluded) {
    const auto& [assembler, expected] = GetParam();
    const loader::SoundKind& kind = *expected.kind;
    const std::vector<Bytes> sounds = ShortSounds();
    const std::string stem = "snd1_up_sounds";
    ASSERT_EQ(loader::ProgramNameStem("1-up sounds!.asm"), stem);
    test::TempDir dir;
    WriteText(dir.path / "sounds.asm", loader::AssemblerSource("1-up sounds!.asm", kind, sounds));
    const std::size_t kCodeSizeOffset = 3 + 4 + 3;
    for (const std::uint16_t origin : {std::uint16_t{0x4000}, std::uint16_t{0x8123}}) {
        SCOPED_TRACE(origin);
        const std::string program =
            "        org " + std::to_string(origin) + "\n" +             //
            "        ld hl,(" + stem + "_sound_table+4)\n" +             // LD HL,(nn): 5 us
            "        ld de,(" + stem + "_sound_table+6)\n" +             // LD DE,(nn): 6 us
            "        jp " + stem + "_play\n" +                           // JP nn: 3 us
            "        dw " + stem + "_sound_table-" + stem + "_play\n" +  //
            "        include \"sounds.asm\"\n";
        WriteText(dir.path / "main.asm", program);
        const Bytes binary = Assemble(assembler, dir.path, "main.asm");
        ASSERT_GT(binary.size(), kCodeSizeOffset + 1);
        EXPECT_EQ(binary[kCodeSizeOffset] | binary[kCodeSizeOffset + 1] << 8,
                  kind.Program->CodeSize);
        const Playback playback = RunAt(binary, origin);
        ExpectPlays(playback, expected, sounds[1]);
        EXPECT_EQ(playback.micros,
                  5 + 6 + 3 + kind.ByteMicros * sounds[1].size() + kind.Program->CallMicros);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindAssembledByEach,
                         ::testing::Combine(::testing::Values(kPasmo, kZ80asm),
                                            ::testing::Values(kFourBit, kHifi)),
                         [](const auto& info) {
                             std::string kind(std::get<1>(info.param).kind->Name);
                             kind.erase(std::remove(kind.begin(), kind.end(), '-'), kind.end());
                             return std::string(std::get<0>(info.param).tool) + "_" + kind;
                         });

TEST(AssembledSource, PasmoAndZ80asmMakeTheSameProgram) {
    if (const std::string missing = test::MissingTools({"pasmo", "z80asm"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<Bytes> sounds = ExampleSounds();
    EXPECT_EQ(AssembleExample(kPasmo, sounds), AssembleExample(kZ80asm, sounds));
}

// ---- The C header ----

// examples/c/play.c beside its sfx.h, built as its comment says, with
// `options` for each compilation by sdcc; or `program` in its place.
Bytes BuildCExample(const std::vector<Bytes>& sounds, const std::vector<std::string>& options,
                    const loader::SoundKind& kind = kFourBitKind,
                    const std::optional<std::string>& program = std::nullopt) {
    test::TempDir dir;
    WriteText(dir.path / "sfx.h", loader::CHeader("sfx.h", kind, sounds));
    if (program) {
        WriteText(dir.path / "play.c", program);
    } else {
        stdfs::copy_file(kExamples / "c" / "play.c", dir.path / "play.c");
    }
    stdfs::copy_file(kExamples / "c" / "cpc_start.s", dir.path / "cpc_start.s");
    RunQuietly("sdasz80", {"-o", "cpc_start.rel", "cpc_start.s"}, dir.path);
    std::vector<std::string> compile = {"-mz80", "-c", "play.c"};
    compile.insert(compile.end(), options.begin(), options.end());
    RunQuietly("sdcc", compile, dir.path);
    std::vector<std::string> link = {
        "-mz80", "--no-std-crt0", "--code-loc",    "0x4000",  "--data-loc", "0",
        "-o",    "play.ihx",      "cpc_start.rel", "play.rel"};
    link.insert(link.end(), options.begin(), options.end());
    RunQuietly("sdcc", link, dir.path);
    RunQuietly("makebin", {"-p", "-o", "0x4000", "play.ihx", "play.bin"}, dir.path);
    return test::ReadBytes(dir.path / "play.bin");
}

struct CallingConvention {
    const char* name;
    std::vector<std::string> options;
};

class CompiledBySdcc : public ::testing::TestWithParam<CallingConvention> {};

// SDCC 4.2's own convention passes the arguments in HL and DE; the older one,
// which --sdcccall 0 selects, on the stack.
TEST_P(CompiledBySdcc, TheExamplePlaysSoundOne) {
    if (const std::string missing = test::MissingTools({"sdcc", "sdasz80", "makebin"});
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<Bytes> sounds = ExampleSounds();
    const Bytes binary = BuildCExample(sounds, GetParam().options);
    ExpectRoutineInside(binary);
    ExpectPlays(RunAt(binary, kExampleOrigin), kFourBit, sounds[0]);
}

// A hi-fi header builds without a word and plays as the disk's player plays:
// its first call moves the tables to a page and fills the page in, a second
// call finds them there; each takes the time its header gives.
TEST_P(CompiledBySdcc, HifiSoundsPlayOnEveryCall) {
    if (const std::string missing = test::MissingTools({"sdcc", "sdasz80", "makebin"});
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<Bytes> sounds = ShortSounds();
    const std::string program =
        "#include \"sfx.h\"\n"
        "void main(void)\n{\n"
        "    sfx_play(sfx_sound2, SFX_SOUND2_LENGTH);\n"
        "    sfx_play(sfx_sound1, SFX_SOUND1_LENGTH);\n"
        "}\n";
    const Bytes binary = BuildCExample(sounds, GetParam().options, loader::kHifiKind, program);
    // The program writes into itself: the tables moved, the page and the
    // mark that they were moved filled in.
    Cpc cpc;
    std::copy(binary.begin(), binary.end(), cpc.memory.begin() + kExampleOrigin);
    cpc.writable.push_back(
        {kExampleOrigin, static_cast<std::uint16_t>(kExampleOrigin + binary.size() - 1)});
    test::PrepareCall(cpc, std::span<const std::uint16_t>{});
    const Playback playback = test::RunToReturn(cpc, kExampleOrigin);
    EXPECT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.after, playback.before);
    std::vector<PsgWrite> writes = kHifi.Writes(sounds[1]);
    const std::vector<PsgWrite> second = kHifi.Writes(sounds[0]);
    writes.insert(writes.end(), second.begin(), second.end());
    EXPECT_EQ(playback.psgWrites, writes);
    // Each call's writes 125 us apart; between the calls, the end of one and
    // the start of the next.
    const std::vector<std::uint64_t> intervals = test::WriteIntervals(playback, 8);
    ASSERT_EQ(intervals.size(), sounds[1].size() + sounds[0].size() - 1);
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (i != sounds[1].size() - 1) {
            EXPECT_EQ(intervals[i], loader::kHifiPlayerSampleMicros) << i;
        }
    }
    // The first call takes 4,652 us more than a later one: programs that
    // call it none, one and two times, alike but for that.
    std::array<std::uint64_t, 3> micros{};
    for (std::size_t calls = 0; calls < micros.size(); ++calls) {
        std::string body = "#include \"sfx.h\"\nvoid main(void)\n{\n";
        for (std::size_t i = 0; i < calls; ++i) {
            body += "    sfx_play(sfx_sound1, SFX_SOUND1_LENGTH);\n";
        }
        const Bytes built =
            BuildCExample(sounds, GetParam().options, loader::kHifiKind, body + "}\n");
        Cpc run;
        std::copy(built.begin(), built.end(), run.memory.begin() + kExampleOrigin);
        run.writable.push_back(
            {kExampleOrigin, static_cast<std::uint16_t>(kExampleOrigin + built.size() - 1)});
        test::PrepareCall(run, std::span<const std::uint16_t>{});
        micros[calls] = test::RunToReturn(run, kExampleOrigin).micros;
    }
    // What C spends around a call differs a little between a main that calls
    // and one that does not, so the difference is known to a few us.
    const std::uint64_t first = micros[1] - micros[0];
    const std::uint64_t later = micros[2] - micros[1];
    EXPECT_NEAR(static_cast<double>(first - later), 4652.0, 8.0);
    // A later call, and what C spends to make it: under __sdcccall(1), loading
    // HL and DE and the CALL; on the stack, the pushes and the function's
    // own taking of them too.
    const std::uint64_t call = loader::kHifiPlayerSampleMicros * sounds[0].size() + 107;
    EXPECT_GE(later, call);
    EXPECT_LE(later, call + (GetParam().options.empty() ? 20 : 60));

    // The header's comment gives the cost, its lines joined.
    const std::optional<std::string> header = loader::CHeader("sfx.h", loader::kHifiKind, sounds);
    ASSERT_TRUE(header);
    std::string comment;
    for (std::size_t i = 0; i < header->find("*/"); ++i) {
        const char c = (*header)[i];
        if (c == '\n' || c == '*' || (c == ' ' && !comment.empty() && comment.back() == ' ')) {
            comment += comment.empty() || comment.back() == ' ' ? "" : " ";
        } else {
            comment += c;
        }
    }
    EXPECT_NE(comment.find("a sound of N bytes 125 x N + 107 us"), std::string::npos) << comment;
    EXPECT_NE(comment.find("168 bytes of code (38 of them move its 768 bytes of tables, which "
                           "follow it with 255 bytes of room, up to the 256-byte page in that "
                           "room on the first call: 4652 us more than a later call takes"),
              std::string::npos)
        << comment;
}

INSTANTIATE_TEST_SUITE_P(Conventions, CompiledBySdcc,
                         ::testing::Values(CallingConvention{"sdcccall1", {}},
                                           CallingConvention{"sdcccall0", {"--sdcccall", "0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cpcdigi
