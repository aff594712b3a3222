// The tallest image a header can claim: 2147483647 rows of width 0. The row counter must not
// wrap, so the run ends after the last row with its counter on the console. Runs for 40 to 50
// seconds natively (most of an hour under the sanitizers), so it carries the CTest label
// "long".
#include <gtest/gtest.h>

#include "tests/bitmap_builder.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

TEST(TallImage, LargestHeightEndsAfterItsLastRow) {
  TempDir dir;
  write_file(dir.file("in.bmp"), empty_rows_header(2147483647));
  RunOptions options;
  options.operands = {dir.file("in.bmp"), "/dev/null"};
  options.keep_tail = 200;
  const RunResult run = run_palgrid(options);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 0);
  const std::string end = progress(2147483646) + progress(2147483647) + "\r";
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
}

}  // namespace
