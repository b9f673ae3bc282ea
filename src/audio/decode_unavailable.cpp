// DecodeSound in a build without libsndfile and libsoxr (the Windows cross
// build): every sound file is refused with the same words.

#include "audio/decode.hpp"

namespace cpcdigi::audio {

base::Result<DecodedSound> DecodeSound(const ByteSource& /*source*/,
                                       const DecodeOptions& /*options*/) {
    return base::CannotRead({}, std::string(kRawOnlyBuild));
}

}  // namespace cpcdigi::audio
