#pragma once

// The one way every layer reports what went wrong: a Result holds either its
// value or the Problem that kept it from being made. Library code never
// prints or exits; the front ends word and show the problem.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace cpcdigi::base {

enum class ProblemKind {
    // A file could not be read or written: File, Reason (the system's or a library's words).
    kCannotRead,
    kCannotWrite,
    // Bytes that are not what their format says (an image, a tape): Reason.
    kMalformed,
    // The input refused, worded by the core.
    kInvalidMode,     // Mode: the number read
    kMissingFile,     // File: the sound as given
    kTooShort,        // File, Size, Decoded: too short to make one stored byte
    kTooLong,         // File, Size, Decoded, SoundKind: over the kind's limit for one sound
    kMode1Total,      // File, TotalKilobytes, TotalSamples: past the disk's; Medium
    kMode2Total,      // File, SoundKind, TotalSamples: the sounds passed the CPC's memory
    kDoesNotFit,      // Reason, Hint: the files pass what the medium holds, in its words
    kTooManySounds,   // Count: the sounds, more than a loader names
    kImageOverSound,  // File: the image, OtherFile: the sound it would replace; Medium
    kNotDiskImage,    // File: an existing file that no image may replace; Medium
    kForeignImage,    // File: an existing image another tool made, OtherFile: its creator
    kFileExists,      // File: a file that a run must not replace
    kKindRefused,     // Reason: why the medium cannot hold the sounds' kind
};

struct Problem {
    ProblemKind Kind = ProblemKind::kCannotRead;
    std::string File;        // the file it is about, as the user named it
    std::string OtherFile;   // kImageOverSound: the sound; kForeignImage: the creator
    std::string Reason;      // kCannotRead, kCannotWrite, kMalformed, kKindRefused, kDoesNotFit
    std::string Hint;        // kDoesNotFit: the medium's advice (a line), or empty
    std::int64_t Mode = 0;   // kInvalidMode
    std::uint64_t Size = 0;  // kTooShort, kTooLong: bytes, or samples at 8 kHz when Decoded
    bool Decoded = false;    // the sound is a sound file, measured in 8 kHz samples
    bool AtLeast = false;  // Size and TotalSamples are only lower bounds: decoding stopped
    std::uint64_t TotalKilobytes = 0;  // kMode1Total
    std::uint64_t TotalSamples = 0;    // kMode1Total, kMode2Total: the sounds so far, this one in
    std::string_view SoundKind;        // kTooLong, kMode2Total: the kind whose limit it passed
    std::string_view Medium = "disk";  // the image's medium, as the texts name it
    std::uint64_t Count = 0;           // kTooManySounds
    // kTooLong, kMode1Total, kMode2Total, of a run that did not trim: what
    // trimming would bring the sound (kTooLong) or the sounds so far down to,
    // in 8 kHz samples and, for the running total, kB, when they would then
    // pass the check that refused them; 0 when they would not.
    std::uint64_t TrimmedSamples = 0;
    std::uint64_t TrimmedKilobytes = 0;
};

// A problem of `kind` about `file`, for `reason`.
inline Problem FileProblem(ProblemKind kind, std::string file, std::string reason) {
    Problem problem;
    problem.Kind = kind;
    problem.File = std::move(file);
    problem.Reason = std::move(reason);
    return problem;
}

inline Problem CannotRead(std::string file, std::string reason) {
    return FileProblem(ProblemKind::kCannotRead, std::move(file), std::move(reason));
}

inline Problem CannotWrite(std::string file, std::string reason) {
    return FileProblem(ProblemKind::kCannotWrite, std::move(file), std::move(reason));
}

inline Problem Malformed(std::string reason) {
    return FileProblem(ProblemKind::kMalformed, {}, std::move(reason));
}

// A result with no value beyond its success.
struct Done {};

template <typename T>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    const Problem& Error() const& { return std::get<1>(state_); }
    Problem&& Error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, Problem> state_;
};

using Status = Result<Done>;

}  // namespace cpcdigi::base
