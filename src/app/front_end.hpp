#pragma once

// What the front ends share: their exit statuses and how they report.

#include <ostream>
#include <string>
#include <string_view>

#include "base/result.hpp"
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
inline void PrintRefusal(std::ostream& out, const base::Problem& refusal) {
    out << core::RefusalText(refusal) << std::flush;
}

// A problem as the front end shows it: a refusal on `out`, a file that could
// not be read or written as one line on `err`. Returns the exit status.
inline int Report(std::ostream& out, std::ostream& err, std::string_view tool,
                  const base::Problem& problem) {
    if (core::IsRefusal(problem)) {
        PrintRefusal(out, problem);
        return kExitRefused;
    }
    const std::string_view action =
        problem.Kind == base::ProblemKind::kCannotWrite ? "write" : "read";
    PrintFailure(err, tool, action, problem.File, problem.Reason);
    return kExitFailure;
}

}  // namespace cpcdigi::app
