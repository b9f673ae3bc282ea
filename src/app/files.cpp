#include "app/files.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

namespace cpcdigi::app::fs {
namespace {

base::Problem NoFileToRead(const std::string& path, std::string reason) {
    return base::FileProblem(base::ProblemKind::kMissingFile, path, std::move(reason));
}

// Fills `into` from `file`; `filled` is what it got before the end of the
// file or an error.
Error ReadUpTo(Handle file, std::span<std::uint8_t> into, std::size_t& filled) {
    filled = 0;
    while (filled < into.size()) {
        std::size_t got = 0;
        if (const Error error = Read(file, into.subspan(filled), got)) {
            return error;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return kNoError;
}

Error WriteAll(Handle file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (const Error error = Write(file, bytes, written)) {
            return error;
        }
        bytes = bytes.subspan(written);
    }
    return kNoError;
}

// A device or a FIFO: there is nothing to rename over, so it is written directly.
Error WriteDirectly(const std::string& path, std::span<const std::uint8_t> bytes) {
    Error error = kNoError;
    OpenFile file(OpenForWriting(path, error));
    if (!file.IsOpen()) {
        return error;
    }
    error = WriteAll(file.Get(), bytes);
    const Error closed = file.Close();
    return error != kNoError ? error : closed;
}

// The temporary file beside `path`, marked for removal if the run is interrupted.
Handle CreateMarkedTemporary(const std::string& path, std::string& temporary, Mark& mark,
                             Error& error) {
    const InterruptsHeld held;  // never a temporary file unmarked
    const Handle file = CreateTemporaryBeside(path, temporary, error);
    mark = file == kNoHandle ? kNoMark : MarkForRemoval(temporary);
    return file;
}

// `existing` is what has the name `path`: a regular file or nothing.
Error ReplaceRegularFile(const std::string& path, const FileInfo& existing,
                         std::span<const std::uint8_t> bytes) {
    const bool exists = existing.Is == Kind::kRegular;
    // A read-only image is not replaced, as it would not be overwritten.
    if (exists) {
        if (const Error error = CheckWritable(path)) {
            return error;
        }
    }
    std::string temporary;
    Error error = kNoError;
    Mark mark = kNoMark;
    OpenFile file(CreateMarkedTemporary(path, temporary, mark, error));
    if (!file.IsOpen()) {
        return error;
    }
    error = WriteAll(file.Get(), bytes);
    if (error == kNoError) {
        error = SetMode(file.Get(), exists ? existing.Mode : NewFileMode());
    }
    const Error closed = file.Close();
    if (error == kNoError) {
        error = closed;
    }
    if (error == kNoError) {
        error = Rename(temporary, path);
    }
    if (error != kNoError) {
        Remove(temporary);
    }
    Unmark(mark);
    return error;
}

// An open file as the decoder's source of bytes; the context is its Handle.
Handle SourceFile(void* context) {
    return *static_cast<const Handle*>(context);
}

std::int64_t SourceSize(void* context) {
    FileInfo info;
    return StatOpen(SourceFile(context), info) == kNoError ? static_cast<std::int64_t>(info.Size)
                                                           : -1;
}

std::int64_t SourceSeek(std::int64_t offset, int whence, void* context) {
    std::int64_t position = -1;
    Seek(SourceFile(context), offset, whence, position);
    return position;
}

std::int64_t SourceRead(void* to, std::int64_t count, void* context) {
    std::size_t filled = 0;
    ReadUpTo(SourceFile(context),
             std::span(static_cast<std::uint8_t*>(to), static_cast<std::size_t>(count)), filled);
    return static_cast<std::int64_t>(filled);
}

std::int64_t SourceTell(void* context) {
    return SourceSeek(0, SEEK_CUR, context);
}

// The open file `path` is still the regular file of `size` bytes its caller checked.
std::optional<base::Problem> CheckUnchanged(Handle file, const std::string& path,
                                            std::uint64_t size) {
    FileInfo info;
    if (const Error failed = StatOpen(file, info)) {
        return base::CannotRead(path, ReasonText(failed));
    }
    if (info.Is != Kind::kRegular) {
        return base::CannotRead(path, std::string(kNotRegularAnyMore));
    }
    if (info.Size != size) {
        return base::CannotRead(path, std::string(kSizeChanged));
    }
    return std::nullopt;
}

// Opens `path`, checks that it is still the regular file of `size` bytes its
// caller checked, and reads it with `read(file)`, which gives its problem or none.
template <typename ReadFile>
std::optional<base::Problem> ReadUnchanged(const std::string& path, std::uint64_t size,
                                           ReadFile read) {
    Error error = kNoError;
    const OpenFile file(OpenForReading(path, error));
    if (!file.IsOpen()) {
        return base::CannotRead(path, ReasonText(error));
    }
    if (auto changed = CheckUnchanged(file.Get(), path, size)) {
        return changed;
    }
    return read(file.Get());
}

}  // namespace

base::Result<FileStart> ReadableFileStart(const std::string& path, std::size_t startSize) {
    Error error = kNoError;
    const OpenFile file(OpenForReading(path, error));
    if (!file.IsOpen()) {
        return IsMissing(error) ? NoFileToRead(path, ReasonText(error))
                                : base::CannotRead(path, ReasonText(error));
    }
    FileInfo info;
    if (const Error failed = StatOpen(file.Get(), info)) {
        return base::CannotRead(path, ReasonText(failed));
    }
    switch (info.Is) {
        case Kind::kRegular:
            break;
        case Kind::kDirectory:
            return base::CannotRead(path, std::string(kIsADirectory));
        default:
            return NoFileToRead(path, std::string(kNotRegular));
    }
    FileStart start;
    start.Size = info.Size;
    start.Start.resize(static_cast<std::size_t>(std::min<std::uint64_t>(startSize, info.Size)));
    std::size_t filled = 0;
    if (const Error failed = ReadUpTo(file.Get(), start.Start, filled)) {
        return base::CannotRead(path, ReasonText(failed));
    }
    start.Start.resize(filled);
    return start;
}

base::Result<std::uint64_t> ReadableFileSize(const std::string& path) {
    auto start = ReadableFileStart(path, 0);
    if (!start) {
        return std::move(start).Error();
    }
    return start->Size;
}

base::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t size,
                                                      std::vector<std::uint8_t> reuse) {
    std::vector<std::uint8_t> bytes = std::move(reuse);
    auto problem = ReadUnchanged(path, size, [&](Handle file) -> std::optional<base::Problem> {
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t filled = 0;
        if (const Error failed = ReadUpTo(file, bytes, filled)) {
            return base::CannotRead(path, ReasonText(failed));
        }
        if (filled < bytes.size()) {
            return base::CannotRead(path, std::string(kEndedEarly));
        }
        return std::nullopt;
    });
    if (problem) {
        return std::move(*problem);
    }
    return bytes;
}

base::Status ReadInBlocks(const std::string& path, std::uint64_t size,
                          const std::function<bool(std::span<const std::uint8_t>)>& take) {
    auto problem = ReadUnchanged(path, size, [&](Handle file) -> std::optional<base::Problem> {
        std::vector<std::uint8_t> block(kReadBlockBytes);
        std::uint64_t left = size;
        while (left > 0) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            std::size_t filled = 0;
            if (const Error failed = ReadUpTo(file, std::span(block).first(wanted), filled)) {
                return base::CannotRead(path, ReasonText(failed));
            }
            if (filled < wanted) {
                return base::CannotRead(path, std::string(kEndedEarly));
            }
            left -= filled;
            if (!take(std::span(block).first(filled))) {
                break;
            }
        }
        return std::nullopt;
    });
    if (problem) {
        return std::move(*problem);
    }
    return base::Done{};
}

bool IsStream(const std::string& path) {
    FileInfo info;
    return path == kStandardStream ||
           (Stat(path, Links::kFollow, info) == kNoError && info.Is == Kind::kPipe);
}

base::Result<Stream> OpenStream(const std::string& path) {
    Stream stream;
    stream.Path = path;
    if (path == kStandardStream) {
        stream.File = StandardInput();
        return stream;
    }
    Error error = kNoError;
    stream.Opened = std::make_shared<OpenFile>(OpenPipeForReading(path, error));
    if (!stream.Opened->IsOpen()) {
        return base::CannotRead(path, ReasonText(error));
    }
    stream.File = stream.Opened->Get();
    return stream;
}

base::Status ReadStream(Stream& stream, std::vector<std::uint8_t>& bytes, std::size_t total) {
    // The storage grows as the bytes come, never to the bound ahead of them.
    while (bytes.size() < total && !stream.Ended) {
        const std::size_t start = bytes.size();
        const std::size_t chunk = std::min(total - start, std::max(kReadBlockBytes, start));
        bytes.resize(start + chunk);
        std::size_t filled = 0;
        const Error error = ReadUpTo(stream.File, std::span(bytes).subspan(start), filled);
        bytes.resize(start + filled);
        if (error != kNoError) {
            return base::CannotRead(stream.Path, ReasonText(error));
        }
        stream.Ended = filled < chunk;
    }
    return base::Done{};
}

ExistingFile InspectExisting(const std::string& path, std::size_t prefixSize) {
    ExistingFile existing;
    FileInfo info;
    if (Stat(path, Links::kFollow, info) != kNoError) {
        return existing;
    }
    existing.Is = info.Is;
    if (info.Is != Kind::kRegular) {
        return existing;
    }
    existing.Size = info.Size;
    Error error = kNoError;
    const OpenFile file(OpenForReading(path, error));
    if (!file.IsOpen()) {
        return existing;
    }
    existing.Readable = true;
    existing.Prefix.resize(prefixSize);
    std::size_t filled = 0;
    ReadUpTo(file.Get(), existing.Prefix, filled);
    existing.Prefix.resize(filled);
    return existing;
}

base::Result<audio::DecodedSound> DecodeSoundFile(const std::string& path,
                                                  const audio::DecodeOptions& options) {
    Error error = kNoError;
    const OpenFile file(OpenForReading(path, error));
    if (!file.IsOpen()) {
        return base::CannotRead(path, ReasonText(error));
    }
    FileInfo info;
    if (StatOpen(file.Get(), info) != kNoError || info.Is != Kind::kRegular) {
        return base::CannotRead(path, std::string(kNotRegularAnyMore));
    }
    Handle handle = file.Get();
    audio::ByteSource source;
    source.Context = &handle;
    source.Size = SourceSize;
    source.Seek = SourceSeek;
    source.Read = SourceRead;
    source.Tell = SourceTell;
    auto decoded = audio::DecodeSound(source, options);
    if (!decoded) {
        return base::CannotRead(path, decoded.Error().Reason);
    }
    return decoded;
}

bool SameFile(const std::string& a, const std::string& b) {
    FileInfo first;
    FileInfo second;
    return Stat(a, Links::kFollow, first) == kNoError && first.Is != Kind::kMissing &&
           Stat(b, Links::kFollow, second) == kNoError && second.Is != Kind::kMissing &&
           first.Id != Identity{} && first.Id == second.Id;
}

bool SameFileOrPath(const std::string& a, const std::string& b) {
    if (SameFile(a, b)) {
        return true;
    }
    // Where a write of `path` lands: its directory and its name there.
    struct Place {
        Identity Directory;
        std::string Name;
    };
    const auto placeOf = [](std::string path) -> std::optional<Place> {
        if (ResolveLinks(path) != kNoError) {
            return std::nullopt;
        }
        const std::filesystem::path name(path);
        FileInfo directory;
        const std::string parent = name.has_parent_path() ? name.parent_path().string() : ".";
        if (Stat(parent, Links::kFollow, directory) != kNoError ||
            directory.Is != Kind::kDirectory || directory.Id == Identity{}) {
            return std::nullopt;
        }
        return Place{directory.Id, name.filename().string()};
    };
    const auto first = placeOf(a);
    const auto second = placeOf(b);
    if (first && second) {
        return first->Directory == second->Directory && first->Name == second->Name;
    }
    return std::filesystem::path(a).lexically_normal() ==
           std::filesystem::path(b).lexically_normal();
}

bool NameTaken(const std::string& path) {
    FileInfo info;
    return Stat(path, Links::kNotFollowed, info) == kNoError && info.Is != Kind::kMissing;
}

base::Status MakeMissingDirectory(const std::string& path) {
    FileInfo info;
    if (Stat(path, Links::kFollow, info) == kNoError && info.Is == Kind::kMissing) {
        if (const Error error = MakeDirectory(path)) {
            return base::CannotWrite(path, ReasonText(error));
        }
    }
    return base::Done{};
}

base::Status RemoveFile(const std::string& path) {
    if (const Error error = Remove(path)) {
        return base::CannotWrite(path, ReasonText(error));
    }
    return base::Done{};
}

base::Status WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    // A device or a pipe has nothing to rename over: it is written through
    // the name as given, which may lead to it through links that name no
    // file to resolve (/dev/stdout to /proc/self/fd/1 to "pipe:[N]").
    FileInfo reached;
    if (Stat(path, Links::kFollow, reached) == kNoError &&
        (reached.Is == Kind::kPipe || reached.Is == Kind::kOther)) {
        if (const Error error = WriteDirectly(path, bytes)) {
            return base::CannotWrite(path, ReasonText(error));
        }
        return base::Done{};
    }
    std::string target = path;
    if (const Error error = ResolveLinks(target)) {
        return base::CannotWrite(path, ReasonText(error));
    }
    // A name that cannot be looked at is left for the creation beside it to
    // say why.
    FileInfo existing;
    if (Stat(target, Links::kFollow, existing) != kNoError) {
        existing = {};
    }
    if (existing.Is == Kind::kDirectory) {
        return base::CannotWrite(path, std::string(kIsADirectory));
    }
    const Error error = existing.Is == Kind::kRegular || existing.Is == Kind::kMissing
                            ? ReplaceRegularFile(target, existing, bytes)
                            : WriteDirectly(target, bytes);
    if (error != kNoError) {
        return base::CannotWrite(path, ReasonText(error));
    }
    return base::Done{};
}

base::Status WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    if (const Error error = WriteAll(StandardOutput(), bytes)) {
        return base::CannotWrite(std::string(kStandardStream), ReasonText(error));
    }
    return base::Done{};
}

}  // namespace cpcdigi::app::fs
