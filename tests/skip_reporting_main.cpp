// main() of the suites CTest runs as one process (one add_test for many tests): a suite whose
// tests skipped exits with kSkippedExitCode, which their SKIP_RETURN_CODE makes CTest count as
// skipped, so that a suite that could not run never reads as passed. A failure still fails.

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kSkippedExitCode = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (failed != 0) return failed;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.skipped_test_count() > 0 || unit.test_to_run_count() == 0) {
    std::printf("%d of %d tests skipped: the suite counts as skipped\n", unit.skipped_test_count(),
                unit.test_to_run_count());
    return kSkippedExitCode;
  }
  return 0;
}
