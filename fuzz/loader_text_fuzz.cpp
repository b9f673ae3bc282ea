// BuildLoaderText on any mode and list of lengths: plain ASCII lines, each
// ended by CR LF, one end-of-text byte at the very end, and as many lines as
// the variant has.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "support/library_shortcuts.hpp"

namespace {

// The fixed lines that open every loader: banner, poke loop, player DATA.
constexpr std::size_t kPrologueLines = 24;
// Far more sounds than a directory of 64 entries holds; up to here every
// generated name stays printable.
constexpr std::size_t kMostSounds = 120;

std::size_t ExpectedLines(cpcdigi::loader::Mode mode, std::size_t count) {
    if (count == 1) {
        return kPrologueLines + 2;  // load line, play subroutine
    }
    if (mode == cpcdigi::loader::Mode::kOneAtATime) {
        return kPrologueLines + 4 * count + 1;  // load hint and subroutine, play hint and
                                                // subroutine per sound, one blank print
    }
    return kPrologueLines + 1 + 3 * count;  // one heading, a load line per sound, play hint
                                            // and subroutine per sound
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using cpcdigi::fuzz::Require;
    FuzzedDataProvider input(data, size);
    const auto mode = input.ConsumeBool() ? cpcdigi::loader::Mode::kOneAtATime
                                          : cpcdigi::loader::Mode::kAllAtOnce;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, kMostSounds);
    std::vector<std::int32_t> lengths;
    for (std::size_t i = 0; i < count; ++i) {
        lengths.push_back(input.ConsumeIntegral<std::int32_t>());
    }

    const std::string text = cpcdigi::test::LoaderTextFor(mode, lengths);
    Require(text.size() >= 3 && text.compare(text.size() - 3, 3, "\r\n\x1A") == 0,
            "the text ends with CR LF and 0x1A");
    Require(std::count(text.begin(), text.end(), '\x1A') == 1, "exactly one 0x1A");
    std::size_t lines = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r') {
            Require(text[at + 1] == '\n', "every CR is followed by LF");
            ++lines;
            ++at;
            continue;
        }
        Require(c != '\n', "no LF without CR");
        Require(c >= 0x20 && c <= 0x7E, "printable ASCII between the line ends");
    }
    Require(lines == ExpectedLines(mode, count), "as many lines as the variant has");
    return 0;
}
