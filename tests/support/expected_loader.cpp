#include "support/expected_loader.hpp"

namespace cpcdigi::test {
namespace {

constexpr std::size_t kFramedWidth = 57;  // a framed REM line before its closing '*'
constexpr char kEndOfFile = 0x1A;

std::string Framed(std::string text) {
    text.resize(kFramedWidth, ' ');
    return text + "*";
}

}  // namespace

std::string Lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const auto line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Lines 10 to 50: the banner.
std::string ExpectedBanner() {
    return Lines({
        "10 rem ***************************************************",
        Framed("20 rem * cpcdigi digital sound to CPC disk v" CPCDIGI_VERSION),
        Framed("30 rem * Website: https://cpcdigi.example.org"),
        Framed("40 rem * Videos: https://video.example.org/@cpcdigi"),
        "50 rem ***************************************************",
    });
}

std::string ExpectedLoaderPrologue() {
    return ExpectedBanner() +
           Lines({
               "60 memory &3FFF: mode 2",
               "70 Ptr%=&4000",
               "80 while(1)",
               "90 read a$",
               "100 if a$=\"End\" then goto 140",
               "110 poke Ptr%,val(\"&\"+a$)",
               "120 Ptr%=Ptr%+1",
               "130 wend",
               "140 rem",
               "500 end",
               "1000 rem ****************************************************",
               "1010 rem * This is the machine code that does all the magic *",
               "1020 rem ****************************************************",
               "1030 data DD,4E,00,DD,46,01,DD,6E,02,DD,66,03,F3,C5,7E,CB,3F,CB,3F,CB",
               "1040 data 3F,CB,3F,01,09,F4,ED,49,01,C0,F6,ED,49,0E,00,ED,49,06,F4,ED",
               "1050 data 79,01,80,F6,ED,49,0E,00,ED,49,1E,34,1D,20,FD,7E,E6,0F,01,09",
               "1060 data F4,ED,49,01,C0,F6,ED,49,0E,00,ED,49,06,F4,ED,79,01,80,F6,ED",
               "1070 data 49,0E,00,ED,49,1E,2E,1D,20,FD,23,C1,0B,78,B1,00,00,00,20,A9",
               "1080 data FB,C9,End",
           });
}

std::string ExpectedLoaderText(std::initializer_list<std::string_view> lines) {
    return ExpectedLoaderPrologue() + Lines(lines) + kEndOfFile;
}

std::string ExpectedHifiLoaderText(std::initializer_list<std::string_view> lines,
                                   std::string_view namePrefix) {
    const std::string loadPlayer = "80 load \"" + std::string(namePrefix) + "HIFI.BIN\",&3F00";
    return ExpectedBanner() +
           Lines({
               "60 memory &3EFF: mode 2",
               "70 print \"Hi-fi sounds: three channels, 8000 samples a second.\"",
               loadPlayer,
               "140 rem",
               "500 end",
           }) +
           Lines(lines) + kEndOfFile;
}

std::string ExpectedLongHifiLoaderText(std::initializer_list<std::string_view> lines) {
    return ExpectedBanner() +
           Lines({
               "60 memory &3AFF: mode 2",
               "70 out &7F00,&C0:poke &4000,&AA:out &7F00,&C4:poke &4000,&55:out &7F00,&C0",
               "80 if peek(&4000)=&AA then print \"Long hi-fi sounds for 128 KB: three channels, "
               "8000 samples a second.\" else print \"These sounds need a CPC with 128 KB of "
               "memory.\": end",
               "90 load \"HIFI128.BIN\",&3B00",
               "140 rem",
               "500 end",
           }) +
           Lines(lines) + kEndOfFile;
}

}  // namespace cpcdigi::test
