// ConvertSound on any bytes gives exactly what the double-precision reference
// gives, and its packed length, in place and into a buffer of its own, with
// the sound's level stretched or kept.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/convert.hpp"
#include "fuzz_check.hpp"
#include "support/convert_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using cpcdigi::fuzz::Require;
    const std::vector<std::uint8_t> input(data, data + size);
    std::vector<std::uint8_t> sound = input;
    const std::size_t packed = cpcdigi::audio::ConvertSound(sound);
    Require(packed == size / 4, "packed length is the input length div 4");
    Require(sound.size() == size, "the buffer keeps its length");
    sound.resize(packed);
    Require(sound == cpcdigi::test::reference::Convert(input), "packed bytes match the reference");

    std::vector<std::uint8_t> kept(size % 7);  // any size: the converter sizes it
    const auto stretch = cpcdigi::audio::ConvertSound(input, kept, true);
    Require(kept.size() == size / 4, "the packed length with the level kept");
    Require(stretch.Stretched.Lowest == 0 && stretch.Stretched.Highest == 255,
            "a kept level maps every sample value");
    Require(kept == cpcdigi::test::reference::Convert(input, true),
            "packed bytes with the level kept match the reference");
    return 0;
}
