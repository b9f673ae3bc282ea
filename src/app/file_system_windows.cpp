// The system's file calls on Windows (file_system_posix.cpp is the POSIX one),
// on the Win32 API. Paths arrive as narrow strings in the ANSI code page, as
// the C runtime hands over the command line; each is widened and used with
// the wide API, so that backslashes, drive letters and UNC paths mean what
// they mean to Windows.

// No min and max macros (libstdc++ asks for none already), and none of what
// the file system does not need.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/file_system.hpp"

namespace cpcdigi::app::fs {

namespace {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline constexpr std::size_t kLargestTransfer = 1 << 30;  // ReadFile and WriteFile count in a DWORD
inline constexpr DWORD kTemporaryNameTries = 100;
inline constexpr DWORD kTemporarySuffixMask = 0xFFFFFF;  // six hex digits, as mkostemp's six
inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::size_t kMaxNameLength = 255;           // one component, in UTF-16 units
inline constexpr std::size_t kMaxPathLength = MAX_PATH - 1;  // without its terminating NUL
inline constexpr DWORD kReasonBufferSize = 512;

// The words of the common failures, as POSIX systems give them, so that a
// message reads the same on both.
struct PosixWords {
    DWORD Error;
    std::string_view Reason;
};
inline constexpr PosixWords kPosixWords[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_FILE_EXISTS, "File exists"},
    {ERROR_ALREADY_EXISTS, "File exists"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
};

Error LastError() {
    return GetLastError();
}

HANDLE Native(Handle file) {
    return reinterpret_cast<HANDLE>(file);
}

Handle Opened(HANDLE file, Error& error) {
    error = file == INVALID_HANDLE_VALUE ? LastError() : kNoError;
    return reinterpret_cast<Handle>(file);
}

std::wstring WidePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const int narrowLength = static_cast<int>(path.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.data(), narrowLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), narrowLength, wide.data(), wideLength);
    return wide;
}

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags) {
    return CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// A pipe is kPipe, a console or another device such as NUL kOther; a file
// on a disk is a directory or a regular file.
Error Describe(HANDLE file, FileInfo& info) {
    info = {};
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        info.Is = type == FILE_TYPE_PIPE ? Kind::kPipe : Kind::kOther;
        return kNoError;
    }
    BY_HANDLE_FILE_INFORMATION status{};
    if (GetFileInformationByHandle(file, &status) == 0) {
        return LastError();
    }
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.Is = Kind::kDirectory;
    } else {
        info.Is = Kind::kRegular;
        info.Size = (static_cast<std::uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
    }
    // A file is known by its volume and its index on it, whatever the path,
    // the case of its letters or the links that lead to it.
    info.Id = {status.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(status.nFileIndexHigh) << 32) | status.nFileIndexLow};
    return kNoError;
}

std::string NarrowPath(const std::wstring& path) {
    if (path.empty()) {
        return {};
    }
    const int wideLength = static_cast<int>(path.size());
    const int narrowLength =
        WideCharToMultiByte(CP_ACP, 0, path.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.data(), wideLength, narrow.data(), narrowLength, nullptr,
                        nullptr);
    return narrow;
}

std::wstring TemporarySuffix(DWORD seed) {
    std::wstring suffix(kTemporarySuffixLength, L'0');
    for (std::size_t digit = kTemporarySuffixLength; digit-- > 0; seed >>= 4) {
        suffix[digit] = static_cast<wchar_t>(kHexDigits[seed & 0xF]);
    }
    return suffix;
}

}  // namespace

Error Stat(const std::string& path, Links links, FileInfo& info) {
    // Backup semantics open directories too; no access is asked for, so a
    // file that others hold open is still described.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (links == Links::kFollow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file = OpenExisting(path, 0, flags);
    if (file == INVALID_HANDLE_VALUE) {
        info = {};
        return IsMissing(LastError()) ? kNoError : LastError();
    }
    const Error error = Describe(file, info);
    CloseHandle(file);
    return error;
}

Error StatOpen(Handle file, FileInfo& info) {
    return Describe(Native(file), info);
}

Handle OpenForReading(const std::string& path, Error& error) {
    return Opened(
        OpenExisting(path, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN),
        error);
}

Handle OpenPipeForReading(const std::string& path, Error& error) {
    return Opened(OpenExisting(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN), error);
}

Handle OpenForWriting(const std::string& path, Error& error) {
    return Opened(OpenExisting(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL), error);
}

// The name is cut in UTF-16 units, as Windows counts, and never inside a
// surrogate pair; it is then all characters of the ANSI code page, so that
// the narrow path given back leads to the same file. CREATE_NEW never takes
// over another's file; the names tried start from the process's own, so that
// runs at once try different names.
// Windows has no SIGHUP, and a Ctrl-C ends the process as it always did.
void RemoveMarkedFilesWhenInterrupted() {}

Mark MarkForRemoval(const std::string&) {
    return kNoMark;
}

void Unmark(Mark) {}

InterruptsHeld::InterruptsHeld() = default;
InterruptsHeld::~InterruptsHeld() = default;

Handle CreateTemporaryBeside(const std::string& target, std::string& temporary, Error& error) {
    const std::filesystem::path path(WidePath(target));
    std::wstring stem = path.filename().wstring();
    stem.resize(
        TemporaryStemLength(stem.size(), path.native().size(), kMaxNameLength, kMaxPathLength));
    if (!stem.empty() && IS_HIGH_SURROGATE(stem.back())) {
        stem.pop_back();
    }
    const DWORD seed = GetCurrentProcessId() * kTemporaryNameTries;
    for (DWORD attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::wstring name = L".";
        name += stem;
        name += L'.';
        name += TemporarySuffix((seed + attempt) & kTemporarySuffixMask);
        const std::filesystem::path candidate = path.parent_path() / name;
        const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temporary = NarrowPath(candidate.native());
            error = kNoError;
            return reinterpret_cast<Handle>(file);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    error = LastError();
    return kNoHandle;
}

Error Read(Handle file, std::span<std::uint8_t> into, std::size_t& got) {
    DWORD read = 0;
    const auto chunk = static_cast<DWORD>(std::min(into.size(), kLargestTransfer));
    const bool ok = ReadFile(Native(file), into.data(), chunk, &read, nullptr) != 0;
    got = read;
    // A pipe whose writer has closed it ends so.
    return ok || GetLastError() == ERROR_BROKEN_PIPE ? kNoError : LastError();
}

Error Write(Handle file, std::span<const std::uint8_t> bytes, std::size_t& written) {
    DWORD done = 0;
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
    const bool ok = WriteFile(Native(file), bytes.data(), chunk, &done, nullptr) != 0;
    written = done;
    return ok ? kNoError : LastError();
}

Error Seek(Handle file, std::int64_t offset, int whence, std::int64_t& position) {
    const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                         : whence == SEEK_CUR ? FILE_CURRENT
                                              : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER moved{};
    if (SetFilePointerEx(Native(file), distance, &moved, method) == 0) {
        position = -1;
        return LastError();
    }
    position = moved.QuadPart;
    return kNoError;
}

Error Close(Handle file) {
    return CloseHandle(Native(file)) != 0 ? kNoError : LastError();
}

Error SetMode(Handle, std::uint32_t) {
    return kNoError;
}

std::uint32_t NewFileMode() {
    return 0;
}

Handle StandardInput() {
    return reinterpret_cast<Handle>(GetStdHandle(STD_INPUT_HANDLE));
}

Handle StandardOutput() {
    return reinterpret_cast<Handle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

// A console is a character device whose console mode can be read.
bool IsTerminal(Handle file) {
    DWORD mode = 0;
    return GetFileType(Native(file)) == FILE_TYPE_CHAR && GetConsoleMode(Native(file), &mode) != 0;
}

// An image that could not be overwritten (read-only, in use) is not replaced either.
Error CheckWritable(const std::string& path) {
    const HANDLE file = OpenExisting(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    CloseHandle(file);
    return kNoError;
}

// MoveFileEx replaces a link itself rather than its target.
Error Rename(const std::string& from, const std::string& to) {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
               ? kNoError
               : LastError();
}

Error Remove(const std::string& path) {
    return DeleteFileW(WidePath(path).c_str()) != 0 ? kNoError : LastError();
}

Error MakeDirectory(const std::string& path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0 ? kNoError : LastError();
}

Error ResolveLinks(std::string&) {
    return kNoError;
}

bool IsMissing(Error error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_CANT_RESOLVE_FILENAME:
            return true;
        default:
            return false;
    }
}

// The system's text for `error`, without the line break it ends with.
std::string ReasonText(Error error) {
    for (const PosixWords& words : kPosixWords) {
        if (words.Error == error) {
            return std::string(words.Reason);
        }
    }
    char buffer[kReasonBufferSize];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, buffer, kReasonBufferSize, nullptr);
    std::string reason(buffer, length);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    if (reason.empty()) {
        reason = "system error " + std::to_string(error);
    }
    return reason;
}

}  // namespace cpcdigi::app::fs
