// Decodes sound files, or a made-up one-hour WAV, and says what came out: a
// driver for measuring decoding from outside (time, /usr/bin/time -v).
//   decode_probe FILE...   each file read whole into memory, then decoded
//   decode_probe --hour    one hour of 48 kHz 16-bit stereo WAV, made up as
//                          it is read, none of it held in memory

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/decode.hpp"
#include "audio/wav.hpp"

namespace {

using namespace cpcdigi::audio;

constexpr std::uint64_t kLongestSound = 104536;

// One hour of 48 kHz 16-bit stereo PCM: the preview's WAV header with the
// fields that count channels and bytes set, then a pattern for the frames.
struct HourLongWav {
    static constexpr std::uint32_t kRate = 48000;
    static constexpr std::uint16_t kChannels = 2;
    static constexpr std::uint32_t kFrameBytes = kChannels * cpcdigi::audio::wav::kBytesPerSample;
    static constexpr std::uint32_t kDataSize = 3600 * kRate * kFrameBytes;
    static constexpr std::int64_t kHeaderSize = cpcdigi::audio::wav::kHeaderSize;
    std::vector<std::uint8_t> Header = cpcdigi::audio::wav::MakeWavFile({}, kRate);
    std::int64_t Position = 0;

    HourLongWav() {
        using namespace cpcdigi::audio::wav;
        const auto put = [this](std::size_t at, std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                Header[at + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(value >> (8 * i));
            }
        };
        put(kRiffSizeOffset, kHeaderSize - 8 + kDataSize, 4);
        put(kChannelCountOffset, kChannels, 2);
        put(kByteRateOffset, kRate * kFrameBytes, 4);
        put(kBlockAlignOffset, kFrameBytes, 2);
        put(kDataSizeOffset, kDataSize, 4);
    }
    static std::int64_t Size() { return kHeaderSize + kDataSize; }
};

ByteSource HourLongSource(HourLongWav& wav) {
    ByteSource source;
    source.Context = &wav;
    source.Size = [](void*) { return HourLongWav::Size(); };
    source.Seek = [](std::int64_t offset, int whence, void* context) -> std::int64_t {
        auto& w = *static_cast<HourLongWav*>(context);
        const std::int64_t base = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? w.Position
                                                       : HourLongWav::Size();
        if (base + offset < 0) {
            return -1;
        }
        w.Position = base + offset;
        return w.Position;
    };
    source.Read = [](void* to, std::int64_t count, void* context) -> std::int64_t {
        auto& w = *static_cast<HourLongWav*>(context);
        const std::int64_t length =
            std::max<std::int64_t>(0, std::min(count, HourLongWav::Size() - w.Position));
        auto* const bytes = static_cast<std::uint8_t*>(to);
        for (std::int64_t i = 0; i < length; ++i) {
            const std::int64_t at = w.Position + i;
            bytes[i] = at < HourLongWav::kHeaderSize ? w.Header[static_cast<std::size_t>(at)]
                                                     : static_cast<std::uint8_t>(at * 7 / 3);
        }
        w.Position += length;
        return length;
    };
    source.Tell = [](void* context) { return static_cast<HourLongWav*>(context)->Position; };
    return source;
}

void Report(const std::string& name, const cpcdigi::base::Result<DecodedSound>& decoded) {
    if (!decoded) {
        std::printf("%s: cannot decode: %s\n", name.c_str(), decoded.Error().Reason.c_str());
        return;
    }
    const DecodedSound& sound = *decoded;
    if (sound.TooLong) {
        std::printf("%s: longer than %llu samples at 8 kHz (%u Hz, %d channels)\n", name.c_str(),
                    static_cast<unsigned long long>(kLongestSound), sound.SourceRate,
                    sound.SourceChannels);
    } else {
        std::printf("%s: %zu samples at 8 kHz (%u Hz, %d channels)\n", name.c_str(),
                    sound.Samples.size(), sound.SourceRate, sound.SourceChannels);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_probe --hour | FILE...\n");
        return 1;
    }
    const DecodeOptions options = {.MaxSamples = kLongestSound};
    if (std::string(argv[1]) == "--hour") {
        HourLongWav wav;
        Report("one-hour WAV", DecodeSound(HourLongSource(wav), options));
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "decode_probe: cannot read '%s'\n", argv[i]);
            return 1;
        }
        MemorySourceState state{bytes};
        Report(argv[i], DecodeSound(MemorySource(state), options));
    }
    return 0;
}
