#include "base/identity.hpp"

namespace cpcdigi::base {
namespace {

// "* " + text, blanks up to one short of the width, then the closing "*".
std::string FramedLine(std::string_view text) {
    std::string line = "* ";
    line += text;
    line.resize(kBannerWidth - 1, ' ');
    line += '*';
    return line;
}

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) {
        text += part;
    }
    return text;
}

}  // namespace

std::array<std::string, kBannerLineCount> BannerLines() {
    const std::string frame(kBannerWidth, '*');
    return {
        frame,
        FramedLine(Joined({kToolName, " ", kToolDescription, " ", kVersionPrefix, kVersion})),
        FramedLine(Joined({kWebsiteLabel, ": ", kWebsite})),
        FramedLine(Joined({kVideoLabel, ": ", kVideoChannel})),
        frame,
    };
}

}  // namespace cpcdigi::base
