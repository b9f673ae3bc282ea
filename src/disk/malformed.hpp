#pragma once

#include <stdexcept>

namespace cpcdigi::disk {

// Thrown by the parts of the image reader at the first fault they find, and
// caught once where the image is read: its text names the fault.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cpcdigi::disk
