#pragma once

// What cpcdigi tells its users, as the end-to-end tests and the fuzzers
// expect it: exit statuses and the lines of its refusals and failures. No
// GoogleTest here: the fuzzers use it too.

#include <string>
#include <string_view>
#include <vector>

namespace cpcdigi::test {

inline constexpr int kExitSuccess = 0;  // an image written, nothing printed
inline constexpr int kExitRefused = 2;  // the input refused: lines on standard output
inline constexpr int kExitFailure = 1;  // a file not read or written: one line on standard error

// "File 'NAME' does not exist!"
std::string Missing(std::string_view name);

// The refusal of sounds that pass the size limits but not the disk's.
std::string DoesNotFit(int entries, int kilobytes);

// The hint on standard error after it.
std::string DoesNotFitHint(int entries, int kilobytes);

// "The disk image 'IMAGE' would replace the sound file 'SOUND'!"
std::string WouldReplace(std::string_view image, std::string_view sound);

// "cpcdigi: cannot read 'NAME': REASON" on standard error.
std::string CannotRead(std::string_view name, std::string_view reason);

// "cpcdigi: cannot write 'NAME': REASON" on standard error.
std::string CannotWrite(std::string_view name, std::string_view reason);

// `head` followed by `tail`: a command line from its fixed words and its sounds.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail);

}  // namespace cpcdigi::test
