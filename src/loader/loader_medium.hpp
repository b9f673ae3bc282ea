#pragma once

// How the loader's medium loads files, as far as the loader's text must know
// it. The loader never names a medium: the medium's record gives this value,
// and the default one loads as a disk does.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace cpcdigi::loader {

struct LoaderMedium {
    // Before each name a LOAD gives: "!" keeps the cassette manager's prompts
    // and messages off the screen.
    std::string_view NamePrefix;
    // What the loader prints after mode 1's load lines, at most kMaxNotes
    // lines each below 80 characters (mode 2's screen): how the medium finds
    // a sound.
    std::span<const std::string_view> OneAtATimeNotes;
};

inline constexpr std::size_t kMaxNotes = 9;

// "\"SOUND-01.SND\"": the file `name11` as a LOAD on `medium` names it, quoted.
inline std::string LoadedName(const LoaderMedium& medium, std::string_view name11) {
    std::string text = "\"";
    text += medium.NamePrefix;
    text += base::DottedName(name11);
    text += '"';
    return text;
}

}  // namespace cpcdigi::loader
