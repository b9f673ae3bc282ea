#pragma once

// The preview tool: `cpcdigi-preview [--force] [--loader] IMAGE [OUTDIR]`
// lists the files of a CPC DATA or SYSTEM disk image or a CDT tape image
// (told apart by their first bytes) and renders each sound on it as a WAV
// file, so that it can be heard without a CPC.

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace cpcdigi::app {

inline constexpr std::string_view kPreviewToolName = "cpcdigi-preview";

// The whole tool: `args` as main receives them. The listing and the files
// written go to `out`, every refusal and failure to `err` as one line.
// Returns the exit status.
int RunPreview(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace cpcdigi::app
