#pragma once

// The command line's run: the checks from the sound files' sizes, then the
// sounds read, the disk made, and the image written whole.

#include <ostream>
#include <span>
#include <string>

namespace cpcdigi::app {

// The whole tool: `args` as main receives them. Refusals go to `out`, I/O
// failures to `err`. Returns the exit status.
int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace cpcdigi::app
