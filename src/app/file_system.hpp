#pragma once

// The tool's only contact with the file system: sizing and reading the sound
// files, and writing the image whole or not at all. Implemented once for POSIX
// systems (file_system.cpp) and once for Windows (file_system_windows.cpp);
// paths are narrow strings as main receives them, in the ANSI code page on
// Windows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cpcdigi::fs {

// The size of the regular file at `path` (links followed) if it can be opened
// for reading; nothing for a missing or unreadable file, a directory, a FIFO
// or a device, whose length cannot be learnt.
std::optional<std::uint64_t> ReadableFileSize(const std::string& path);

// Reads the whole regular file at `path` in one read, expecting
// `expectedSize` bytes. On failure returns false and sets `reason`.
bool ReadWholeFile(const std::string& path, std::uint64_t expectedSize,
                   std::vector<std::uint8_t>& contents, std::string& reason);

// True when both paths exist and name the same file, by whatever path or link.
bool SameFile(const std::string& a, const std::string& b);

// Writes `bytes` as the file `path`. A regular file (new or existing) is
// written to a temporary file beside it and renamed over it, so `path` holds
// either its old content or all of `bytes`; an existing file keeps its mode,
// a new one gets 0666 less the umask. A link is followed and its target
// replaced. An existing file that is not regular (a device, a FIFO) is written
// directly. On failure returns false, sets `reason` and leaves no file behind.
// On Windows the temporary file is moved over `path` with MoveFileEx, which
// replaces a link itself, and modes and the umask do not apply.
bool WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& reason);

}  // namespace cpcdigi::fs
