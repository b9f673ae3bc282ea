// The file-system layer on Windows (file_system.cpp is the POSIX one), on the
// Win32 API. Paths arrive as narrow strings in the ANSI code page, as the C
// runtime hands over the command line; each is widened once and used with the
// wide API, so that backslashes, drive letters and UNC paths mean what they
// mean to Windows. Messages keep the narrow path as typed.

#include "app/file_system.hpp"

// No min and max macros (libstdc++ asks for none already), and none of what
// the file system does not need.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace cpcdigi::fs {
namespace {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline constexpr std::size_t kLargestTransfer = 1 << 30;  // ReadFile and WriteFile count in a DWORD
inline constexpr DWORD kTemporaryNameTries = 100;
inline constexpr DWORD kTemporarySuffixMask = 0xFFFFFF;  // six hex digits, as the POSIX layer's
inline constexpr int kTemporarySuffixDigits = static_cast<int>(kTemporarySuffixLength);
inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::size_t kMaxNameLength = 255;           // one component, in UTF-16 units
inline constexpr std::size_t kMaxPathLength = MAX_PATH - 1;  // without its terminating NUL
inline constexpr DWORD kReasonBufferSize = 512;

// Closes the handle it holds when it goes out of scope; Close() reports the
// result where it matters, after a write.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    bool Close() {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

// The system's text for `error`, without the line break it ends with.
std::string SystemReason(DWORD error) {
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

std::string LastReason() {
    return SystemReason(GetLastError());
}

std::filesystem::path WidePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const int narrowLength = static_cast<int>(path.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.data(), narrowLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), narrowLength, wide.data(), wideLength);
    return std::filesystem::path(std::move(wide));
}

HANDLE OpenExisting(const std::filesystem::path& path, DWORD access, DWORD flags) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The size of the open file when it is a regular file on a disk (not a
// console, a pipe or another device).
std::optional<std::uint64_t> RegularFileSize(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

// A console, a pipe or another device such as NUL: there is nothing to
// rename over, so it is written directly.
bool IsDevice(const std::filesystem::path& path) {
    FileHandle file(OpenExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.IsOpen()) {
        return false;
    }
    const DWORD type = GetFileType(file.Get());
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

WriteResult WriteDirectly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileHandle file(OpenExisting(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL));
    if (!file.IsOpen() || !WriteAll(file.Get(), bytes) || !file.Close()) {
        return {LastReason()};
    }
    return {};
}

std::wstring TemporarySuffix(DWORD seed) {
    std::wstring suffix(kTemporarySuffixDigits, L'0');
    for (int digit = kTemporarySuffixDigits - 1; digit >= 0; --digit, seed >>= 4) {
        suffix[static_cast<std::size_t>(digit)] = static_cast<wchar_t>(kHexDigits[seed & 0xF]);
    }
    return suffix;
}

// Creates a new file ".NAME.xxxxxx" beside `target`, in the same directory so
// that the move stays on one volume; CREATE_NEW never takes over another's.
HANDLE CreateTemporaryBeside(const std::filesystem::path& target,
                             std::filesystem::path& temporary) {
    std::wstring stem = target.filename().wstring();
    stem.resize(
        TemporaryStemLength(stem.size(), target.native().size(), kMaxNameLength, kMaxPathLength));
    const DWORD seed = GetCurrentProcessId() * kTemporaryNameTries;
    for (DWORD attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::wstring name = L".";
        name += stem;
        name += L'.';
        name += TemporarySuffix((seed + attempt) & kTemporarySuffixMask);
        temporary = target.parent_path() / name;
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

WriteResult ReplaceRegularFile(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes) {
    // An image that could not be overwritten (read-only, a directory, in use)
    // is not replaced either. A missing one, or a missing directory, is left
    // for the creation below to report.
    {
        FileHandle existing(OpenExisting(target, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL));
        const DWORD error = GetLastError();
        if (!existing.IsOpen() && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return {SystemReason(error)};
        }
    }
    std::filesystem::path temporary;
    FileHandle file(CreateTemporaryBeside(target, temporary));
    if (!file.IsOpen()) {
        return {LastReason()};
    }
    if (!WriteAll(file.Get(), bytes) || !file.Close() ||
        MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        WriteResult failed{LastReason()};
        file.Close();
        DeleteFileW(temporary.c_str());
        return failed;
    }
    return {};
}

}  // namespace

std::optional<std::uint64_t> ReadableFileSize(const std::string& path) {
    const FileHandle file(OpenExisting(WidePath(path), GENERIC_READ, FILE_ATTRIBUTE_NORMAL));
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    return RegularFileSize(file.Get());
}

ReadResult ReadWholeFile(const std::string& path, std::uint64_t expectedSize,
                         std::vector<std::uint8_t> reuse) {
    const FileHandle file(OpenExisting(WidePath(path), GENERIC_READ,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file.IsOpen()) {
        return {{}, LastReason()};
    }
    const auto size = RegularFileSize(file.Get());
    if (!size) {
        return {{}, std::string(kNotRegularAnyMore)};
    }
    if (*size != expectedSize) {
        return {{}, std::string(kSizeChanged)};
    }
    ReadResult result{std::move(reuse), {}};
    result.Bytes.resize(static_cast<std::size_t>(expectedSize));
    std::span<std::uint8_t> rest(result.Bytes);
    while (!rest.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(rest.size(), kLargestTransfer));
        DWORD read = 0;
        if (ReadFile(file.Get(), rest.data(), chunk, &read, nullptr) == 0) {
            return {{}, LastReason()};
        }
        if (read == 0) {
            return {{}, std::string(kEndedEarly)};
        }
        rest = rest.subspan(read);
    }
    return result;
}

ExistingFile InspectExisting(const std::string& path, std::size_t prefixSize) {
    ExistingFile existing;
    const std::filesystem::path target = WidePath(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return existing;
    }
    existing.Is = ExistingFile::Kind::kOther;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsDevice(target)) {
        return existing;
    }
    const FileHandle file(OpenExisting(target, GENERIC_READ, FILE_ATTRIBUTE_NORMAL));
    if (!file.IsOpen()) {
        existing.Is = ExistingFile::Kind::kRegular;
        return existing;
    }
    const auto size = RegularFileSize(file.Get());
    if (!size) {
        return existing;
    }
    existing.Is = ExistingFile::Kind::kRegular;
    existing.Size = *size;
    existing.Readable = true;
    existing.Prefix.resize(prefixSize);
    DWORD read = 0;
    if (ReadFile(file.Get(), existing.Prefix.data(), static_cast<DWORD>(prefixSize), &read,
                 nullptr) == 0) {
        read = 0;
    }
    existing.Prefix.resize(read);
    return existing;
}

audio::DecodeResult DecodeSoundFile(const std::string&, const audio::DecodeOptions&) {
    // No decoding library is built for Windows.
    return {{}, std::string(audio::kRawOnlyBuild)};
}

bool SameFile(const std::string& a, const std::string& b) {
    // A file is known by its volume and its index on it, whatever the path,
    // the case of its letters or the links that lead to it.
    const FileHandle first(OpenExisting(WidePath(a), 0, FILE_FLAG_BACKUP_SEMANTICS));
    const FileHandle second(OpenExisting(WidePath(b), 0, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION firstInfo{};
    BY_HANDLE_FILE_INFORMATION secondInfo{};
    return first.IsOpen() && second.IsOpen() &&
           GetFileInformationByHandle(first.Get(), &firstInfo) != 0 &&
           GetFileInformationByHandle(second.Get(), &secondInfo) != 0 &&
           firstInfo.dwVolumeSerialNumber == secondInfo.dwVolumeSerialNumber &&
           firstInfo.nFileIndexHigh == secondInfo.nFileIndexHigh &&
           firstInfo.nFileIndexLow == secondInfo.nFileIndexLow;
}

WriteResult WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target = WidePath(path);
    if (IsDevice(target)) {
        return WriteDirectly(target, bytes);
    }
    return ReplaceRegularFile(target, bytes);
}

}  // namespace cpcdigi::fs
