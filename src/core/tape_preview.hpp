#pragma once

// What a CDT tape image holds, as the preview shows it: the listing is the
// tape layer's; each sound is rendered as on a disk (the same rendering, fed
// the tape's files), and the loader's text is read back. And the tape's own
// sound, as a WAV file to play into a CPC's cassette socket.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/disk_preview.hpp"
#include "tape/tape_reader.hpp"

namespace cpcdigi::core {

// The 11-character name a tape's file would have on a disk: "SOUND-01SND"
// for "SOUND-01.SND" (the name up to its first dot, then what follows, each
// cut to 8 and 3 characters).
std::string Name11OfTapeFile(const tape::TapeFile& file);

// A WAV file for each binary file of the tape that is not a kind's player,
// rendered as the kind its extension names plays it.
std::vector<PreviewOutput> RenderTapeSoundFiles(const tape::TapeContents& tape,
                                                audio::AyTable levels = audio::AyTable::kAyumi);

// The loader program's text (the ASCII file LOADER.BAS) up to its
// end-of-file mark, or the problem (kCannotWrite, naming LOADER.BAS) when
// the tape has none.
base::Result<std::vector<std::uint8_t>> TapeLoaderProgram(const tape::TapeContents& tape);

}  // namespace cpcdigi::core
