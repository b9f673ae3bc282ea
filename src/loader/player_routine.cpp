#include "loader/player_routine.hpp"

#include <string_view>

#include "base/text.hpp"

namespace cpcdigi::loader {
namespace {

inline constexpr int kFirstDataLine = 1030;
inline constexpr int kDataLineStep = 10;
inline constexpr std::size_t kBytesPerDataLine = 20;
inline constexpr std::string_view kEndWord = "End";

}  // namespace

std::string PlayerDataLines() {
    std::string text;
    int lineNumber = kFirstDataLine;
    for (std::size_t first = 0; first < kPlayerRoutine.size(); first += kBytesPerDataLine) {
        text += std::to_string(lineNumber) + " data ";
        const std::size_t last = std::min(first + kBytesPerDataLine, kPlayerRoutine.size());
        for (std::size_t i = first; i < last; ++i) {
            if (i != first) {
                text += ',';
            }
            base::AppendHex(text, kPlayerRoutine[i], 2);
        }
        if (last == kPlayerRoutine.size()) {
            text += ',';
            text += kEndWord;
        }
        text += "\r\n";
        lineNumber += kDataLineStep;
    }
    return text;
}

}  // namespace cpcdigi::loader
