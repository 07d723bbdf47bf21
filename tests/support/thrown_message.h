// The message that a failing call throws, for tests that compare it with the
// expected text.
#pragma once

#include <string>
#include <utility>

namespace velk::testing {

// What to compare with when call threw nothing: no message the code raises
// reads like this, so the comparison fails and shows that nothing came.
inline const std::string kNothingThrown = "(nothing thrown)";

// The Message() of the Error that call throws, or kNothingThrown when call
// returns. Any other exception passes through and fails the test.
template <class Error, class Call>
std::string ThrownMessage(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const Error& error) {
    return error.Message();
  }
  return kNothingThrown;
}

}  // namespace velk::testing
