#pragma once

// Reading a tape's sound back, for the tests, as a CPC's cassette input would:
// the edges of the square wave, the pulse lengths between them in samples, a
// leader found as a long run of equal pulses, each bit told by the length of
// its two pulses against the leader's, bytes most significant bit first from
// the sync bit on, until the pause that ends the record. Shares no code with
// the writer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cpcdigi::test {

// The samples of a mono PCM WAV file, 8-bit (unsigned) or 16-bit, as signed
// values around 0; empty when the file is not one.
std::vector<int> ReadWavSamples(const std::vector<std::uint8_t>& file);

// The lengths, in samples, of the stretches between the signal's edges
// (where it crosses 0), the stretch before the first edge left out.
std::vector<std::size_t> PulseLengths(const std::vector<int>& samples);

// Each record found in `pulses`: its sync byte and every byte after it up to
// the pause (its segments, CRCs and trailer).
std::vector<std::vector<std::uint8_t>> DecodeTapePulses(const std::vector<std::size_t>& pulses);

}  // namespace cpcdigi::test
