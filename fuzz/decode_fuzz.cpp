// DecodeSound on any bytes, as each kind of container: the first byte picks
// the kind and the options; when the rest does not already begin with that
// kind's magic, the kind's header skeleton is put in front of it, so that
// every parser is reached and not only the format detection.
//
// Whatever the bytes, the result is an error, a sound too long, or samples
// within the limit whose length is the limit at which the sound turns too
// long.
//
// The seeds in corpus/decode/ are the decoding fixtures behind their kind's
// byte, made in tests/fixtures/decode/ with, for example,
//   printf '\x00' | cat - tone.wav > ../../../fuzz/corpus/decode/wav

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/decode.hpp"
#include "fuzz_check.hpp"
#include "support/decode_outcome.hpp"

namespace {

using cpcdigi::audio::DecodeOptions;
using cpcdigi::test::DecodeOutcome;

using cpcdigi::audio::MemorySource;
using cpcdigi::audio::MemorySourceState;
using cpcdigi::fuzz::Require;

constexpr std::uint64_t kLongestSound = 104536;

// Where a skeleton's container size goes, and how.
enum class SizeField { kNone, kLittleEndianAt4, kBigEndianAt4 };

struct Kind {
    std::string_view Magic;     // what a file of this kind begins with
    std::string_view Skeleton;  // put in front of bytes that do not
    SizeField Size;
};

using namespace std::string_view_literals;

// Indexed by the low 3 bits of the first byte; 8 to 15 mean no skeleton.
constexpr std::array<Kind, 8> kKinds = {{
    {"RIFF"sv, "RIFF\0\0\0\0WAVEfmt "sv, SizeField::kLittleEndianAt4},
    {"FORM"sv, "FORM\0\0\0\0AIFFCOMM"sv, SizeField::kBigEndianAt4},
    {"FORM"sv, "FORM\0\0\0\0AIFCFVER"sv, SizeField::kBigEndianAt4},
    {".snd"sv, ".snd\0\0\0\x18"sv, SizeField::kNone},
    {"caff"sv, "caff\0\x01\0\0desc"sv, SizeField::kNone},
    {"fLaC"sv, "fLaC\0\0\0\x22"sv, SizeField::kNone},        // STREAMINFO, 34 bytes
    {"OggS"sv, "OggS\0\x02"sv, SizeField::kNone},            // version 0, first page
    {"\xFF\xFB"sv, "\xFF\xFB\x90\x64"sv, SizeField::kNone},  // MPEG-1 layer III, 128 kbit/s
}};

constexpr unsigned kKindMask = 0x0F;
constexpr unsigned kKeepLevelBit = 0x10;
constexpr unsigned kLimitShift = 5;
constexpr unsigned kLimitMask = 0x03;
constexpr unsigned kWideCutoffBit = 0x80;
constexpr std::array<std::uint64_t, 4> kLimits = {kLongestSound, 0, 1, 4000};

std::vector<std::uint8_t> FileOf(unsigned kindIndex, std::span<const std::uint8_t> body) {
    if (kindIndex >= kKinds.size()) {
        return {body.begin(), body.end()};
    }
    const Kind& kind = kKinds[kindIndex];
    const bool hasMagic =
        body.size() >= kind.Magic.size() &&
        std::equal(kind.Magic.begin(), kind.Magic.end(), body.begin(),
                   [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
    if (hasMagic) {
        return {body.begin(), body.end()};
    }
    std::vector<std::uint8_t> file(kind.Skeleton.begin(), kind.Skeleton.end());
    file.insert(file.end(), body.begin(), body.end());
    const auto size = static_cast<std::uint32_t>(file.size() - 8);  // bytes after the size
    if (kind.Size == SizeField::kLittleEndianAt4) {
        file[4] = static_cast<std::uint8_t>(size);
        file[5] = static_cast<std::uint8_t>(size >> 8);
        file[6] = static_cast<std::uint8_t>(size >> 16);
        file[7] = static_cast<std::uint8_t>(size >> 24);
    } else if (kind.Size == SizeField::kBigEndianAt4) {
        file[4] = static_cast<std::uint8_t>(size >> 24);
        file[5] = static_cast<std::uint8_t>(size >> 16);
        file[6] = static_cast<std::uint8_t>(size >> 8);
        file[7] = static_cast<std::uint8_t>(size);
    }
    return file;
}

DecodeOutcome Decode(std::span<const std::uint8_t> file, const DecodeOptions& options) {
    MemorySourceState state{file};
    return cpcdigi::test::Decode(MemorySource(state), options);
}

}  // namespace

// libsndfile 1.2.0 leaks the Vorbis header state when it refuses a stream's
// headers (vorbis_read_header returns without vorbis_info_clear): the
// library's fault, not ours, so LeakSanitizer is told to pass over what
// libvorbis allocates there, and only that.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

// libFuzzer checks every input that leaks; without this each check would
// print the table of suppressions used.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned control = data[0];
    const std::vector<std::uint8_t> file =
        FileOf(control & kKindMask, std::span(data + 1, size - 1));
    DecodeOptions options;
    options.MaxSamples = kLimits[(control >> kLimitShift) & kLimitMask];
    options.KeepLevel = (control & kKeepLevelBit) != 0;
    options.CutoffHertz =
        (control & kWideCutoffBit) != 0 ? 3900.0 : cpcdigi::audio::kFourBitCutoffHertz;

    const DecodeOutcome result = Decode(file, options);
    const auto& sound = result.Sound;
    if (!result.Error.empty()) {
        Require(sound.Samples.empty() && !sound.TooLong, "an error gives no sound");
        return 0;
    }
    Require(sound.SourceRate > 0 && sound.SourceChannels > 0,
            "a decoded file has a rate and channels");
    if (sound.TooLong) {
        Require(sound.Samples.empty(), "a sound too long gives no samples");
        return 0;
    }
    Require(sound.Samples.size() <= options.MaxSamples, "the samples are within the limit");
    if (sound.Samples.empty()) {
        return 0;
    }
    // Stretched to the peaks, unless flat or taken as it is (8 kHz mono 8-bit WAV).
    if (!options.KeepLevel &&
        !(sound.SourceRate == cpcdigi::audio::kSoundRate && sound.SourceChannels == 1)) {
        const auto [low, high] = std::minmax_element(sound.Samples.begin(), sound.Samples.end());
        Require((*low == 0 && *high == 255) || (*low == 128 && *high == 128),
                "the samples span 0..255, or a flat sound is 128");
    }
    // The sound's length is exactly where the limit turns it too long.
    options.MaxSamples = sound.Samples.size() - 1;
    const DecodeOutcome shorter = Decode(file, options);
    Require(shorter.Error.empty() && shorter.Sound.TooLong, "one sample less is too long");
    return 0;
}
