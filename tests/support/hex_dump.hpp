#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace cpcdigi::test {

// Succeeds when the byte strings are equal; otherwise describes the first
// difference with a hex dump of both around it.
::testing::AssertionResult SameBytes(std::span<const std::uint8_t> expected,
                                     std::span<const std::uint8_t> actual);

}  // namespace cpcdigi::test
