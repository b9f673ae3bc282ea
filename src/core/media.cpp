// The media a run may write, found by an image's name or by their own.

#include <algorithm>
#include <cctype>

#include "core/medium.hpp"

namespace cpcdigi::core {
namespace {

// True when the last ending.size() characters of text equal ending with case ignored; each char
// goes through unsigned char before tolower so bytes above 127 stay valid. An empty ending matches
// any text.
bool EndsWithAnyCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

// The disk goes first because the lookups below fall back to the front entry when nothing matches.
std::vector<Medium> Media(tape::TapeSpeed speed) {
    std::vector<Medium> media;
    media.push_back(DiskMedium());
    media.push_back(TapeMedium(speed));
    media.push_back(AssemblerSourceMedium());
    media.push_back(CHeaderMedium());
    return media;
}

Medium MediumOfImageName(std::string_view imageName, tape::TapeSpeed speed) {
    auto media = Media(speed);
    for (Medium& medium : media) {
        // The first medium in Media's order whose ending matches wins, so "SFX.ASM" gives
        // assembler source; an empty OtherExtension is skipped because it would match every name.
        if (EndsWithAnyCase(imageName, medium.Extension) ||
            (!medium.OtherExtension.empty() && EndsWithAnyCase(imageName, medium.OtherExtension))) {
            medium.ImageName = std::string(imageName);
            return std::move(medium);
        }
    }
    media.front().ImageName = std::string(imageName);
    return std::move(media.front());
}

Medium MediumNamed(std::string_view name, tape::TapeSpeed speed) {
    auto media = Media(speed);
    for (Medium& medium : media) {
        if (medium.Name == name) {
            return std::move(medium);
        }
    }
    return std::move(media.front());
}

std::optional<Medium> MediumTakingOption(std::string_view option) {
    // Media() is called at the default tape speed, so a tape found here has that speed.
    for (Medium& medium : Media()) {
        if (std::find(medium.Options.begin(), medium.Options.end(), option) != medium.Options.end()) {
            return std::move(medium);
        }
    }
    return std::nullopt;
}

}  // namespace cpcdigi::core
