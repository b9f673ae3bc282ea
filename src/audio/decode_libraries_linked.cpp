// The decoding libraries linked into the executable.

#include "audio/decode_libraries.hpp"

namespace cpcdigi::audio {

const DecodeLibraries& GetDecodeLibraries() {
    static const DecodeLibraries libraries = {
        sf_open_virtual,   sf_close,    sf_readf_float, sf_read_raw, sf_error, sf_strerror,
        soxr_quality_spec, soxr_create, soxr_process,   soxr_delete, {},
    };
    return libraries;
}

}  // namespace cpcdigi::audio
