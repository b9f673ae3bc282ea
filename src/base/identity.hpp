#pragma once

// The product's identity: its name, version and addresses, and the banner of
// five lines in a 51-character frame of asterisks that the command line prints
// and the loader program on the disk carries as remarks.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "version.hpp"

namespace cpcdigi::base {

inline constexpr std::size_t kBannerWidth = 51;
inline constexpr std::size_t kBannerLineCount = 5;
inline constexpr std::string_view kToolName = "cpcdigi";
inline constexpr std::string_view kToolDescription = "digital sound to CPC disk";
inline constexpr std::string_view kVersionPrefix = "v";
inline constexpr std::string_view kWebsiteLabel = "Website";
inline constexpr std::string_view kWebsite = "https://cpcdigi.example.org";
inline constexpr std::string_view kVideoLabel = "Videos";
inline constexpr std::string_view kVideoChannel = "https://video.example.org/@cpcdigi";

// The title line leaves exactly eight blanks before its closing asterisk.
inline constexpr std::size_t kTitleTrailingBlanks = 8;
static_assert(std::string_view("* ").size() + kToolName.size() + 1 + kToolDescription.size() + 1 +
                      kVersionPrefix.size() + kVersion.size() + kTitleTrailingBlanks + 1 ==
                  kBannerWidth,
              "the title line must be 51 characters with eight blanks before the final '*'");
static_assert(std::string_view("* : ").size() + kWebsiteLabel.size() + kWebsite.size() <
              kBannerWidth);
static_assert(std::string_view("* : ").size() + kVideoLabel.size() + kVideoChannel.size() <
              kBannerWidth);

std::array<std::string, kBannerLineCount> BannerLines();

}  // namespace cpcdigi::base
