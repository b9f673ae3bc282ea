#pragma once

#include <stdexcept>

namespace cpcdigi::disk {

// Thrown by the parts of the image reader at the first fault they find, and
// caught once where the image is read, which turns it into a base::Problem:
// its text names the fault.
struct ImageFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cpcdigi::disk
