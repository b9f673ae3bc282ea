#pragma once

// What the tools do with files, written once over the system's calls
// (file_system.hpp): sizing and reading files, the checks on a file about to
// be replaced, and writing files whole or not at all. The tools' only contact
// with the file system.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_system.hpp"
#include "audio/decode.hpp"
#include "base/result.hpp"

namespace cpcdigi::app::fs {

// The name that stands for standard input as a sound, and for standard
// output as the image.
inline constexpr std::string_view kStandardStream = "-";

// Reasons of this layer's own; the system's words serve for the rest.
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kNotRegularAnyMore = "not a regular file any more";
inline constexpr std::string_view kSizeChanged = "its size changed after it was checked";
inline constexpr std::string_view kEndedEarly = "it ended before its size";
// POSIX's words for EISDIR, which no call gives when a directory opens for
// reading, and which Windows has none for.
inline constexpr std::string_view kIsADirectory = "Is a directory";

// The size of the regular file at `path` (links followed), to read it later.
// Where there is no file to read, missing or one whose length cannot be
// learnt (a FIFO, a device), the problem is kMissingFile, with the system's
// reason or kNotRegular; a file that cannot be opened, or a directory, is
// kCannotRead. Opening never waits.
base::Result<std::uint64_t> ReadableFileSize(const std::string& path);

// The same, with the file's first bytes, up to `startSize`, read through the
// same opening (a sound's signature).
struct FileStart {
    std::uint64_t Size = 0;
    std::vector<std::uint8_t> Start;
};
base::Result<FileStart> ReadableFileStart(const std::string& path, std::size_t startSize);

// Reads the whole regular file at `path`, which must still hold `size` bytes
// (the size its caller checked), into `reuse`'s storage (a buffer of an
// earlier read, so that reading one file after another touches no new memory).
base::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t size,
                                                      std::vector<std::uint8_t> reuse = {});

// Reads the regular file at `path`, which must still hold `size` bytes, a
// block of at most kReadBlockBytes at a time, handing each to `take` until it
// returns false or the file ends; the file is never held whole.
inline constexpr std::size_t kReadBlockBytes = 64 * 1024;
base::Status ReadInBlocks(const std::string& path, std::uint64_t size,
                          const std::function<bool(std::span<const std::uint8_t>)>& take);

// ---- Streams: standard input, a FIFO, a pipe ----
// Bytes that come once, in order, and whose length is known only at their
// end, so that they are read into memory as they come, up to a bound.

// True when `path` names a stream: "-" (standard input), or a FIFO or a pipe
// (links followed, as /dev/fd/N of a shell's <(...) leads to a pipe).
bool IsStream(const std::string& path);

// A stream open for reading. A FIFO's opening waits for its writer.
struct Stream {
    std::string Path;
    Handle File = kNoHandle;
    std::shared_ptr<OpenFile> Opened;  // a FIFO's; standard input stays open
    bool Ended = false;                // its end was reached
};
base::Result<Stream> OpenStream(const std::string& path);

// Appends to `bytes` what `stream` gives next, until `bytes` holds `total`
// bytes or the stream ends (then stream.Ended).
base::Status ReadStream(Stream& stream, std::vector<std::uint8_t>& bytes, std::size_t total);

// What already has the name a file is to be written under (links followed).
struct ExistingFile {
    Kind Is = Kind::kMissing;
    std::uint64_t Size = 0;            // of a regular file
    bool Readable = false;             // a regular file that could be opened for reading
    std::vector<std::uint8_t> Prefix;  // its first bytes, up to the number asked for
};
ExistingFile InspectExisting(const std::string& path, std::size_t prefixSize);

// Decodes the sound file at `path`, read in blocks as the decoder asks for
// them, so that a long file is never held whole. A file that cannot be opened
// or decoded is kCannotRead, with the system's or the decoder's reason.
base::Result<audio::DecodedSound> DecodeSoundFile(const std::string& path,
                                                  const audio::DecodeOptions& options);

// True when both paths exist and name the same file, by whatever path or link.
bool SameFile(const std::string& a, const std::string& b);

// True when `a` and `b` name one file, spelt however: the same file when it
// exists (by whatever path or link); else, once links are followed, the same
// name in the same directory. Where a directory cannot be looked at, the same
// path once its dots are taken out.
bool SameFileOrPath(const std::string& a, const std::string& b);

// True when something, even a dangling link, already has the name `path`.
bool NameTaken(const std::string& path);

// Makes the directory `path` (one level: its parent must exist) unless
// something has the name already, which the files written in it then meet.
base::Status MakeMissingDirectory(const std::string& path);

// Removes the file `path`, which this run wrote, when what it belongs with
// could not be written.
base::Status RemoveFile(const std::string& path);

// Writes `bytes` as the file `path`. A regular file (new or existing) is
// written to a temporary file beside it and renamed over it, so `path` holds
// either its old content or all of `bytes`; an existing file keeps its mode,
// a new one gets 0666 less the umask. A link is followed and its target
// replaced. A directory is refused; a device or a pipe, named or reached
// through links (/dev/stdout), is written straight, through `path`. On
// failure nothing is left behind. On Windows the temporary file is moved
// over `path` with MoveFileEx, which replaces a link itself, and modes and
// the umask do not apply.
base::Status WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` to standard output; a failure names kStandardStream.
base::Status WriteStandardOutput(std::span<const std::uint8_t> bytes);

}  // namespace cpcdigi::app::fs
