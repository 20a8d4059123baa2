// Inputs far larger than any test elsewhere: an array of a million strings, a
// rule set of ten thousand keys, a key of a megabyte, and values nested deeper
// than any stack would take a recursion over. Each must get the right verdict
// and line, with memory growing by no more than a small multiple of the input.

#include <gtest/gtest.h>
#include <json/json.h>
#include <malloc.h>
#include <parameterchecker.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "log_sink.h"
#include "zul5/apirequest.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BIG_INPUTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BIG_INPUTS_SANITIZED 1
#endif
#endif

namespace {

using Lines = std::vector<std::string>;

// A field of /proc/self/status, in KiB.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    if (name == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

// Runs `work` and returns by how much the peak resident set rose above the
// resident set at the start, in KiB. Writing 5 to clear_refs resets the peak,
// so earlier tests' peaks do not hide this one's.
long peakGrowthKiB(const std::function<void()>& work) {
  malloc_trim(0);  // what earlier runs freed must not serve this one unseen
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5\n";
  }
  const long before = statusKiB("VmRSS:");
  work();
  return statusKiB("VmHWM:") - before;
}

// Allocator quarantine, shadow memory and valgrind's own heap make resident
// size say nothing about the checker there.
bool memoryMeasurable() {
#if defined(BIG_INPUTS_SANITIZED)
  return false;
#else
  return std::getenv("PARAMETERCHECKER_NO_RSS_BOUND") == nullptr &&
         statusKiB("VmHWM:") > 0;
#endif
}

// Growth allowed for a check over an input that takes `inputKiB`, of which the
// caller's way of passing it makes `copies` whole copies (a source's own, a
// fetched value), with a quarter more and 8 MiB of room for the allocator: an
// extra copy of the input anywhere shows.
void expectBounded(long growthKiB, long inputKiB, int copies,
                   const char* what) {
  if (!memoryMeasurable()) {
    return;
  }
  EXPECT_LE(growthKiB, copies * inputKiB + inputKiB / 4 + 8 * 1024)
      << what << ": grew " << growthKiB << " KiB over an input of " << inputKiB
      << " KiB";
}

// The four ways a caller hands parameters in, each checked the same.
struct Verdict {
  bool result;
  Lines lines;
};

Verdict viaJSONArg(const Json::Value& params, const Json::Value& ruleSet) {
  JSONArg source(params);
  const bool result = ParameterChecker::check(source, ruleSet);
  return {result, log_sink::take()};
}
Verdict viaRequest(const Json::Value& params, const Json::Value& ruleSet) {
  KEST::APIRequest request(params);
  const bool result = ParameterChecker::check(&request, ruleSet);
  return {result, log_sink::take()};
}

// A source of the caller's own, so that the checker fetches every value.
class OwnSource : public Argument {
 public:
  explicit OwnSource(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override { return params_.isMember(key); }
  Json::Value get(std::string key) override { return params_[key]; }

 private:
  const Json::Value& params_;
};
Verdict viaOwnSource(const Json::Value& params, const Json::Value& ruleSet) {
  OwnSource source(params);
  const bool result = ParameterChecker::check(source, ruleSet);
  return {result, log_sink::take()};
}

Json::Value keyRule(int type, bool necessary = false) {
  Json::Value rule(Json::objectValue);
  rule["type"] = type;
  if (necessary) {
    rule["necessary"] = true;
  }
  return rule;
}

TEST(BigInputs, MillionStringArray) {
  constexpr Json::ArrayIndex kCount = 1000000;
  Json::Value params(Json::objectValue);
  const long baseKiB = statusKiB("VmRSS:");
  Json::Value& list = params["list"];
  list.resize(kCount);
  for (Json::ArrayIndex i = 0; i < kCount; ++i) {
    list[i] = "s";
  }
  const long inputKiB = statusKiB("VmRSS:") - baseKiB;

  struct Row {
    int type;
    Json::Value last;  // the array's last element
    bool result;
    Lines lines;
  };
  const Row rows[] = {
      {8, "s", true, {}},
      {9, Json::Value(Json::nullValue), false, {"list[999999] is not string."}},
      {12, "s", false, {"list[0] is not object."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.type));
    params["list"][kCount - 1] = row.last;
    Json::Value ruleSet;
    ruleSet["field"]["list"] = keyRule(row.type, true);
    // A JSONArg holds one copy and reads it in place; a request holds one
    // and every fetch copies the value once more, one at a time.
    const std::pair<Verdict (*)(const Json::Value&, const Json::Value&), int>
        ways[] = {{viaJSONArg, 1}, {viaRequest, 2}};
    for (const auto& way : ways) {
      const auto check = way.first;
      const int copies = way.second;
      Verdict verdict;
      const long growth =
          peakGrowthKiB([&] { verdict = check(params, ruleSet); });
      EXPECT_EQ(verdict.result, row.result);
      EXPECT_EQ(verdict.lines, row.lines);
      expectBounded(growth, inputKiB, copies, "million strings");
    }
    // By value, moved in: no copy at all beyond the caller's.
    Json::Value moved = params;
    bool result = false;
    const long growth = peakGrowthKiB(
        [&] { result = ParameterChecker::check(std::move(moved), ruleSet); });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(log_sink::take(), row.lines);
    expectBounded(growth, inputKiB, 0, "million strings moved in");
  }
}

TEST(BigInputs, TenThousandKeyRules) {
  constexpr int kKeys = 10000;
  Json::Value ruleSet;
  Json::Value params(Json::objectValue);
  Json::Value group(Json::arrayValue);
  std::string allNames;
  for (int i = 0; i < kKeys; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%05d", i);
    ruleSet["field"][key] = keyRule(i % 2 == 0 ? 4 : 15, true);
    params[key] = std::to_string(i);
    group.append(std::string("g") + key);
    allNames += std::string("g") + key + ", ";
  }
  ruleSet["has_one"].append(group);
  params["gk09999"] = 1;  // the group's last name

  for (auto check : {viaJSONArg, viaRequest, viaOwnSource}) {
    const Verdict pass = check(params, ruleSet);
    EXPECT_TRUE(pass.result);
    EXPECT_EQ(pass.lines, Lines{});
  }

  // The last key in member order missing, and no name of the group present:
  // one line for the key, one listing all ten thousand names.
  params.removeMember("k09999");
  params.removeMember("gk09999");
  const Lines expected = {"key[k09999] is necessary.",
                          "Need one of [" + allNames + "] is necessary"};
  for (auto check : {viaJSONArg, viaRequest, viaOwnSource}) {
    const Verdict fail = check(params, ruleSet);
    EXPECT_FALSE(fail.result);
    EXPECT_EQ(fail.lines, expected);
  }
}

TEST(BigInputs, MegabyteKey) {
  const std::string key(1 << 20, 'k');
  Json::Value ruleSet;
  ruleSet["field"][key] = keyRule(15, true);

  Json::Value params(Json::objectValue);
  params[key] = std::string(1 << 20, '7');  // a megabyte of digits, too
  for (auto check : {viaJSONArg, viaRequest, viaOwnSource}) {
    const Verdict pass = check(params, ruleSet);
    EXPECT_TRUE(pass.result);
    EXPECT_EQ(pass.lines, Lines{});
  }

  params[key] = std::string(1 << 20, '7') + "x";
  const Lines nonDigit = {"key [" + key +
                          "] is string but contain non-digit character"};
  for (auto check : {viaJSONArg, viaRequest, viaOwnSource}) {
    const Verdict fail = check(params, ruleSet);
    EXPECT_FALSE(fail.result);
    EXPECT_EQ(fail.lines, nonDigit);
  }

  // Absent, the whole key is printed; one with a zero byte prints up to it.
  std::string zeroed = key;
  zeroed[512 * 1024] = '\0';
  Json::Value zeroRules;
  zeroRules["field"][zeroed] = keyRule(4, true);
  const Json::Value empty(Json::objectValue);
  EXPECT_EQ(viaJSONArg(empty, ruleSet).lines,
            Lines{"key[" + key + "] is necessary."});
  EXPECT_EQ(viaOwnSource(empty, zeroRules).lines,
            Lines{"key[" + key.substr(0, 512 * 1024) + "] is necessary."});
}

// Runs `work` on a thread of its own with a stack of `bytes`.
void onStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body,
                           const_cast<std::function<void()>*>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// JsonCpp builds, copies and frees nested values recursively, so those steps
// get a large stack; the checks run on a small one, which any recursion over
// the nesting would overrun.
TEST(BigInputs, DeepNestingIsNotRecursedInto) {
  constexpr int kDepth = 100000;
  onStack(std::size_t{1} << 30, [&] {
    Json::Value params(Json::objectValue);
    Json::Value* inner = &params["deep"];
    for (int i = 0; i < kDepth; ++i) {
      inner = &inner->append(Json::Value(Json::arrayValue));
    }
    (*inner) = Json::Value(Json::objectValue);
    params["wrapped"].append(params["deep"][0u]);  // [[...]] under an array

    struct Row {
      const char* key;
      int type;
      bool result;
      Lines lines;
    };
    const Row rows[] = {
        {"deep", 6, true, {}},
        {"deep", 8, false, {"deep[0] is not string."}},
        {"deep", 10, false, {"deep[0] is not int."}},
        {"deep", 11, false, {"deep[0] is not uint."}},
        {"deep", 12, false, {"deep[0] is not object."}},
        {"deep", 13, false, {"deep[0] is not object."}},
        {"wrapped", 9, false, {"wrapped[0] is not string."}},
        {"deep", 7, false, {"key [deep] t:6 is not match it's type 7"}},
    };
    JSONArg jsonArg(params);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.key) + " code " + std::to_string(row.type));
      Json::Value ruleSet;
      ruleSet["field"][row.key] = keyRule(row.type, true);
      bool result = !row.result;
      Lines lines;
      onStack(256 * 1024, [&] {
        result = ParameterChecker::check(jsonArg, ruleSet);
        lines = log_sink::take();
      });
      EXPECT_EQ(result, row.result);
      EXPECT_EQ(lines, row.lines);
    }
  });
}

}  // namespace
