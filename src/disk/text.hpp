#pragma once

// Small pieces of text as the CPC shows them.

#include <string>
#include <string_view>

namespace cpcdigi::text {

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";
inline constexpr char kUnprintable = '?';
inline constexpr char kFirstPrintable = 0x20;
inline constexpr char kLastPrintable = 0x7E;

// Appends the low `digits` hex digits of `value`, upper case.
inline void AppendHex(std::string& text, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kHexDigits[(value >> shift) & 0x0F];
    }
}

inline bool IsPrintable(char c) {
    return c >= kFirstPrintable && c <= kLastPrintable;
}

// `c` when it is printable ASCII, otherwise '?'.
inline char Shown(char c) {
    return IsPrintable(c) ? c : kUnprintable;
}

}  // namespace cpcdigi::text
