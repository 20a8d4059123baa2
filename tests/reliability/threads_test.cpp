// Many threads checking their own sources (and bodies' texts) against one
// shared rule set at the same time. Built under ThreadSanitizer by its own
// stage; everywhere it also checks that every thread gets its own verdict and
// its own lines.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/ruleset.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_sink.h"
#include "zul5/apirequest.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using Lines = std::vector<std::string>;

// Malformed text fails the running test through EXPECT_TRUE, with the parser's message, but does
// not stop it: the caller still gets back whatever `value` holds. The tests call this on the main
// thread, outside the threads' loops.
Json::Value json(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

// A caller's own source, one per thread, that asks nothing shared.
class OwnSource : public Argument {
 public:
  // Takes a copy of the parameters, not a reference, because get() may write to it.
  explicit OwnSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  // The non-const operator[] inserts a null member when the key is absent. That write lands in
  // this object's own copy; through a reference to the shared parameters it would be a data race
  // between threads.
  Json::Value get(std::string key) override { return params_[key]; }

 private:
  Json::Value params_;
};

// One input with the answer it must give. The lines are compared whole and in order: for {"a": 1,
// "b": 2} the key's line comes first and the has_one line second, since a failing key does not
// keep the group from being judged.
struct Case {
  const char* params;
  bool result;
  Lines lines;
};

// Members are judged in byte order: a, b, c, ... so each case fails at the key
// named in its line, and the group fails or not on its own.
const Case kCases[] = {
    {R"({"a": 1, "b": "x", "c": [1, 2], "d": ["s"], "e": "true",
         "f": [4294967295], "g": [{}], "h": "123", "email": "e"})",
     true,
     {}},
    {R"({"b": "x", "phone": "p"})", false, {"key[a] is necessary."}},
    {R"({"a": "1", "email": "e"})",
     false,
     {"key [a] t:4 is not match it's type 1"}},
    {R"({"a": 1, "b": 2})",
     false,
     {"key [b] t:1 is not match it's type 4",
      "Need one of [email, phone, ] is necessary"}},
    {R"({"a": 1, "b": "x", "c": [1, "2"], "phone": 1})",
     false,
     {"c[1] is not int."}},
    {R"({"a": 1, "b": "x", "d": "s", "email": 1})", false, {"d is string."}},
    {R"({"a": 1, "b": "x", "f": [-1], "email": 1})",
     false,
     {"f[0] is not uint."}},
    {R"({"a": 1, "b": "x", "h": "", "email": 1})",
     false,
     {"key [h] is empty string."}},
    {R"({"a": 1, "b": "x"})",
     false,
     {"Need one of [email, phone, ] is necessary"}},
};

TEST(Threads, SharedRuleSetOwnSourcesRightVerdictAndLines) {
  // Parsed once, then handed to all threads as a const reference with no lock around it, so
  // check() may only read it.
  const Json::Value ruleSet = json(R"({
      "field": {"a": {"type": 1, "necessary": true}, "b": {"type": 4},
                "c": {"type": 10}, "d": {"type": 8}, "e": {"type": 5},
                "f": {"type": 11}, "g": {"type": 13}, "h": {"type": 15}},
      "has_one": [["email", "phone"]]})");
  // Filled before the first thread starts and not resized afterwards, so the references the
  // threads take into it stay valid.
  std::vector<Json::Value> params;
  for (const Case& c : kCases) {
    params.push_back(json(c.params));
  }

  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // A starting gate: no thread begins its rounds until all have arrived, so the early ones
      // cannot finish before the late ones exist and the checks really overlap.
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the cases and the four ways in its own order.
        const std::size_t index =
            static_cast<std::size_t>(t + round) % params.size();
        const Json::Value& mine = params[index];
        bool result = false;
        // The case changes every round and the way every third, so with nine cases and four ways a
        // thread meets all 36 pairs within 36 rounds. Thread 1 in round 7 takes case (1 + 7) % 9 =
        // 8 by way (1 + 7 / 3) % 4 = 3, its own source.
        switch ((t + round / 3) % 4) {
          case 0: {
            JSONArg source(mine);
            result = ParameterChecker::check(source, ruleSet);
            break;
          }
          case 1: {
            KEST::APIRequest request(mine);
            result = ParameterChecker::check(&request, ruleSet);
            break;
          }
          case 2:
            result = ParameterChecker::check(mine, ruleSet);
            break;
          default: {
            OwnSource source(mine);
            result = ParameterChecker::check(source, ruleSet);
            break;
          }
        }
        // Must run on the thread that called check(), and in every round: the sink keeps lines per
        // thread, and lines left untaken would be counted against the next round.
        const Lines lines = log_sink::take();
        if (result != kCases[index].result || lines != kCases[index].lines) {
          wrong.fetch_add(1);
          ADD_FAILURE() << "thread " << t << " round " << round << " case "
                        << index << ": got " << result << " with "
                        << lines.size() << " lines";
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(log_sink::malformed(), 0U);
  // Parses the same text afresh and compares by value, so a member inserted or altered by any of
  // the checks shows up here.
  EXPECT_EQ(ruleSet, json(R"({
      "field": {"a": {"type": 1, "necessary": true}, "b": {"type": 4},
                "c": {"type": 10}, "d": {"type": 8}, "e": {"type": 5},
                "f": {"type": 11}, "g": {"type": 13}, "h": {"type": 15}},
      "has_one": [["email", "phone"]]})"))
      << "the shared rule set changed";
}

// One prepared rule set shared by 8 threads, each checking through every
// overload, with and without a report, and copying the rule set as it goes:
// copies share the prepared form and its count is changed from all threads.
TEST(Threads, SharedPreparedRuleSet) {
  const RuleSet shared = RuleSet::parse(R"({
      "field": {"a": {"type": 1, "necessary": true}, "b": {"type": 4},
                "c": {"type": 10}, "d": {"type": 8}, "e": {"type": 5},
                "f": {"type": 11}, "g": {"type": 13}, "h": {"type": 15}},
      "has_one": [["email", "phone"]]})");
  // Stops the test before any thread starts, since a rule set with an error would make every
  // verdict below meaningless.
  ASSERT_TRUE(shared.ok());
  std::vector<Json::Value> params;
  // Kept index for index with `params` and kCases, so one `index` picks the value, its text and
  // the expected answer.
  std::vector<std::string> texts;  // the same, as a body's text
  for (const Case& c : kCases) {
    params.push_back(json(c.params));
    texts.emplace_back(c.params);
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t index =
            static_cast<std::size_t>(t + round) % params.size();
        const Json::Value& mine = params[index];
        const RuleSet rules = shared;  // a copy per round, shared underneath
        // The report, like the options, belongs to one round of one thread; only the rule set's
        // prepared form is shared.
        CheckReport report;
        const CheckOptions options;
        bool result = false;
        // Ways 0 to 2 pass no report, 3 to 5 repeat them with one, and 6 and 7 start from the
        // body's text. All eight must give the same verdict and log the same lines. Nine cases by
        // eight ways are covered in 72 rounds.
        switch ((t + round / 3) % 8) {
          case 0: {
            JSONArg source(mine);
            result = ParameterChecker::check(source, rules);
            break;
          }
          case 1: {
            KEST::APIRequest request(mine);
            result = ParameterChecker::check(&request, rules);
            break;
          }
          case 2:
            result = ParameterChecker::check(mine, rules);
            break;
          case 3: {
            OwnSource source(mine);
            result = ParameterChecker::check(source, rules, report, options);
            break;
          }
          case 4: {
            KEST::APIRequest request(mine);
            result = ParameterChecker::check(&request, rules, report, options);
            break;
          }
          case 5:
            result = ParameterChecker::check(mine, rules, report, options);
            break;
          case 6:
            result = checkBody(texts[index], rules);
            break;
          default: {
            Json::Value accepted;
            result = checkBody(texts[index], rules, report, accepted, options);
            break;
          }
        }
        const Lines lines = log_sink::take();
        if (result != kCases[index].result || lines != kCases[index].lines) {
          wrong.fetch_add(1);
          ADD_FAILURE() << "thread " << t << " round " << round << " case "
                        << index << ": got " << result << " with "
                        << lines.size() << " lines";
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(log_sink::malformed(), 0U);
}

// isValid on one shared key rule, from every thread at once.
TEST(Threads, SharedKeyRuleThroughIsValid) {
  const Json::Value keyRule = json(R"({"type": 9, "necessary": true})");
  const Json::Value good = json(R"({"k": ["a", "b"]})");
  const Json::Value bad = json(R"({"k": ["a", 2]})");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        // Neighbouring threads take opposite inputs in the same round, so a verdict or line
        // crossing between threads would not match what is expected.
        const bool passing = (t + round) % 2 == 0;
        JSONArg source(passing ? good : bad);
        const bool result = ParameterChecker::isValid(source, "k", keyRule);
        const Lines lines = log_sink::take();
        // The bad array fails at its second element, the number 2, hence index 1 in the line.
        if (result != passing ||
            lines != (passing ? Lines{} : Lines{"k[1] is not string."})) {
          // Mismatches are only counted here; the comparison after the joins reports them.
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
