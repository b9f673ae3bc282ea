#pragma once

// The system's file calls, and nothing more: implemented once for POSIX
// systems (file_system_posix.cpp) and once for Windows
// (file_system_windows.cpp). What the tools do with files (the checks, the
// whole reads, the safe replace) is written once above them, in files.cpp.
// Paths are narrow strings as main receives them, in the ANSI code page on
// Windows. Each call gives the system's error code, 0 when it succeeded; the
// calls that open a file give the file, or kNoHandle, and set the error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cpcdigi::app::fs {

// errno, or GetLastError() on Windows; 0 for none.
using Error = std::uint32_t;
inline constexpr Error kNoError = 0;

// A file descriptor, or a Windows HANDLE; -1 is the invalid value of both.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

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

enum class Kind {
    kMissing,    // the path leads to nothing (IsMissing)
    kRegular,    // a regular file
    kDirectory,  // a directory
    kPipe,       // a FIFO or a pipe: bytes that come once, of no known length
    kOther,      // a device, a socket; on POSIX, a link not followed
};

// Two paths lead to one file exactly when their identities are equal; all
// zeros is none known (a Windows device).
struct Identity {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    bool operator==(const Identity&) const = default;
};

struct FileInfo {
    Kind Is = Kind::kMissing;
    std::uint64_t Size = 0;  // of a regular file
    std::uint32_t Mode = 0;  // the permission bits (POSIX; 0 on Windows)
    Identity Id;
};

enum class Links { kFollow, kNotFollowed };

// What `path` is. A missing file is no error: it is Kind::kMissing.
Error Stat(const std::string& path, Links links, FileInfo& info);
Error StatOpen(Handle file, FileInfo& info);

// Opens `path` for reading without waiting (a FIFO would wait for a writer);
// a directory opens too, so that its kind can be asked of the open file.
Handle OpenForReading(const std::string& path, Error& error);
// Opens the FIFO `path` for reading, waiting for a writer.
Handle OpenPipeForReading(const std::string& path, Error& error);
// Opens the existing `path` for writing, emptied (a device, say).
Handle OpenForWriting(const std::string& path, Error& error);
// Creates a file that no other has taken beside `target`, in its directory
// (so that a rename stays on one file system): ".NAME.XXXXXX", NAME being the
// target's name cut as TemporaryStemLength says and XXXXXX what makes it
// unique; `temporary` becomes its path. Only its owner may use it until
// SetMode says otherwise.
Handle CreateTemporaryBeside(const std::string& target, std::string& temporary, Error& error);

// One read of at most `into.size()` bytes; `got` is 0 at the end of the file.
Error Read(Handle file, std::span<std::uint8_t> into, std::size_t& got);
// One write of at most `bytes.size()` bytes.
Error Write(Handle file, std::span<const std::uint8_t> bytes, std::size_t& written);
// `whence` as fseek's: SEEK_SET, SEEK_CUR or SEEK_END.
Error Seek(Handle file, std::int64_t offset, int whence, std::int64_t& position);
Error Close(Handle file);
// Sets the permission bits (nothing on Windows).
Error SetMode(Handle file, std::uint32_t mode);
// The permission bits of a new file: 0666 less the umask (0 on Windows).
std::uint32_t NewFileMode();

// The process's standard input and output, which stay open.
Handle StandardInput();
Handle StandardOutput();
// True when `file` is a terminal (a console on Windows).
bool IsTerminal(Handle file);

// Whether the existing file `path` may be opened for writing.
Error CheckWritable(const std::string& path);
// Moves `from` to `to`, replacing what `to` named.
Error Rename(const std::string& from, const std::string& to);
Error Remove(const std::string& path);
Error MakeDirectory(const std::string& path);

// Follows `path` through symbolic links to the name a write would reach; a
// dangling link gives its missing target. On Windows `path` is left as it is.
Error ResolveLinks(std::string& path);

// True for the errors that say nothing has the name: no such file, a path
// through a non-directory, a name too long to reach a file, a loop of links.
bool IsMissing(Error error);
// The system's words for `error`.
std::string ReasonText(Error error);

// ---- An interrupted run ----
// SIGINT (Ctrl-C), SIGTERM and SIGHUP remove the files marked here, then end
// the process at once with 128 + the signal's number (130, 143, 129), the
// status a shell reports for a process such a signal ends: a long write
// broken off leaves no temporary file behind, nor half of a run's files. The
// handler only unlinks paths copied in beforehand and calls _exit. The marks
// are the one state the tools keep outside their calls, as a signal handler
// needs. A signal ignored when the program starts (nohup) stays ignored. On
// Windows nothing is marked and nothing changes.

// Installs the handlers: once, at the start of main.
void RemoveMarkedFilesWhenInterrupted();

// A file marked for removal, or kNoMark when it could not be marked (a path
// longer than the system's limit, or every mark taken): it is then left.
using Mark = int;
inline constexpr Mark kNoMark = -1;
Mark MarkForRemoval(const std::string& path);
void Unmark(Mark mark);

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so that the steps it
// spans happen whole before a signal is handled: a file created and marked.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    unsigned released_ = 0;  // a bit for each signal this one held back, to let go of
};

// Closes the file it holds when it goes out of scope; Close() reports the
// result where it matters, after a write.
class OpenFile {
  public:
    explicit OpenFile(Handle handle) : handle_(handle) {}
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool IsOpen() const { return handle_ != kNoHandle; }
    Handle Get() const { return handle_; }
    Error Close() {
        const Handle handle = handle_;
        handle_ = kNoHandle;
        return handle == kNoHandle ? kNoError : fs::Close(handle);
    }

  private:
    Handle handle_ = kNoHandle;
};

}  // namespace cpcdigi::app::fs
