#include <gtest/gtest.h>

#include "parameterchecker.h"
#include "support.h"

namespace {
using testing_support::json;
using testing_support::LogCapture;
using testing_support::RecordingSource;

TEST(RuleSet, EmptyOrNullRuleSetAcceptsWithoutAskingTheSource) {
  for (const char* rules : {"{}", "null"}) {
    SCOPED_TRACE(rules);
    LogCapture log;
    RecordingSource source(json(R"({"a": 1})"));
    EXPECT_TRUE(ParameterChecker::check(source, json(rules)));
    EXPECT_TRUE(source.calls().empty());
  }
}
}  // namespace
