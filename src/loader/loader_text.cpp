#include "loader/loader_text.hpp"

#include <algorithm>

#include "base/identity.hpp"
#include "base/text.hpp"

namespace cpcdigi::loader {
namespace {

inline constexpr int kBannerFirstLine = 10;
inline constexpr int kLineStep = 10;
inline constexpr int kLoadLinesBase = 140;        // 141, 142, ...: load or menu lines
inline constexpr int kMenuLinesBase = 300;        // 301, 302, ...: "To play sound i"
inline constexpr int kOnlySoundSubroutine = 600;  // plays the only sound
inline constexpr int kFirstSubroutines = 600;     // 601, ...: load (mode 1) or play (mode 2)
inline constexpr int kPlaySubroutines = 700;      // 701, ...: play, mode 1
// Every play line first calls the firmware's SOUND RESET, which silences the
// sound manager's queues and sets the mixer back to &3F, so that a BASIC
// SOUND still playing cannot chop the sample with its tone.
inline constexpr std::string_view kSoundReset = "call &bca7: ";
inline constexpr int kEndLine = 500;     // each kind's "500 end"
inline constexpr int kDataLines = 1000;  // a kind's DATA lines and their heading
// Each range of lines holds kMaxSounds sounds (and mode 1's notes) without
// reaching the next.
static_assert(kLoadLinesBase + kMaxSounds + static_cast<int>(kMaxNotes) + 1 < kMenuLinesBase);
static_assert(kMenuLinesBase + kMaxSounds < kEndLine);
static_assert(kFirstSubroutines + kMaxSounds < kPlaySubroutines);
static_assert(kPlaySubroutines + kMaxSounds < kDataLines);

void AppendLine(std::string& text, std::string_view line) {
    text += line;
    text += kLineEnd;
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// "OUT &7F00,&C4": the gate array's RAM configuration for a bank's part.
std::string SelectRam(std::uint8_t config) {
    std::string text = "out &7F00,";
    text += base::CpcHex(config, 2);
    return text;
}

// The statements that load a sound's files from `medium`: each to the
// address in its header, or (with `address`) to the address of its part,
// with the RAM of its region selected for it and the normal map selected
// again after.
std::string LoadStatements(const LoaderMedium& medium, const SoundLayout& sound, bool address) {
    std::string text;
    std::uint8_t ram = kRamNormal;
    for (const SoundPart& part : sound.Parts) {
        if (!text.empty()) {
            text += ": ";
        }
        if (part.RamConfig != ram) {
            ram = part.RamConfig;
            text += SelectRam(ram);
            text += ": ";
        }
        text += "load ";
        text += LoadedName(medium, part.Name11);
        if (address) {
            text += ',';
            text += base::CpcHex(part.LoadAddress, 4);
        }
    }
    if (ram != kRamNormal) {
        text += ": ";
        text += SelectRam(kRamNormal);
    }
    return text;
}

}  // namespace

SoundGosubs GosubsOf(Mode mode, int number, int count) {
    if (count == 1) {
        return {std::nullopt, kOnlySoundSubroutine};
    }
    if (mode == Mode::kOneAtATime) {
        return {kFirstSubroutines + number, kPlaySubroutines + number};
    }
    return {std::nullopt, kFirstSubroutines + number};
}

std::string BuildLoaderText(const SoundKind& kind, Mode mode, std::span<const SoundLayout> sounds,
                            const LoaderMedium& medium) {
    std::string text;
    int lineNumber = kBannerFirstLine;
    for (const auto& bannerLine : base::BannerLines()) {
        AppendLine(text, Number(lineNumber) + " rem " + bannerLine);
        lineNumber += kLineStep;
    }
    text += kind.ProgramLines(medium);

    const int count = static_cast<int>(sounds.size());
    const auto play = [&](const SoundLayout& sound, AddressStyle style) {
        return std::string(kSoundReset) +
               kind.PlayStatement(sound.MemoryOffset, static_cast<std::int64_t>(sound.StoredLength),
                                  style);
    };
    if (count == 1) {
        const std::string gosub = Number(GosubsOf(mode, 1, 1).Play);
        AppendLine(text, "140 print \"Loading...\": " + LoadStatements(medium, sounds[0], false) +
                             ": print \"To play the sound, type: GOSUB " + gosub + "\"");
        AppendLine(text, gosub + " " + play(sounds[0], AddressStyle::kHex) + ": return");
    } else if (mode == Mode::kOneAtATime) {
        for (const SoundLayout& sound : sounds) {
            const std::string load = Number(*GosubsOf(mode, sound.Number, count).Load);
            AppendLine(text, Number(kLoadLinesBase + sound.Number) + "print \"To load sound " +
                                 Number(sound.Number) + ", type: GOSUB " + load + "\"");
            AppendLine(text, load + " " + LoadStatements(medium, sound, true) + ": return");
        }
        int noteLine = kLoadLinesBase + count;
        for (const std::string_view note :
             medium.OneAtATimeNotes.first(std::min(kMaxNotes, medium.OneAtATimeNotes.size()))) {
            AppendLine(text, Number(++noteLine) + "print \"" + std::string(note) + "\"");
        }
        AppendLine(text, Number(noteLine + 1) + "print \"\"");
        for (const SoundLayout& sound : sounds) {
            const std::string gosub = Number(GosubsOf(mode, sound.Number, count).Play);
            AppendLine(text, Number(kMenuLinesBase + sound.Number) + "print \"To play sound " +
                                 Number(sound.Number) + ", type: GOSUB " + gosub + "\"");
            AppendLine(text, gosub + " " + play(sound, AddressStyle::kHex) + ": return");
        }
    } else {
        AppendLine(text, Number(kLoadLinesBase) + " print \"Loading sounds...\"");
        for (const SoundLayout& sound : sounds) {
            AppendLine(text, Number(kLoadLinesBase + sound.Number) + " " +
                                 LoadStatements(medium, sound, false));
        }
        // Each sound was loaded to the address in its header; the play lines
        // give the same addresses, worked out from the same layout.
        for (const SoundLayout& sound : sounds) {
            const std::string gosub = Number(GosubsOf(mode, sound.Number, count).Play);
            AppendLine(text, Number(kMenuLinesBase + sound.Number) + "print \"To play sound " +
                                 Number(sound.Number) + ", type: GOSUB " + gosub + "\"");
            AppendLine(text, gosub + " " + play(sound, AddressStyle::kDecimal) + ": return");
        }
    }
    text += kEndOfFile;
    return text;
}

}  // namespace cpcdigi::loader
