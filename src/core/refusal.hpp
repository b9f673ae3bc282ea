#pragma once

// The one place that words every refusal. Every front end shows these texts
// as they are.

#include <string>

#include "base/result.hpp"

namespace cpcdigi::core {

// True for the problems that refuse the input (printed on standard output),
// false for a file that could not be read or written, or a malformed image.
bool IsRefusal(const base::Problem& problem);

// The refusal's lines, each ended with '\n'; empty for a problem that is no refusal.
std::string RefusalText(const base::Problem& problem);

}  // namespace cpcdigi::core
