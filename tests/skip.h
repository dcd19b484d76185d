// A test that cannot run here (a font, a tool, a device missing): on a developer's machine it is
// skipped; under CI (CI=true), which installs everything the tests need, it fails, so that a test
// that could not run is never taken for one that passed. Use instead of GTEST_SKIP():
//
//   if (!available) VANTOR_TEST_SKIP() << "Liberation Mono is not installed (fonts-liberation)";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace vantor::test {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

inline testing::TestPartResult::Type SkipResult() {
  return UnderCi() ? testing::TestPartResult::kFatalFailure : testing::TestPartResult::kSkip;
}

inline const char* SkipHeading() {
  return UnderCi() ? "Cannot run under CI (CI=true), where it must:" : "";
}

}  // namespace vantor::test

// As GTEST_SKIP(), a statement that returns from the test and takes the reason with <<.
#define VANTOR_TEST_SKIP()                                                                   \
  return ::testing::internal::AssertHelper(::vantor::test::SkipResult(), __FILE__, __LINE__, \
                                           ::vantor::test::SkipHeading()) = ::testing::Message()
