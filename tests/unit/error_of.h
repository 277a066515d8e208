// The message of the exception an action throws, for tests of readers that reject bad input.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace test_support {

// Fails the test when `action` throws nothing.
template <typename Action>
std::string error_of(Action action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no error";
  return {};
}

}  // namespace test_support
