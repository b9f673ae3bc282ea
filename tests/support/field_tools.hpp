#pragma once

// The independent tools of the field that read what cpcdigi writes: cpmtools
// (fsck.cpm, cpmls, cpmcp, mkfs.cpm), libdsk's dsktrans, fuse-emulator-utils'
// tzxlist and tape2wav, and the assemblers and compiler that build programs
// from its source (pasmo, z80asm, SDCC's sdcc, sdasz80 and makebin).

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_tool.hpp"

namespace cpcdigi::test {

// cpmtools' options for a CPC DATA disk in an Extended DSK image.
inline const std::vector<std::string> kCpcDataEdsk = {"-f", "cpcdata", "-T", "edsk"};

// The path of the executable `tool`: the first on PATH, else in /usr/bin;
// empty when there is none.
std::string FindTool(std::string_view tool);

// Why a test of `tools` cannot run: the ones not found, with the Debian
// packages that hold them ("not found: pasmo (Debian package pasmo)"); empty
// when every one is found.
std::string MissingTools(std::initializer_list<std::string_view> tools);

// Runs `tool` as found by FindTool with `args`, in `directory`. A tool not
// found ends with exit status 127 and says so on `err`.
ToolResult RunFieldTool(std::string_view tool, const std::vector<std::string>& args,
                        const std::filesystem::path& directory);

}  // namespace cpcdigi::test
