#pragma once

// A decode's result as the decoding tests read it: the sound, or the
// library's words for why there is none.

#include <string>

#include "audio/decode.hpp"

namespace cpcdigi::test {

struct DecodeOutcome {
    audio::DecodedSound Sound;
    std::string Error;  // empty when the sound was decoded
};

inline DecodeOutcome Decode(const audio::ByteSource& source, const audio::DecodeOptions& options) {
    auto decoded = audio::DecodeSound(source, options);
    if (!decoded) {
        return {{}, decoded.Error().Reason};
    }
    return {std::move(decoded).Value(), {}};
}

}  // namespace cpcdigi::test
