// The JSON path reads members in place and walks the parameters alongside the
// rules; a source of any other type is asked through has/get. Both must give
// the same verdict, the same lines and the same exceptions for every input.
// The inputs are the fuzzer's seeds plus a few of our own: the bytes up to the
// first NUL are the rule set, the bytes after it the parameters ({} if none).

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using testing_support::LogCapture;

// Same data, different dynamic type: the checker must treat it as a caller's
// own source and call has/get.
struct LiteralJSONArg : JSONArg {
  using JSONArg::JSONArg;
};

// A caller's own source that also lists its keys, as a rule set that counts
// or refuses unknown keys needs.
class LiteralKeyedArg : public paramcheck::KeyedArgument {
 public:
  explicit LiteralKeyedArg(const Json::Value& params) : params_(params) {}
  bool has(std::string key) override {
    return params_.isObject() && params_.isMember(key);
  }
  Json::Value get(std::string key) override {
    return params_.isObject() ? params_[key] : Json::Value();
  }
  std::vector<std::string> keys() override {
    return params_.isObject() ? params_.getMemberNames()
                              : std::vector<std::string>();
  }

 private:
  Json::Value params_;
};

struct Outcome {
  bool threw = false;
  std::string what;  // the exception's message
  bool verdict = false;
  std::vector<std::string> lines;
};

template <class Call>
Outcome run(Call call) {
  Outcome out;
  LogCapture capture;
  try {
    out.verdict = call();
  } catch (const std::exception& error) {
    out.threw = true;
    out.what = error.what();
  }
  out.lines = capture.take();
  return out;
}

std::optional<Json::Value> parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    return std::nullopt;
  }
  return value;
}

// Checks one input on every path; false if it does not parse.
bool expectSamePaths(const std::string& input, const std::string& label) {
  const std::size_t nul = input.find('\0');
  const std::optional<Json::Value> rules = parse(input.substr(0, nul));
  const std::optional<Json::Value> params =
      parse(nul == std::string::npos ? "{}" : input.substr(nul + 1));
  if (!rules || !params) {
    return false;
  }
  SCOPED_TRACE(label);
  const Outcome literal = run([&] {
    LiteralKeyedArg source(*params);
    return ParameterChecker::check(source, *rules);
  });
  const Outcome byValue =
      run([&] { return ParameterChecker::check(*params, *rules); });
  const Outcome moved = run([&] {
    Json::Value copy = *params;
    return ParameterChecker::check(std::move(copy), *rules);
  });
  const Outcome jsonArg = run([&] {
    JSONArg source(*params);
    return ParameterChecker::check(source, *rules);
  });
  for (const Outcome* fast : {&byValue, &moved, &jsonArg}) {
    EXPECT_EQ(fast->threw, literal.threw);
    EXPECT_EQ(fast->what, literal.what);
    EXPECT_EQ(fast->verdict, literal.verdict);
    EXPECT_EQ(fast->lines, literal.lines);
  }
  // The key-by-key entry point takes the same two paths.
  if (rules->isObject() && (*rules)["field"].isObject()) {
    const Json::Value& fields = (*rules)["field"];
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = it.name();
      const Outcome slow = run([&] {
        LiteralJSONArg source(*params);
        return ParameterChecker::isValid(source, key, *it);
      });
      const Outcome fast = run([&] {
        JSONArg source(*params);
        return ParameterChecker::isValid(source, key, *it);
      });
      EXPECT_EQ(fast.threw, slow.threw) << key;
      EXPECT_EQ(fast.what, slow.what) << key;
      EXPECT_EQ(fast.verdict, slow.verdict) << key;
      EXPECT_EQ(fast.lines, slow.lines) << key;
    }
  }
  return true;
}

TEST(DifferentialTest, FuzzCorpusGivesTheSameOutcomeOnEveryPath) {
  const std::filesystem::path dir = PARAMETERCHECKER_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) {
    GTEST_SKIP() << "no corpus at " << dir;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  bool anyParsed = false;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    anyParsed = expectSamePaths(input, file.filename().string()) || anyParsed;
  }
  EXPECT_TRUE(files.empty() || anyParsed) << "no corpus input parsed";
}

// Inputs aimed at the side-by-side walk: parameters with members the rules do
// not name, before, between and after the rules' keys; names that are
// prefixes of one another and differ in a byte above 0x7f; a zero byte in a
// name; parameters and rules that are not objects; and rules that raise.
TEST(DifferentialTest, ChosenInputsGiveTheSameOutcomeOnEveryPath) {
  const std::string nul(1, '\0');
  const std::vector<std::string> inputs = {
      R"({"field": {"b": {"type": 1}, "d": {"type": 4, "necessary": true}}})" +
          nul + R"({"a": 1, "b": 2, "c": 3, "d": "x", "e": 5})",
      R"({"field": {"b": {"type": 1}, "d": {"type": 4, "necessary": true}}})" +
          nul + R"({"a": 1, "c": 3, "e": 5})",
      R"({"field": {"a": {"type": 4}, "ab": {"type": 1}, "abc": {"type": 8}}})" +
          nul + R"({"ab": "no", "abc": ["x"], "abd": 1})",
      R"({"field": {"k\u00e9": {"type": 4, "necessary": true},
                    "kz": {"type": 1, "necessary": true}}})" +
          nul + R"({"kz": 1, "k\u00e9": 2})",
      R"({"field": {"a\u0000b": {"type": 1, "necessary": true},
                    "a": {"type": 4}}})" +
          nul + R"({"a": "s", "a\u0000b": "t"})",
      R"({"field": {"z": {"type": 1}}, "has_one": [["y", "z"], ["q"]]})" + nul +
          R"({"z": 1})",
      R"({"field": {"a": {"type": 1, "necessary": true}}})" + nul + "[1, 2]",
      R"({"field": {"a": {"type": 1, "necessary": true}}})" + nul + "null",
      R"({"field": [{"type": 1}, {"type": 4}]})" + nul + R"({"0": 1, "1": 2})",
      R"({"field": {"a": {"type": "one"}}})" + nul + R"({"a": 1})",
      R"({"field": {"a": [1]}})" + nul + R"({"a": 1})",
      R"({"field": {"a": {"type": 11}, "b": {"type": 15}}})" + nul +
          R"({"a": [1, -1], "b": "12"})",
      R"({"field": {"a": {"type": 9}}})" + nul + R"({"a": [[], "x"]})",
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(expectSamePaths(inputs[i], "chosen input " + std::to_string(i)))
        << "input " << i << " does not parse";
  }
}

}  // namespace
