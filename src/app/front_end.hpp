#pragma once

// What the front ends share: their exit statuses and how they report.

#include <ostream>
#include <string>
#include <string_view>

#include "core/refusal.hpp"

namespace cpcdigi::app {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file could not be read or written
inline constexpr int kExitRefused = 2;  // the input was refused (usage too)

// One line on `err` for a file that could not be read or written:
// "TOOL: cannot ACTION 'NAME': REASON".
inline void PrintFailure(std::ostream& err, std::string_view tool, std::string_view action,
                         std::string_view name, std::string_view reason) {
    err << tool << ": cannot " << action << " '" << name << "': " << reason << std::endl;
}

// The refusal's text on `out`, flushed.
inline void PrintRefusal(std::ostream& out, const core::Refusal& refusal) {
    out << core::RefusalText(refusal) << std::flush;
}

}  // namespace cpcdigi::app
