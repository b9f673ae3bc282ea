#include "audio/wav.hpp"

#include <algorithm>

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

}  // namespace cpcdigi::audio::wav
