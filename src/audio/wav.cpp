#include "audio/wav.hpp"

#include <algorithm>
#include <string_view>

#include "base/little_endian.hpp"

namespace cpcdigi::audio::wav {

std::vector<std::uint8_t> MakeWavFile(std::span<const std::int16_t> samples,
                                      std::uint32_t sampleRate) {
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);
    const auto frameSize = static_cast<std::uint16_t>(kChannelCount * kBytesPerSample);
    std::vector<std::uint8_t> file(kHeaderSize + dataSize);
    std::copy(kRiffId.begin(), kRiffId.end(), file.begin());
    base::PutLe32(file, kRiffSizeOffset, static_cast<std::uint32_t>(file.size() - kWaveIdOffset));
    std::copy(kWaveId.begin(), kWaveId.end(), file.begin() + kWaveIdOffset);
    std::copy(kFormatChunkId.begin(), kFormatChunkId.end(), file.begin() + kFormatChunkOffset);
    base::PutLe32(file, kFormatChunkSizeOffset, kFormatChunkSize);
    base::PutLe16(file, kEncodingOffset, kEncodingPcm);
    base::PutLe16(file, kChannelCountOffset, kChannelCount);
    base::PutLe32(file, kSampleRateOffset, sampleRate);
    base::PutLe32(file, kByteRateOffset, sampleRate * frameSize);
    base::PutLe16(file, kBlockAlignOffset, frameSize);
    base::PutLe16(file, kBitsPerSampleOffset, kBitsPerSample);
    std::copy(kDataChunkId.begin(), kDataChunkId.end(), file.begin() + kDataChunkOffset);
    base::PutLe32(file, kDataSizeOffset, dataSize);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        base::PutLe16(file, kHeaderSize + i * kBytesPerSample,
                      static_cast<std::uint16_t>(samples[i]));
    }
    return file;
}

namespace {

bool HasId(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    return at + id.size() <= bytes.size() && std::equal(id.begin(), id.end(), bytes.begin() + at);
}

}  // namespace

std::optional<WavFormat> ReadWavFormat(std::span<const std::uint8_t> file) {
    if (!HasId(file, 0, kRiffId) || !HasId(file, kWaveIdOffset, kWaveId)) {
        return std::nullopt;
    }
    std::optional<std::span<const std::uint8_t>> format;
    std::optional<std::span<const std::uint8_t>> data;
    for (std::size_t at = kFormatChunkOffset; at + kChunkHeaderSize <= file.size();) {
        const std::uint64_t size = base::GetLe32(file, at + 4);
        const std::size_t body = at + kChunkHeaderSize;
        const auto chunk = file.subspan(
            body, static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size() - body)));
        if (HasId(file, at, kFormatChunkId)) {
            format = chunk;
        } else if (HasId(file, at, kDataChunkId)) {
            data = chunk;
        }
        const std::uint64_t next = body + size + (size & 1);  // chunks are padded to even sizes
        if (next >= file.size()) {
            break;
        }
        at = static_cast<std::size_t>(next);
    }
    if (!format || !data || format->size() < kFormatChunkSize) {
        return std::nullopt;
    }
    // The format chunk's fields, counted from its body.
    const std::size_t body = kEncodingOffset;
    WavFormat wav;
    wav.Encoding = base::GetLe16(*format, kEncodingOffset - body);
    wav.Channels = base::GetLe16(*format, kChannelCountOffset - body);
    wav.SampleRate = base::GetLe32(*format, kSampleRateOffset - body);
    wav.BitsPerSample = base::GetLe16(*format, kBitsPerSampleOffset - body);
    wav.Data = *data;
    return wav;
}

std::optional<std::span<const std::uint8_t>> EightBitMonoSamples(std::span<const std::uint8_t> file,
                                                                 std::uint32_t sampleRate) {
    const auto wav = ReadWavFormat(file);
    if (!wav || (wav->Encoding != kEncodingPcm && wav->Encoding != kEncodingExtensible) ||
        wav->Channels != kChannelCount || wav->SampleRate != sampleRate ||
        wav->BitsPerSample != kBitsPerRawSample) {
        return std::nullopt;
    }
    return wav->Data;
}

}  // namespace cpcdigi::audio::wav
