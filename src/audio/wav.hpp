#pragma once

// The WAV file of a rendered sound: a RIFF header of 44 bytes, mono 16-bit
// PCM, then the samples, everything little-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace cpcdigi::audio::wav {

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::string_view kRiffId = "RIFF";
inline constexpr std::size_t kRiffSizeOffset = 4;  // bytes after this field
inline constexpr std::string_view kWaveId = "WAVE";
inline constexpr std::size_t kWaveIdOffset = 8;
inline constexpr std::string_view kFormatChunkId = "fmt ";
inline constexpr std::size_t kFormatChunkOffset = 12;
inline constexpr std::size_t kFormatChunkSizeOffset = 16;
inline constexpr std::uint32_t kFormatChunkSize = 16;
inline constexpr std::size_t kEncodingOffset = 20;
inline constexpr std::uint16_t kEncodingPcm = 1;
inline constexpr std::size_t kChannelCountOffset = 22;
inline constexpr std::uint16_t kChannelCount = 1;
inline constexpr std::size_t kSampleRateOffset = 24;
inline constexpr std::size_t kByteRateOffset = 28;
inline constexpr std::size_t kBlockAlignOffset = 32;  // bytes per sample frame
inline constexpr std::size_t kBitsPerSampleOffset = 34;
inline constexpr std::uint16_t kBitsPerSample = 16;
inline constexpr std::size_t kDataChunkOffset = 36;
inline constexpr std::string_view kDataChunkId = "data";
inline constexpr std::size_t kDataSizeOffset = 40;
inline constexpr std::size_t kBytesPerSample = kBitsPerSample / 8;

static_assert(kFormatChunkSizeOffset + 4 + kFormatChunkSize == kDataChunkOffset);
static_assert(kDataSizeOffset + 4 == kHeaderSize);

inline constexpr std::size_t kChunkHeaderSize = 8;  // its ID and its size
inline constexpr std::uint16_t kEncodingExtensible = 0xFFFE;
inline constexpr std::uint16_t kBitsPerRawSample = 8;

// The whole file: header, then `samples` at `sampleRate`.
std::vector<std::uint8_t> MakeWavFile(std::span<const std::int16_t> samples,
                                      std::uint32_t sampleRate);

// What a WAV file's format chunk says, and where its data chunk lies.
struct WavFormat {
    std::uint16_t Encoding = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint16_t BitsPerSample = 0;
    std::span<const std::uint8_t> Data;
};

// The format of a RIFF WAVE file with a format chunk and a data chunk;
// nothing for any other file. Chunks are walked as they come, each padded to
// an even size; a chunk cut short by the file's end holds what is there.
std::optional<WavFormat> ReadWavFormat(std::span<const std::uint8_t> file);

// The samples of a WAV file that holds unsigned 8-bit mono PCM at
// `sampleRate` (as a raw sound holds them); nothing for any other file.
std::optional<std::span<const std::uint8_t>> EightBitMonoSamples(std::span<const std::uint8_t> file,
                                                                 std::uint32_t sampleRate);

}  // namespace cpcdigi::audio::wav
