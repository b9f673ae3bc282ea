#pragma once

// The loader's text worked out by hand: its fixed opening lines, and whole
// texts from the lines that follow them, for the tests to compare with.

#include <initializer_list>
#include <string>
#include <string_view>

namespace cpcdigi::test {

// Each line followed by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines);

// Lines 10 to 1080, the same in every loader: the banner as REM lines, the
// loop that pokes the routine to &4000, and the routine's DATA lines (1,033
// bytes while the version has 5 characters).
std::string ExpectedLoaderPrologue();

// The whole loader: the prologue, `lines` (those from 140 on, each followed by
// CR LF), and the end-of-file byte 0x1A.
std::string ExpectedLoaderText(std::initializer_list<std::string_view> lines);

// Lines 10 to 50, the same banner.
std::string ExpectedBanner();

// The whole hi-fi loader: the banner, the lines that load the player (no DATA
// lines; its name after `namePrefix`, "!" on a tape), `lines` and 0x1A.
std::string ExpectedHifiLoaderText(std::initializer_list<std::string_view> lines,
                                   std::string_view namePrefix = "");

// The whole long hi-fi loader: the banner, the test for 128 KB, the line that
// loads the player, `lines` and 0x1A.
std::string ExpectedLongHifiLoaderText(std::initializer_list<std::string_view> lines);

}  // namespace cpcdigi::test
