/*
 * Collects syslog lines for tests: onSyslog formats a line, record appends it to the capture that
 * active points at, and take or takeRaw moves the lines out. The capture's constructor sets that
 * pointer and its destructor clears it, failing the test for each line still held. Separately, a
 * source over a JSON object notes its has and get calls for tests to count.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <regex>

#include "syslog_hook.h"

namespace testing_support {
namespace {
LogCapture* active = nullptr;
}  // namespace

Json::Value json(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "bad JSON in test: " << text << "\n" << errors;
  }
  return value;
}

LogCapture::LogCapture() {
  if (active != nullptr) {
    ADD_FAILURE() << "two log captures at once";
  }
  active = this;
}

LogCapture::~LogCapture() {
  active = nullptr;
  for (const LogLine& line : lines_) {
    ADD_FAILURE() << "unexpected log line: " << line.text;
  }
}

// The swap leaves lines_ empty, so the destructor does not report these lines again.
std::vector<LogLine> LogCapture::takeRaw() {
  std::vector<LogLine> out;
  out.swap(lines_);
  return out;
}

std::vector<std::string> LogCapture::take() {
  static const std::regex prefix(R"(^parameterchecker\.cpp:[0-9]+ )");
  std::vector<std::string> out;
  for (const LogLine& line : takeRaw()) {
    EXPECT_EQ(line.priority, LOG_ERR) << line.text;
    // Searching backwards from position 0 can match only at the start, so 0 means the format
    // begins with this prefix.
    EXPECT_EQ(line.format.rfind("%s:%d ", 0), 0U) << line.format;
    std::smatch match;
    if (std::regex_search(line.text, match, prefix)) {
      out.push_back(match.suffix());
    } else {
      ADD_FAILURE() << "log line without the file:line prefix: " << line.text;
      // Kept whole, so the result still has one entry per line.
      out.push_back(line.text);
    }
  }
  return out;
}

void record(int priority, const char* fmt, std::string text) {
  if (active == nullptr) {
    ADD_FAILURE() << "log line outside a capture: " << text;
    return;
  }
  active->lines_.push_back(LogLine{priority, fmt, std::move(text)});
}

bool RecordingSource::has(std::string key) {
  calls_.push_back("has:" + key);
  return params_.isMember(key);
}

Json::Value RecordingSource::get(std::string key) {
  // Noted before the lookup, so a get of an absent key, which returns null, counts too.
  calls_.push_back("get:" + key);
  return params_.get(key, Json::Value());
}

int RecordingSource::hasCalls() const {
  return static_cast<int>(std::count_if(
      calls_.begin(), calls_.end(),
      [](const std::string& call) { return call.rfind("has:", 0) == 0; }));
}

int RecordingSource::getCalls() const {
  return static_cast<int>(std::count_if(
      calls_.begin(), calls_.end(),
      [](const std::string& call) { return call.rfind("get:", 0) == 0; }));
}

}  // namespace testing_support

// Every line the library logs, while a capture is active.
void syslog_hook::onSyslog(int priority, const char* fmt, va_list args) {
  testing_support::record(priority, fmt, syslog_hook::format(fmt, args));
}
