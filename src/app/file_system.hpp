#pragma once

// The tools' only contact with the file system: sizing and reading files, and
// writing files whole or not at all. Implemented once for POSIX systems
// (file_system.cpp) and once for Windows (file_system_windows.cpp); paths are
// narrow strings as main receives them, in the ANSI code page on Windows. Both
// share the reasons below and the temporary-name policy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decode.hpp"

namespace cpcdigi::fs {

// Reasons of this layer's own; the system's words serve for the rest.
inline constexpr std::string_view kNotRegularAnyMore = "not a regular file any more";
inline constexpr std::string_view kSizeChanged = "its size changed after it was checked";
inline constexpr std::string_view kEndedEarly = "it ended before its size";

struct ReadResult {
    std::vector<std::uint8_t> Bytes;
    std::string Failure;  // why it could not be read; empty when it was
    bool Ok() const { return Failure.empty(); }
};

struct WriteResult {
    std::string Failure;  // why it could not be written; empty when it was
    bool Ok() const { return Failure.empty(); }
};

// The size of the regular file at `path` (links followed) if it can be opened
// for reading; nothing for a missing or unreadable file, a directory, a FIFO
// or a device, whose length cannot be learnt. Opening never waits.
std::optional<std::uint64_t> ReadableFileSize(const std::string& path);

// Reads the whole regular file at `path`, which must still hold `expectedSize`
// bytes, into `reuse`'s storage (a buffer of an earlier read, so that reading
// one file after another touches no new memory).
ReadResult ReadWholeFile(const std::string& path, std::uint64_t expectedSize,
                         std::vector<std::uint8_t> reuse = {});

// What already has the name a file is to be written under (links followed).
struct ExistingFile {
    enum class Kind { kNone, kRegular, kOther };  // kOther: a directory, a device, a FIFO
    Kind Is = Kind::kNone;
    std::uint64_t Size = 0;            // of a regular file
    bool Readable = false;             // a regular file that could be opened for reading
    std::vector<std::uint8_t> Prefix;  // its first bytes, up to the number asked for
};
ExistingFile InspectExisting(const std::string& path, std::size_t prefixSize);

// Decodes the sound file at `path`, read in blocks as the decoder asks for
// them, so that a long file is never held whole. A file that cannot be opened
// gives the system's reason as the error.
audio::DecodeResult DecodeSoundFile(const std::string& path, const audio::DecodeOptions& options);

// True when both paths exist and name the same file, by whatever path or link.
bool SameFile(const std::string& a, const std::string& b);

// Writes `bytes` as the file `path`. A regular file (new or existing) is
// written to a temporary file beside it and renamed over it, so `path` holds
// either its old content or all of `bytes`; an existing file keeps its mode,
// a new one gets 0666 less the umask. A link is followed and its target
// replaced. An existing file that is not regular (a device, a FIFO) is written
// directly. On failure nothing is left behind.
// On Windows the temporary file is moved over `path` with MoveFileEx, which
// replaces a link itself, and modes and the umask do not apply.
WriteResult WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes);

// ---- The temporary file's name: ".NAME.XXXXXX" beside the file it replaces ----
inline constexpr std::size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX
// What the temporary name adds to the file's: the leading dot, a dot and the suffix.
inline constexpr std::size_t kTemporaryNameAdded = 2 + kTemporarySuffixLength;

// How many characters of a file name of `nameLength` (in a path of
// `pathLength`) the temporary name keeps: all, unless the temporary name or
// path would then pass the system's limits, which the file's own do not.
constexpr std::size_t TemporaryStemLength(std::size_t nameLength, std::size_t pathLength,
                                          std::size_t maxName, std::size_t maxPath) {
    const auto excess = [](std::size_t length, std::size_t limit) {
        return length > limit ? length - limit : 0;
    };
    const std::size_t cut = std::max(excess(nameLength + kTemporaryNameAdded, maxName),
                                     excess(pathLength + kTemporaryNameAdded, maxPath));
    return nameLength - std::min(cut, nameLength);
}

}  // namespace cpcdigi::fs
