#pragma once

// One line of advice after a refusal of a limit, on standard error: the sound
// that crossed it, how long the sounds are so far, and what to try, in the
// command line's own terms (its modes and options).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/loudness.hpp"
#include "base/result.hpp"
#include "core/make_image.hpp"

namespace cpcdigi::core {

// "hint: with 'x.wav' the sounds last 13.40 s; mode 2 holds 13.07 s in all.
// Use mode 1, or shorten the sounds." for a refusal of a limit; nothing for
// any other problem.
std::optional<std::string> HintFor(const base::Problem& problem);

// "warning: 'x.wav' is silent" for a sound of digital silence (every sample
// the same); "warning: 'x.wav' is very quiet (peak -48 dBFS): raised by 48
// dB; --keep-level keeps it quiet" for one the stretch to the full range
// raised by more than 40 dB; nothing for any other.
std::optional<std::string> QuietWarning(std::string_view name, const audio::Loudness& level);

// Every warning of the sound named `name` that a run noticed (`note`), one
// line each, as the command line prints them after the image and the page
// shows them: the one place that decides what is worth a warning.
std::vector<std::string> SoundWarnings(std::string_view name, const SoundNote& note);

}  // namespace cpcdigi::core
