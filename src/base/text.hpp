#pragma once

// Small pieces of text as the CPC shows them: hex numbers, printable
// characters, and the 8 + 3 file names of its disks.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace cpcdigi::base {

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";
inline constexpr char kHexPrefix = '&';  // how the CPC writes a hex number: &4066
inline constexpr char kUnprintable = '?';
inline constexpr char kFirstPrintable = 0x20;
inline constexpr char kLastPrintable = 0x7E;

// A CP/M name: 8 characters of name then 3 of extension, blank-padded, no dot.
inline constexpr std::size_t kNameSize = 11;
inline constexpr std::size_t kBaseNameSize = 8;
inline constexpr char kNamePadding = ' ';
inline constexpr char kExtensionDot = '.';

// Appends the low `digits` hex digits of `value`, upper case.
inline void AppendHex(std::string& text, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kHexDigits[(value >> shift) & 0x0F];
    }
}

// "&4066", "&C1": `value` as the CPC writes a hex constant.
inline std::string CpcHex(unsigned value, int digits) {
    std::string text(1, kHexPrefix);
    AppendHex(text, value, digits);
    return text;
}

inline bool IsPrintable(char c) {
    return c >= kFirstPrintable && c <= kLastPrintable;
}

// `c` when it is printable ASCII, otherwise '?'.
inline char Shown(char c) {
    return IsPrintable(c) ? c : kUnprintable;
}

// A name a file gives itself in a fixed field (an image's creator): up to
// its first NUL, trailing blanks dropped, each other character outside
// printable ASCII shown as '?'.
inline std::string ShownField(std::string_view field) {
    std::string shown(field.substr(0, field.find('\0')));
    shown.erase(shown.find_last_not_of(kNamePadding) + 1);
    std::transform(shown.begin(), shown.end(), shown.begin(), Shown);
    return shown;
}

// The CPC's form of an 11-character name: "SOUND-01SND" is SOUND-01.SND,
// "LOADER  BAS" is LOADER.BAS; a name without extension has no dot.
inline std::string DottedName(std::string_view name11) {
    const auto trimmed = [](std::string_view part) {
        return std::string(part.substr(0, part.find_last_not_of(kNamePadding) + 1));
    };
    std::string name = trimmed(name11.substr(0, kBaseNameSize));
    const std::string extension = trimmed(name11.substr(std::min(name11.size(), kBaseNameSize)));
    if (!extension.empty()) {
        name += kExtensionDot;
        name += extension;
    }
    return name;
}

// "SOUND-01.SND": the dotted name with each character outside printable ASCII
// shown as '?', for messages and listings of names read from a disk.
inline std::string DisplayName(std::string_view name11) {
    std::string name = DottedName(name11);
    std::transform(name.begin(), name.end(), name.begin(), Shown);
    return name;
}

}  // namespace cpcdigi::base
