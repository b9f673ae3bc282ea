#include "loader/loader_text.hpp"

#include <array>

#include "base/identity.hpp"
#include "base/text.hpp"
#include "loader/hifi_player.hpp"
#include "loader/memory_map.hpp"
#include "loader/player_routine.hpp"

namespace cpcdigi::loader {
namespace {

inline constexpr int kBannerFirstLine = 10;
inline constexpr int kLineStep = 10;
inline constexpr int kLoadLinesBase = 140;        // 141, 142, ...: load or menu lines
inline constexpr int kMenuLinesBase = 300;        // 301, 302, ...: "To play sound i"
inline constexpr int kOnlySoundSubroutine = 600;  // plays the only sound
inline constexpr int kFirstSubroutines = 600;     // 601, ...: load (mode 1) or play (mode 2)
inline constexpr int kPlaySubroutines = 700;      // 701, ...: play, mode 1

// Lines 60 to 500, then the routine's heading; the DATA lines follow them.
inline constexpr std::array<std::string_view, 13> kProgramLines = {
    "60 memory &3FFF: mode 2",
    "70 Ptr%=&4000",
    "80 while(1)",
    "90 read a$",
    "100 if a$=\"End\" then goto 140",
    "110 poke Ptr%,val(\"&\"+a$)",
    "120 Ptr%=Ptr%+1",
    "130 wend",
    "140 rem",
    "500 end",
    "1000 rem ****************************************************",
    "1010 rem * This is the machine code that does all the magic *",
    "1020 rem ****************************************************",
};

// The hi-fi loader's lines 60 to 500: it loads the player (routine and
// tables) from the disk instead of poking it from DATA lines.
inline constexpr std::array<std::string_view, 5> kHifiProgramLines = {
    "60 memory &3FFF: mode 2",
    "70 print \"Hi-fi sounds: three channels, 8000 samples a second.\"",
    "80 load \"HIFI.BIN\",&4000",
    "140 rem",
    "500 end",
};

void AppendLine(std::string& text, std::string_view line) {
    text += line;
    text += kLineEnd;
}

std::string SoundFileName(int number, int count, SoundKind kind) {
    return base::DottedName(SoundDiskName(number, count, kind));
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// "call &4000,ADDRESS,LENGTH": the routine's entry, then its two parameters.
std::string CallRoutine(const std::string& address, const std::string& length) {
    return "call " + base::CpcHex(kPlayerRoutineAddress, 4) + "," + address + "," + length;
}

// Where the first sound loads: behind the 4-bit routine, or behind the hi-fi
// player's tables.
std::int32_t SoundAddress(SoundKind kind) {
    return kind == SoundKind::kHifi ? kHifiSoundAddress : kSoundDataAddress;
}

}  // namespace

std::string SoundDiskName(int number, int count, SoundKind kind) {
    std::string name = count == 1 ? "SOUND   SND" : "SOUND-00SND";
    if (count != 1) {
        name[6] = static_cast<char>('0' + number / 10);
        name[7] = static_cast<char>('0' + number % 10);
    }
    if (kind == SoundKind::kHifi) {
        name.replace(base::kBaseNameSize, audio::kHifiExtension.size(), audio::kHifiExtension);
    }
    return name;
}

SoundGosubs GosubsOf(Mode mode, int number, int count) {
    if (count == 1) {
        return {std::nullopt, kOnlySoundSubroutine};
    }
    if (mode == Mode::kOneAtATime) {
        return {kFirstSubroutines + number, kPlaySubroutines + number};
    }
    return {std::nullopt, kFirstSubroutines + number};
}

std::string BuildLoaderText(Mode mode, std::span<const std::int32_t> packedLengths,
                            SoundKind kind) {
    std::string text;
    int lineNumber = kBannerFirstLine;
    for (const auto& bannerLine : base::BannerLines()) {
        AppendLine(text, Number(lineNumber) + " rem " + bannerLine);
        lineNumber += kLineStep;
    }
    if (kind == SoundKind::kHifi) {
        for (const auto line : kHifiProgramLines) {
            AppendLine(text, line);
        }
    } else {
        for (const auto line : kProgramLines) {
            AppendLine(text, line);
        }
        text += PlayerDataLines();
    }
    const std::string soundHex = base::CpcHex(SoundAddress(kind), 4);

    const int count = static_cast<int>(packedLengths.size());
    const auto length = [&](int i) {
        return Number(packedLengths[static_cast<std::size_t>(i - 1)]);
    };
    const auto gosubs = [&](int i) { return GosubsOf(mode, i, count); };
    if (count == 1) {
        const std::string play = Number(gosubs(1).Play);
        AppendLine(text, "140 print \"Loading...\": load \"" + SoundFileName(1, 1, kind) +
                             "\": print \"To play the sound, type: GOSUB " + play + "\"");
        AppendLine(text, play + " " + CallRoutine(soundHex, length(1)) + ": return");
    } else if (mode == Mode::kOneAtATime) {
        for (int i = 1; i <= count; ++i) {
            const std::string load = Number(*gosubs(i).Load);
            AppendLine(text, Number(kLoadLinesBase + i) + "print \"To load sound " + Number(i) +
                                 ", type: GOSUB " + load + "\"");
            AppendLine(text, load + " load \"" + SoundFileName(i, count, kind) + "\"," + soundHex +
                                 ": return");
        }
        AppendLine(text, Number(kLoadLinesBase + count + 1) + "print \"\"");
        for (int i = 1; i <= count; ++i) {
            const std::string play = Number(gosubs(i).Play);
            AppendLine(text, Number(kMenuLinesBase + i) + "print \"To play sound " + Number(i) +
                                 ", type: GOSUB " + play + "\"");
            AppendLine(text, play + " " + CallRoutine(soundHex, length(i)) + ": return");
        }
    } else {
        AppendLine(text, Number(kLoadLinesBase) + " print \"Loading sounds...\"");
        for (int i = 1; i <= count; ++i) {
            AppendLine(text, Number(kLoadLinesBase + i) + " load \"" +
                                 SoundFileName(i, count, kind) + "\"");
        }
        // Each sound was loaded to the address in its header; they follow one
        // another from &4066 (hi-fi: &4300) in disk order.
        std::int64_t address = SoundAddress(kind);
        for (int i = 1; i <= count; ++i) {
            const std::string play = Number(gosubs(i).Play);
            AppendLine(text, Number(kMenuLinesBase + i) + "print \"To play sound " + Number(i) +
                                 ", type: GOSUB " + play + "\"");
            AppendLine(text, play + " " + CallRoutine(Number(address), length(i)) + ": return");
            address += packedLengths[static_cast<std::size_t>(i - 1)];
        }
    }
    text += kEndOfFile;
    return text;
}

}  // namespace cpcdigi::loader
