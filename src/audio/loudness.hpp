#pragma once

// How loud a sound is, and how far the stretch to the full range raises it:
// a near-silent file (dither only) is raised by 40 dB or more, and its noise
// with it; the front ends warn of it.

#include <cstdint>
#include <limits>
#include <span>

#include "audio/convert.hpp"

namespace cpcdigi::audio {

struct Loudness {
    // The largest sample's distance from silence over full scale, in dB:
    // raw 8-bit |sample - 128| / 128, decoded |value| of the 8 kHz signal
    // before its scaling. -infinity when every sample is silence.
    double PeakDbfs = -std::numeric_limits<double>::infinity();
    // The stretch's gain, full range over the sound's range, in dB; 0 for a
    // flat sound.
    double RaiseDecibels = 0.0;
    // Every sample the same (or none): the stretch makes it silence, it does
    // not raise it.
    bool Flat = true;
    // Every sample of the sound the same (or none), whatever the stretch:
    // digital silence, of which the CPC plays nothing.
    bool Silent = true;
};

// Raw 8-bit samples spanning `samples` whose conversion stretches `stretched`
// over the full range: their peak, and the stretch's raise.
Loudness StretchLoudness(SampleRange samples, SampleRange stretched);

// A raise above this is worth a warning.
inline constexpr int kVeryQuietRaiseDecibels = 40;

// Raw unsigned 8-bit samples as ConvertSound stretches them: the peak of the
// samples, the raise over the range of the halved samples (HalvedRange).
Loudness FourBitLoudness(std::span<const std::uint8_t> samples);

// Raw unsigned 8-bit samples as ConvertHifiSound stretches them: over their
// own range.
Loudness HifiLoudness(std::span<const std::uint8_t> samples);

// The 8 kHz signal of a decoded sound (1.0 full scale) as the decoder scales
// it to 0..255: its peak, and the raise of the stretch of its lowest and
// highest values to 0 and 255 (none with `keepLevel`, which maps -1..1).
Loudness ScaledLoudness(std::span<const float> sound, bool keepLevel);

// Raw unsigned 8-bit samples taken as they are: their peak, no raise.
Loudness UnscaledLoudness(std::span<const std::uint8_t> samples);

// A decoded sound: the peak and the raise of the decoding's scaling
// (DecodedSound::Level), then the conversion's raise of the 8-bit samples
// (`converted`, from FourBitLoudness or HifiLoudness of them).
Loudness AfterDecoding(const Loudness& decoded, const Loudness& converted);

// Decibels as the messages give them: whole, to the nearest (half away from
// zero); -999 for silence's -infinity. A near-silent file's peak is a step or
// two of dither, not known closer than a dB, and a dB is about the least
// change of level one hears.
int WholeDecibels(double decibels);

// True when the stretch raises the sound by more than kVeryQuietRaiseDecibels,
// counted in the whole dB the message shows, so that a warning never says
// "raised by 40 dB". A flat sound is not raised.
bool IsVeryQuiet(const Loudness& loudness);

}  // namespace cpcdigi::audio
