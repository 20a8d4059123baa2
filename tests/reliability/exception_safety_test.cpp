// An exception from a caller's source, or from JsonCpp on a malformed rule
// set, must reach the caller of check() or isValid() whatever call raised it;
// the sanitizer and valgrind runs of this binary show that nothing it held on
// the way out leaked.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "log_sink.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

Json::Value json(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors))
      << text << "\n"
      << errors;
  return value;
}

struct SourceFault {
  int call;
};

// A JSON-backed source that raises SourceFault from its k-th call, counting
// has() and get() together; k = 0 never throws.
class FaultySource : public Argument {
 public:
  FaultySource(const Json::Value& params, int failAt)
      : params_(params), failAt_(failAt) {}

  bool has(std::string key) override {
    tick("has");
    return params_.isMember(key);
  }
  Json::Value get(std::string key) override {
    tick("get");
    return params_.get(key, Json::Value());
  }

  int calls() const { return calls_; }
  const std::string& failedIn() const { return failedIn_; }

 private:
  void tick(const char* what) {
    if (++calls_ == failAt_) {
      failedIn_ = what;
      throw SourceFault{calls_};
    }
  }

  Json::Value params_;
  int failAt_;
  int calls_ = 0;
  std::string failedIn_;
};

struct Case {
  const char* name;
  const char* ruleSet;
  const char* params;
};

// Every type code, on values that pass and on values that fail, so that the
// throw lands in every test and report each code makes, and in the has_one
// walk after it.
const Case kCases[] = {
    {"every code passing",
     R"({"field": {"a": {"type": 1}, "b": {"type": 2}, "c": {"type": 3},
                   "d": {"type": 4}, "e": {"type": 5}, "f": {"type": 6},
                   "g": {"type": 7}, "h": {"type": 8}, "i": {"type": 9},
                   "j": {"type": 10}, "k": {"type": 11}, "l": {"type": 12},
                   "m": {"type": 13}, "o": {"type": 15},
                   "p": {"type": 4, "necessary": false}},
         "has_one": [["x", "y", "a"], ["b"]]})",
     R"({"a": -1, "b": 1, "c": 0.5, "d": "s", "e": "false", "f": [1],
         "g": {"z": 1}, "h": ["s", "t"], "i": ["s"], "j": [1, 2],
         "k": [0, 4294967295], "l": [{}, {}], "m": [{}], "o": "42"})"},
    {"code 1 mismatch", R"({"field": {"a": {"type": 1}}})", R"({"a": "1"})"},
    {"code 2 mismatch", R"({"field": {"a": {"type": 2}}})", R"({"a": -1})"},
    {"code 3 mismatch", R"({"field": {"a": {"type": 3}}})", R"({"a": "x"})"},
    {"code 4 mismatch", R"({"field": {"a": {"type": 4}}})", R"({"a": null})"},
    {"code 5 text", R"({"field": {"a": {"type": 5}}})", R"({"a": "true"})"},
    {"code 5 mismatch", R"({"field": {"a": {"type": 5}}})", R"({"a": "no"})"},
    {"code 6 mismatch", R"({"field": {"a": {"type": 6}}})", R"({"a": {}})"},
    {"code 7 mismatch", R"({"field": {"a": {"type": 7}}})", R"({"a": []})"},
    {"code 8 single", R"({"field": {"a": {"type": 8}}})", R"({"a": "s"})"},
    {"code 8 element", R"({"field": {"a": {"type": 8}}})",
     R"({"a": ["s", 1]})"},
    {"code 9 neither", R"({"field": {"a": {"type": 9}}})", R"({"a": 1})"},
    {"code 10 element", R"({"field": {"a": {"type": 10}}})",
     R"({"a": [1, 0.5]})"},
    {"code 10 neither", R"({"field": {"a": {"type": 10}}})", R"({"a": "1"})"},
    {"code 11 element", R"({"field": {"a": {"type": 11}}})",
     R"({"a": [1, 4294967296]})"},
    {"code 11 neither", R"({"field": {"a": {"type": 11}}})", R"({"a": -1})"},
    {"code 12 element", R"({"field": {"a": {"type": 12}}})",
     R"({"a": [{}, 1]})"},
    {"code 13 single", R"({"field": {"a": {"type": 13}}})", R"({"a": {}})"},
    {"code 15 non-digit", R"({"field": {"a": {"type": 15}}})",
     R"({"a": "1x"})"},
    {"code 15 empty", R"({"field": {"a": {"type": 15}}})", R"({"a": ""})"},
    {"missing necessary, unsatisfied groups",
     R"({"field": {"a": {"type": 1, "necessary": true}},
         "has_one": [["x", "y"], [], ["z"]]})",
     R"({"z": 1})"},
};

TEST(ExceptionSafety, SourceFaultFromEveryCallReachesTheCaller) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Json::Value ruleSet = json(c.ruleSet);
    const Json::Value params = json(c.params);

    FaultySource counting(params, 0);
    const bool verdict = ParameterChecker::check(counting, ruleSet);
    const std::vector<std::string> expectedLines = log_sink::take();
    ASSERT_GT(counting.calls(), 0);

    bool sawHas = false;
    bool sawGet = false;
    for (int k = 1; k <= counting.calls(); ++k) {
      SCOPED_TRACE("throwing from call " + std::to_string(k));
      FaultySource faulty(params, k);
      try {
        ParameterChecker::check(faulty, ruleSet);
        ADD_FAILURE() << "check returned although the source threw";
      } catch (const SourceFault& fault) {
        EXPECT_EQ(fault.call, k);
      }
      // No call after the throw, and no line the full run would not write.
      EXPECT_EQ(faulty.calls(), k);
      const std::vector<std::string> lines = log_sink::take();
      EXPECT_LE(lines.size(), expectedLines.size());
      EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expectedLines.begin()))
          << "lines before the throw differ from the full run's";
      sawHas = sawHas || faulty.failedIn() == "has";
      sawGet = sawGet || faulty.failedIn() == "get";
    }
    EXPECT_TRUE(sawHas);
    if (params.isMember("a")) {
      EXPECT_TRUE(sawGet);
    }
    // The full run's answer is unchanged by the faulty runs before it.
    FaultySource again(params, 0);
    EXPECT_EQ(ParameterChecker::check(again, ruleSet), verdict);
    EXPECT_EQ(log_sink::take(), expectedLines);
  }
  EXPECT_EQ(log_sink::malformed(), 0U);
}

TEST(ExceptionSafety, SourceFaultFromEveryCallOfIsValidReachesTheCaller) {
  const Json::Value params =
      json(R"({"a": [1, 2, "x"], "b": "12", "c": "false"})");
  for (const char* text : {R"({"type": 10})", R"({"type": 15})",
                           R"({"type": 5})", R"({"type": 1})"}) {
    SCOPED_TRACE(text);
    const Json::Value keyRule = json(text);
    for (const char* key : {"a", "b", "c"}) {
      FaultySource counting(params, 0);
      ParameterChecker::isValid(counting, key, keyRule);
      log_sink::take();
      for (int k = 1; k <= counting.calls(); ++k) {
        FaultySource faulty(params, k);
        EXPECT_THROW(ParameterChecker::isValid(faulty, key, keyRule),
                     SourceFault)
            << key << " call " << k;
        log_sink::take();
      }
    }
  }
}

// Rule sets outside the format make JsonCpp refuse a conversion; its exception
// passes through every overload, and nothing is logged for the key it hit.
TEST(ExceptionSafety, JsonCppExceptionsOnMalformedRuleSetsReachTheCaller) {
  const Json::Value params = json(R"({"a": "1", "b": 2})");
  const char* const ruleSets[] = {
      R"({"field": {"a": {"type": "4"}}})",
      R"({"field": {"a": {"type": 4294967296}}})",
      R"({"field": {"a": {"type": 1e12}}})",
      R"({"field": {"z": {"type": 4, "necessary": "yes"}}})",
      R"({"field": {"z": {"necessary": [true]}}})",
      R"({"field": {"z": []}})",
      R"({"has_one": [[{"name": "a"}]]})",
      R"({"has_one": [["x", [1]]]})",
  };
  for (const char* text : ruleSets) {
    SCOPED_TRACE(text);
    const Json::Value ruleSet = json(text);
    JSONArg jsonArg(params);
    EXPECT_THROW(ParameterChecker::check(jsonArg, ruleSet), Json::Exception);
    EXPECT_THROW(ParameterChecker::check(params, ruleSet), Json::Exception);
    KEST::APIRequest request(params);
    EXPECT_THROW(ParameterChecker::check(&request, ruleSet), Json::Exception);
    FaultySource own(params, 0);
    EXPECT_THROW(ParameterChecker::check(own, ruleSet), Json::Exception);
    EXPECT_EQ(log_sink::take(), std::vector<std::string>{});
  }
}

}  // namespace
