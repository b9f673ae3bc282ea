#pragma once

// The functions of libsndfile and libsoxr that decoding calls, as one table:
// linked in (decode_libraries_linked.cpp) or loaded on the first decode
// (decode_libraries_dlopen.cpp), so that a run on raw sounds need not pay for
// loading them. Private to the audio layer.

#include <sndfile.h>
#include <soxr.h>

#include <string>

namespace cpcdigi::audio {

struct DecodeLibraries {
    decltype(&sf_open_virtual) SfOpenVirtual = nullptr;
    decltype(&sf_close) SfClose = nullptr;
    decltype(&sf_readf_float) SfReadfFloat = nullptr;
    decltype(&sf_read_raw) SfReadRaw = nullptr;
    decltype(&sf_error) SfError = nullptr;
    decltype(&sf_strerror) SfStrerror = nullptr;
    decltype(&soxr_quality_spec) SoxrQualitySpec = nullptr;
    decltype(&soxr_create) SoxrCreate = nullptr;
    decltype(&soxr_process) SoxrProcess = nullptr;
    decltype(&soxr_delete) SoxrDelete = nullptr;
    std::string Error;  // non-empty: the libraries could not be loaded, and why
};

// The table, filled on the first call and kept for the life of the process,
// as the dynamic linker keeps the libraries it loads: it never changes after.
const DecodeLibraries& GetDecodeLibraries();

}  // namespace cpcdigi::audio
