// The decoding libraries loaded on the first decode. Loading libsndfile, the
// codec libraries it needs and libsoxr costs several milliseconds, more than
// a whole run on raw sounds, so a run that decodes nothing never loads them.

#include <dlfcn.h>

#include "audio/decode_libraries.hpp"

namespace cpcdigi::audio {
namespace {

// The libraries' ABI versions: libsndfile 1, libsoxr 0.
#if defined(__APPLE__)
inline constexpr const char* kSndfileLibrary = "libsndfile.1.dylib";
inline constexpr const char* kSoxrLibrary = "libsoxr.0.dylib";
#else
inline constexpr const char* kSndfileLibrary = "libsndfile.so.1";
inline constexpr const char* kSoxrLibrary = "libsoxr.so.0";
#endif

// Sets `function` to the symbol `name` of `library`; false, with the loader's
// reason in `error`, when it has none.
template <typename Function>
bool FindFunction(void* library, const char* name, Function& function, std::string& error) {
    void* const symbol = dlsym(library, name);
    if (symbol == nullptr) {
        error = std::string("cannot load the decoding libraries: ") + dlerror();
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

DecodeLibraries Load() {
    DecodeLibraries libraries;
    // Never closed: the table keeps pointers into them for the process's life.
    void* const sndfile = dlopen(kSndfileLibrary, RTLD_NOW | RTLD_LOCAL);
    void* const soxr = sndfile == nullptr ? nullptr : dlopen(kSoxrLibrary, RTLD_NOW | RTLD_LOCAL);
    if (soxr == nullptr) {
        libraries.Error = std::string("cannot load the decoding libraries: ") + dlerror();
        return libraries;
    }
    std::string& error = libraries.Error;
    const bool found = FindFunction(sndfile, "sf_open_virtual", libraries.SfOpenVirtual, error) &&
                       FindFunction(sndfile, "sf_close", libraries.SfClose, error) &&
                       FindFunction(sndfile, "sf_readf_float", libraries.SfReadfFloat, error) &&
                       FindFunction(sndfile, "sf_read_raw", libraries.SfReadRaw, error) &&
                       FindFunction(sndfile, "sf_error", libraries.SfError, error) &&
                       FindFunction(sndfile, "sf_strerror", libraries.SfStrerror, error) &&
                       FindFunction(soxr, "soxr_quality_spec", libraries.SoxrQualitySpec, error) &&
                       FindFunction(soxr, "soxr_create", libraries.SoxrCreate, error) &&
                       FindFunction(soxr, "soxr_process", libraries.SoxrProcess, error) &&
                       FindFunction(soxr, "soxr_delete", libraries.SoxrDelete, error);
    if (!found) {
        return {.Error = std::move(error)};  // no half-filled table
    }
    return libraries;
}

}  // namespace

const DecodeLibraries& GetDecodeLibraries() {
    static const DecodeLibraries libraries = Load();
    return libraries;
}

}  // namespace cpcdigi::audio
