#include "loader/program_source.hpp"

#include <algorithm>
#include <cstddef>

#include "base/identity.hpp"
#include "loader/memory_map.hpp"
#include "loader/program_player.hpp"

namespace cpcdigi::loader {
namespace {

inline constexpr std::string_view kLeadingDigitPrefix = "snd";
inline constexpr std::string_view kEmptyStem = "sounds";
inline constexpr char kSeparator = '_';

inline constexpr std::size_t kBytesPerDataLine = 16;
inline constexpr std::string_view kIndent = "        ";  // before an operation
inline constexpr std::size_t kCommentColumn = 32;        // of a comment after an operation
inline constexpr std::size_t kCommentWidth = 76;  // a header comment's line, without its mark
// A table entry: a sound's address and its length, two words.
inline constexpr std::size_t kTableEntryBytes = 4;
// The CPC's Z80 runs at 4 MHz, and the gate array stretches every instruction
// to whole microseconds: the time of a NOP, 4 cycles.
inline constexpr std::uint64_t kCyclesPerMicro = 4;

// The label of a player's tables in its lines ("<tables>").
inline constexpr std::string_view kTablesLabel = "tables";

// The labels SDCC leaves to inline assembly: "00001$" to "00099$".
inline constexpr std::size_t kSdccLabelDigits = 5;

// A C header cannot place the tables on a page (SDCC's linker aligns nothing
// to one): they follow the player with kTablePage - 1 bytes of room, and the
// first call moves them up to the page in that room and writes the page into
// the player's LD H,n. Labels of that, above the player's own.
inline constexpr std::string_view kSdccReadyLabel = "00090$";       // LD A,n: n = 1 once moved
inline constexpr std::string_view kSdccPlayLabel = "00091$";        // the player's first line
inline constexpr std::string_view kSdccPageLabel = "00092$";        // A = the page: into the player
inline constexpr std::string_view kSdccTablesPageLabel = "00093$";  // the player's LD H,n
inline constexpr std::string_view kSdccTablesLabel =
    "00094$";  // the tables as the header holds them
// The check every call makes: LD A,n 2, OR A 1, JR NZ taken 3.
inline constexpr std::uint64_t kTablesCheckMicros = 2 + 1 + 3;
// The lines that move them: 38 bytes. What the first call takes beyond a
// later one (which only checks): LD A,n 2, OR A 1, JR NZ not taken 2, two
// PUSHes 8, LD HL,nn 3, LD A,L 1, OR A 1, LD A,H 1, JR Z not taken 2, INC A 1,
// LD D,A 1, LD E,n 2, two INC Ds 2, LD BC,nn 3, ADD HL,BC 3, INC BC 2, LDDR
// 6 us a byte and 5 for the last, LD (nn),A 4, LD A,n 2, LD (nn),A 4, two
// POPs 6; less the check.
inline constexpr std::size_t kTablesMoveBytes = 38;
constexpr std::uint64_t TablesMoveMicros(std::size_t bytes) {
    return 2 + 1 + 2 + 8 + 3 + 1 + 1 + 1 + 2 + 1 + 1 + 2 + 2 + 3 + 3 + 2 + (6 * (bytes - 1) + 5) +
           4 + 2 + 4 + 6 - kTablesCheckMicros;
}
// The player's immediate that the move fills in.
inline constexpr std::string_view kTablesPageOperand = "{<tables>/256}";

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
    return upper;
}

// "3.03 s": `micros` in seconds, rounded half up to two decimals.
std::string SecondsText(std::uint64_t micros) {
    const std::uint64_t hundredths = (micros + 5'000) / 10'000;
    const std::uint64_t fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           std::to_string(fraction) + " s";
}

// The names a program file defines, all from one stem.
struct Names {
    std::string Stem;
    std::string Play() const { return Stem + "_play"; }
    std::string Sound(std::size_t number) const { return Stem + "_sound" + std::to_string(number); }
    std::string SoundLength(std::size_t number) const { return Sound(number) + "_length"; }
    std::string SoundCount() const { return Stem + "_sound_count"; }
    std::string SoundTable() const { return Stem + "_sound_table"; }
    // C's macros, in upper case.
    std::string LengthMacro(std::size_t number) const { return UpperCase(SoundLength(number)); }
    std::string CountMacro() const { return UpperCase(SoundCount()); }
    std::string IncludeGuard() const { return UpperCase(Stem) + "_H_INCLUDED"; }
};

// The label that the player's own label `name` becomes: "sfx_play_byte" in
// plain assembler, "00001$" (its place among the player's labels) for SDCC.
std::string PlayerLabel(const ProgramPlayer& player, std::string_view name, SourceDialect dialect,
                        const Names& names) {
    if (dialect == SourceDialect::kPlain) {
        return names.Play() + kSeparator + std::string(name);
    }
    std::size_t number = 0;
    for (const SourceLine& line : player.Lines) {
        if (!line.Label.empty()) {
            ++number;
            if (line.Label == name) {
                break;
            }
        }
    }
    std::string digits = std::to_string(number);
    return std::string(kSdccLabelDigits - digits.size(), '0') + digits + "$";
}

// An operation with its immediates ("{...}"), labels ("<name>") and indexed
// operands ("(ix+d)"; sdasz80 writes "d(ix)") written as `dialect` writes them.
std::string Operation(const ProgramPlayer& player, std::string_view operation,
                      SourceDialect dialect, const Names& names) {
    std::string text;
    for (std::size_t i = 0; i < operation.size(); ++i) {
        const char c = operation[i];
        const std::string_view rest = operation.substr(i);
        if (dialect == SourceDialect::kSdcc &&
            (rest.starts_with("(ix+") || rest.starts_with("(iy+"))) {
            const std::size_t end = operation.find(')', i);
            text += std::string(operation.substr(i + 4, end - i - 4)) + "(" +
                    std::string(operation.substr(i + 1, 2)) + ")";
            i = end;
        } else if (c == '{') {
            if (dialect == SourceDialect::kSdcc) {
                text += '#';
            }
        } else if (c == '<') {
            const std::size_t end = operation.find('>', i);
            text += PlayerLabel(player, operation.substr(i + 1, end - i - 1), dialect, names);
            i = end;
        } else if (c != '}') {
            text += c;
        }
    }
    return text;
}

// "        ld c,e                  ; comment"
void AppendInstruction(std::string& text, std::string_view operation, std::string_view comment) {
    std::string line(kIndent);
    line += operation;
    if (!comment.empty()) {
        line.resize(std::max(line.size() + 1, kCommentColumn), ' ');
        line += "; ";
        line += comment;
    }
    text += line;
    text += '\n';
}

// The player's lines in `dialect`; in plain assembler under its entry's label (in C the
// function's name labels it). For SDCC, the page of the tables is 0 under
// kSdccTablesPageLabel, for the first call to fill in.
std::string PlayerSource(const ProgramPlayer& player, SourceDialect dialect, const Names& names) {
    std::string text;
    if (dialect == SourceDialect::kPlain) {
        text += names.Play() + ":\n";
    }
    for (const SourceLine& line : player.Lines) {
        if (!line.Label.empty()) {
            text += PlayerLabel(player, line.Label, dialect, names) + ":\n";
        }
        const std::size_t page = line.Operation.find(kTablesPageOperand);
        if (dialect == SourceDialect::kSdcc && page != std::string_view::npos) {
            text += std::string(kSdccTablesPageLabel) + ":\n";
            std::string operation(line.Operation);
            operation.replace(page, kTablesPageOperand.size(), "#0");
            AppendInstruction(text, operation, "the page, filled in by the first call");
            continue;
        }
        AppendInstruction(text, Operation(player, line.Operation, dialect, names), line.Comment);
    }
    return text;
}

// For SDCC: the lines before the player that move its tables, at
// kSdccTablesLabel, up to the next page on the first call, and fill the page
// in; HL and DE are kept.
std::string TablesMoveSource(std::size_t tableBytes) {
    const std::string tables(kSdccTablesLabel);
    const std::string last = std::to_string(tableBytes - 1);
    std::string text;
    text += std::string(kSdccReadyLabel) + ":\n";
    AppendInstruction(text, "ld a,#0", "1 once the tables lie on their page");
    AppendInstruction(text, "or a", "");
    AppendInstruction(text, "jr nz," + std::string(kSdccPlayLabel), "");
    AppendInstruction(text, "push hl", "the first call: the sound and its length");
    AppendInstruction(text, "push de", "");
    AppendInstruction(text, "ld hl,#" + tables, "the tables as the header holds them");
    AppendInstruction(text, "ld a,l", "");
    AppendInstruction(text, "or a", "");
    AppendInstruction(text, "ld a,h", "on a page already: that one");
    AppendInstruction(text, "jr z," + std::string(kSdccPageLabel), "");
    AppendInstruction(text, "inc a", "else the next, in the room after them");
    AppendInstruction(text, "ld d,a", "");
    AppendInstruction(text, "ld e,#255", "DE = their last byte there");
    AppendInstruction(text, "inc d", "");
    AppendInstruction(text, "inc d", "");
    AppendInstruction(text, "ld bc,#" + last, "");
    AppendInstruction(text, "add hl,bc", "HL = their last byte here");
    AppendInstruction(text, "inc bc", "");
    AppendInstruction(text, "lddr", "moved up, from the last byte down");
    text += std::string(kSdccPageLabel) + ":\n";
    AppendInstruction(text, "ld (" + std::string(kSdccTablesPageLabel) + "+1),a",
                      "the page into the player");
    AppendInstruction(text, "ld a,#1", "");
    AppendInstruction(text, "ld (" + std::string(kSdccReadyLabel) + "+1),a", "done, for good");
    AppendInstruction(text, "pop de", "");
    AppendInstruction(text, "pop hl", "");
    text += std::string(kSdccPlayLabel) + ":\n";
    return text;
}

std::uint64_t TotalBytes(std::span<const std::vector<std::uint8_t>> sounds) {
    std::uint64_t total = 0;
    for (const auto& sound : sounds) {
        total += sound.size();
    }
    return total;
}

// Beyond the player's own time, what a call of the form takes: the check of
// the tables' move in a C header.
std::uint64_t FormMicros(const SoundKind& kind, ProgramForm form) {
    return form == ProgramForm::kCHeader && kind.Program->Tables != nullptr ? kTablesCheckMicros
                                                                            : 0;
}

std::uint64_t CallMicros(const SoundKind& kind, ProgramForm form, std::uint64_t length) {
    return kind.ByteMicros * length + kind.Program->CallMicros + FormMicros(kind, form);
}

// "6000 bytes, 3.03 s"
std::string SoundSummary(const SoundKind& kind, ProgramForm form, std::uint64_t length) {
    return std::to_string(length) + " bytes, " + SecondsText(CallMicros(kind, form, length));
}

// `text` as lines of at most kCommentWidth characters, the first opened by
// `heading` and the others by as many blanks.
void AppendWrapped(std::vector<std::string>& lines, std::string_view heading,
                   std::string_view text) {
    std::string line(heading);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (line.size() > heading.size() && line.size() + 1 + word.size() > kCommentWidth) {
            lines.push_back(line);
            line.assign(heading.size(), ' ');
        }
        if (line.size() > heading.size()) {
            line += ' ';
        }
        line += word;
        start = end + 1;
    }
    lines.push_back(line);
}

// The header comment's lines, shared by both forms, after the form's own
// `usage` (how to take the file in and call the player) and `entry` (the
// entry point and its arguments): what the player changes, needs and takes,
// then the sounds, each under the name of `soundNames`. `extraMemory`: what
// the form takes besides the player and the sounds ("8 of sfx_sound_table"),
// or nothing.
// The first line of a program file's comment: with the tool's name in the
// next, how a run knows the files it may replace.
inline constexpr std::string_view kOpeningLine =
    "Sounds for the Amstrad CPC, and the player that plays them through its AY";

// How each form opens its comment, and marks its next lines.
std::string_view CommentOpening(ProgramForm form) {
    return form == ProgramForm::kAssemblerSource ? "; " : "/*\n * ";
}
std::string_view CommentMark(ProgramForm form) {
    return form == ProgramForm::kAssemblerSource ? "; " : " * ";
}

std::vector<std::string> Description(const SoundKind& kind,
                                     std::span<const std::vector<std::uint8_t>> sounds,
                                     std::span<const std::string> usage,
                                     std::span<const std::string> entry,
                                     std::span<const std::string> soundNames,
                                     std::string_view extraMemory, audio::HifiStereo stereo,
                                     ProgramForm form) {
    const ProgramPlayer& player = *kind.Program;
    const std::string count = std::to_string(sounds.size());
    std::vector<std::string> lines = {
        std::string(kOpeningLine),
        "chip: " + count + (sounds.size() == 1 ? " sound" : " sounds") + " of the " +
            std::string(kind.Name) + " kind, made by " + std::string(base::kToolName) + " " +
            std::string(base::kVersionPrefix) + std::string(base::kVersion) + ".",
        "",
    };
    lines.insert(lines.end(), usage.begin(), usage.end());
    lines.emplace_back();
    lines.insert(lines.end(), entry.begin(), entry.end());
    const std::string byteMicros = std::to_string(kind.ByteMicros);
    const std::vector<std::string> conditions = {
        "  Changes:    " + std::string(player.Changes) +
            "; IX, IY and the alternate registers are kept.",
        "  Stack:      " + std::to_string(player.StackBytes) +
            " bytes, the return address included.",
        "  Interrupts: off while it plays: it starts with DI and returns with EI,",
        "              whatever they were at the call.",
        "  Timing:     on the CPC every instruction takes whole microseconds, each",
        "              4 cycles of the 4 MHz clock (the time of a NOP). A byte takes",
        "              " + byteMicros + " us (" +
            std::to_string(kind.ByteMicros * kCyclesPerMicro) + " cycles); a sound of N bytes " +
            byteMicros + " x N + " + std::to_string(player.CallMicros + FormMicros(kind, form)) +
            " us, from",
        "              the first instruction to the return, RET included.",
    };
    lines.insert(lines.end(), conditions.begin(), conditions.end());
    std::string memory = std::to_string(player.CodeSize) + " bytes of code";
    if (player.Tables != nullptr && form == ProgramForm::kCHeader) {
        const std::size_t tables = player.Tables(stereo).size();
        memory = std::to_string(player.CodeSize + kTablesMoveBytes) + " bytes of code (" +
                 std::to_string(kTablesMoveBytes) + " of them move its " + std::to_string(tables) +
                 " bytes of tables, which follow it with " + std::to_string(kTablePage - 1) +
                 " bytes of room, up to the 256-byte page in that room on the first call: " +
                 std::to_string(TablesMoveMicros(tables)) +
                 " us more than a later call takes, once; every call checks that they are "
                 "there, " +
                 std::to_string(kTablesCheckMicros) + " us, counted above)";
    } else if (player.Tables != nullptr) {
        memory += "; " + std::to_string(player.Tables(stereo).size()) +
                  " bytes of tables, which start on a 256-byte page, after up to 255 bytes that "
                  "bring them there";
    } else {
        memory += ", with no alignment";
    }
    memory += "; the sounds' " + std::to_string(TotalBytes(sounds)) + " bytes";
    if (!extraMemory.empty()) {
        memory += ", and " + std::string(extraMemory);
    }
    AppendWrapped(lines, "  Memory:     ", memory + ".");
    lines.emplace_back();
    lines.insert(lines.end(), player.Notes.begin(), player.Notes.end());
    lines.emplace_back();
    lines.emplace_back("The sounds:");
    std::size_t width = 0;
    for (const std::string& name : soundNames) {
        width = std::max(width, name.size());
    }
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        std::string line = "  " + soundNames[i] + ":";
        line.resize(width + 5, ' ');
        lines.push_back(line + SoundSummary(kind, form, sounds[i].size()));
    }
    return lines;
}

void AppendComment(std::string& text, std::span<const std::string> lines, std::string_view mark) {
    for (const std::string& line : lines) {
        std::string marked(mark);
        if (!line.empty()) {
            marked += ' ';
            marked += line;
        }
        text += marked;
        text += '\n';
    }
}

// The sound's bytes in decimal, kBytesPerDataLine a line, each line opened
// with `opening` and its numbers separated by `separator`.
void AppendBytes(std::string& text, std::span<const std::uint8_t> bytes, std::string_view opening,
                 std::string_view separator, std::string_view lineEnd) {
    for (std::size_t first = 0; first < bytes.size(); first += kBytesPerDataLine) {
        text += opening;
        const std::size_t last = std::min(first + kBytesPerDataLine, bytes.size());
        for (std::size_t i = first; i < last; ++i) {
            if (i != first) {
                text += separator;
            }
            text += std::to_string(bytes[i]);
        }
        text += lineEnd;
        text += '\n';
    }
}

}  // namespace

std::string ProgramNameStem(std::string_view imageName) {
    const std::size_t slash = imageName.find_last_of("/\\");
    std::string_view name =
        slash == std::string_view::npos ? imageName : imageName.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string stem;
    bool pendingSeparator = false;
    for (const char c : name) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) {
            pendingSeparator = !stem.empty();
            continue;
        }
        if (pendingSeparator) {
            stem += kSeparator;
            pendingSeparator = false;
        }
        stem += c;
    }
    if (stem.empty()) {
        return std::string(kEmptyStem);
    }
    if (IsAsciiDigit(stem.front())) {
        stem.insert(0, kLeadingDigitPrefix);
    }
    return stem;
}

std::string ProgramSoundLabel(std::string_view imageName, std::size_t number) {
    return Names{ProgramNameStem(imageName)}.Sound(number);
}

bool ProgramWrittenByThisTool(std::span<const std::uint8_t> start, ProgramForm form) {
    const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    std::string opening(CommentOpening(form));
    opening += kOpeningLine;
    opening += '\n';
    opening += CommentMark(form);
    if (!text.starts_with(opening)) {
        return false;
    }
    const std::string_view second = text.substr(opening.size());
    const std::string_view line = second.substr(0, second.find('\n'));
    return line.find(" made by " + std::string(base::kToolName) + " ") != std::string_view::npos;
}

std::optional<std::string> ProgramRefusal(const SoundKind& kind, ProgramForm form) {
    std::string name(kind.Name);
    name.front() = Upper(name.front());
    if (kind.Program == nullptr) {
        const bool banked =
            std::any_of(kind.Memory.begin(), kind.Memory.end(),
                        [](const MemoryRegion& r) { return r.RamConfig != kRamNormal; });
        if (banked) {
            return name +
                   " sounds cannot go into a program's source: they lie in the extra 64 KB of a "
                   "128 KB CPC, whose banks the program must own and switch itself.\n";
        }
        return name + " sounds cannot go into a program's source yet.\n";
    }
    if (form == ProgramForm::kCHeader && !kind.Program->CHeaderRefusal.empty()) {
        return name + " sounds cannot go into a C header yet: " +
               std::string(kind.Program->CHeaderRefusal) + ".\n";
    }
    return std::nullopt;
}

std::optional<std::string> AssemblerSource(std::string_view imageName, const SoundKind& kind,
                                           std::span<const std::vector<std::uint8_t>> sounds,
                                           audio::HifiStereo stereo) {
    if (ProgramRefusal(kind, ProgramForm::kAssemblerSource)) {
        return std::nullopt;
    }
    const ProgramPlayer& player = *kind.Program;
    const Names names{ProgramNameStem(imageName)};
    const std::vector<std::string> usage = {
        "Include this file anywhere in your program: it sets no origin, and keeps to",
        "labels with a colon, db, dw, ds and equ, with decimal numbers, which pasmo,",
        "z80asm, rasm, sjasmplus and WinAPE's assembler all take. Every name it",
        "defines starts with " + names.Stem + "_.",
        "",
        "To play sound 1:",
        "        ld hl," + names.Sound(1),
        "        ld de," + names.SoundLength(1),
        "        call " + names.Play(),
        "Sound N's address and length are the two words at " + names.SoundTable(),
        "+ 4 x (N - 1); " + names.SoundCount() + " is the number of sounds.",
    };
    const std::vector<std::string> entry = {
        names.Play(),
        "  In:         HL = the sound's first byte, DE = its length in bytes (1 or more).",
    };
    std::vector<std::string> soundNames;
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        soundNames.push_back(names.Sound(number));
    }
    const std::string table =
        std::to_string(kTableEntryBytes * sounds.size()) + " of " + names.SoundTable();

    std::string text;
    AppendComment(text,
                  Description(kind, sounds, usage, entry, soundNames, table, stereo,
                              ProgramForm::kAssemblerSource),
                  ";");
    text += '\n';
    text += names.SoundCount() + ": equ " + std::to_string(sounds.size()) + "\n";
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        text +=
            names.SoundLength(number) + ": equ " + std::to_string(sounds[number - 1].size()) + "\n";
    }
    text += "\n; The player: HL = the sound, DE = its length in bytes.\n";
    text += PlayerSource(player, SourceDialect::kPlain, names);
    text += "\n; Each sound's address and length.\n";
    text += names.SoundTable() + ":\n";
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        AppendInstruction(text, "dw " + names.Sound(number) + "," + names.SoundLength(number), "");
    }
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        text += "\n; Sound " + std::to_string(number) + ": " +
                SoundSummary(kind, ProgramForm::kAssemblerSource, sounds[number - 1].size()) +
                ".\n";
        text += names.Sound(number) + ":\n";
        AppendBytes(text, sounds[number - 1], std::string(kIndent) + "db ", ",", "");
    }
    if (player.Tables != nullptr) {
        // Padding up to the next page: `$` rounded up to a multiple of 256, less `$`.
        text += "\n; The player's tables, from the next 256-byte page on.\n";
        AppendInstruction(text, "ds (($+255)/256)*256-$", "0 to 255 bytes up to the page");
        text += PlayerLabel(player, kTablesLabel, SourceDialect::kPlain, names) + ":\n";
        AppendBytes(text, player.Tables(stereo), std::string(kIndent) + "db ", ",", "");
    }
    return text;
}

std::optional<std::string> CHeader(std::string_view imageName, const SoundKind& kind,
                                   std::span<const std::vector<std::uint8_t>> sounds,
                                   audio::HifiStereo stereo) {
    if (ProgramRefusal(kind, ProgramForm::kCHeader)) {
        return std::nullopt;
    }
    const ProgramPlayer& player = *kind.Program;
    const Names names{ProgramNameStem(imageName)};
    const std::string prototype =
        "void " + names.Play() + "(const unsigned char *sound, unsigned int length)";
    const std::vector<std::string> usage = {
        "For SDCC's z80 port (sdcc -mz80), as cpctelera uses it. Include this header",
        "in one C file of your program only: it defines the sounds and the player,",
        "and a second file that included it would hold a second copy of them. Other",
        "files declare what they use:",
        "    extern const unsigned char " + names.Sound(1) + "[];",
        "    " + prototype + ";",
        "Every name it defines starts with " + names.Stem + "_ or " + UpperCase(names.Stem) + "_.",
        "",
        "To play sound 1:",
        "    " + names.Play() + "(" + names.Sound(1) + ", " + names.LengthMacro(1) + ");",
    };
    const std::vector<std::string> entry = {
        prototype,
        "  Arguments:  length is in bytes, 1 or more. Under SDCC's default calling",
        "              convention since 4.1.12 (and so SDCC 4.2's), __sdcccall(1),",
        "              sound comes in HL and length in DE, where the player takes",
        "              them. Compiled with --sdcccall 0, or by an older SDCC, they",
        "              come on the stack, and the function first takes them from",
        "              there (it asks __SDCCCALL).",
    };
    std::vector<std::string> soundNames;
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        soundNames.push_back(names.Sound(number) + "[" + names.LengthMacro(number) + "]");
    }

    std::string text = "/*\n";
    AppendComment(
        text,
        Description(kind, sounds, usage, entry, soundNames, "", stereo, ProgramForm::kCHeader),
        " *");
    text += " */\n\n";
    text += "#ifndef " + names.IncludeGuard() + "\n";
    text += "#define " + names.IncludeGuard() + "\n\n";
    text += "#define " + names.CountMacro() + " " + std::to_string(sounds.size()) + "\n";
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        text += "#define " + names.LengthMacro(number) + " " +
                std::to_string(sounds[number - 1].size()) + "u\n";
    }
    for (std::size_t number = 1; number <= sounds.size(); ++number) {
        text += "\n/* Sound " + std::to_string(number) + ": " +
                SoundSummary(kind, ProgramForm::kCHeader, sounds[number - 1].size()) + ". */\n";
        text += "const unsigned char " + names.Sound(number) + "[" + names.LengthMacro(number) +
                "] = {\n";
        AppendBytes(text, sounds[number - 1], "    ", ", ", ",");
        text += "};\n";
    }
    text += "\n/* The player: sound in HL, length in DE. */\n";
    text += prototype + " __naked\n{\n";
    text += "    (void)sound;\n    (void)length;\n";
    text += "    __asm\n";
    text += "#if !defined(__SDCCCALL) || __SDCCCALL == 0\n";
    AppendInstruction(text, "pop bc", "the return address");
    AppendInstruction(text, "pop hl", "sound");
    AppendInstruction(text, "pop de", "length");
    AppendInstruction(text, "push de", "as they were: the caller takes them off");
    AppendInstruction(text, "push hl", "");
    AppendInstruction(text, "push bc", "");
    text += "#endif\n";
    if (player.Tables != nullptr) {
        text += TablesMoveSource(player.Tables(stereo).size());
    }
    text += PlayerSource(player, SourceDialect::kSdcc, names);
    if (player.Tables != nullptr) {
        text += std::string(kSdccTablesLabel) + ":\n";
        AppendBytes(text, player.Tables(stereo), std::string(kIndent) + ".db ", ",", "");
        AppendInstruction(text, ".ds " + std::to_string(kTablePage - 1),
                          "room to move them up to a page");
    }
    text += "    __endasm;\n}\n\n";
    text += "#endif\n";
    return text;
}

}  // namespace cpcdigi::loader
