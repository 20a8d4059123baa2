// Test support: a strict capture of what the checker logs, a source that
// records every call the checker makes of it, and JSON from text.

#ifndef PARAMETERCHECKER_TESTS_SUPPORT_H
#define PARAMETERCHECKER_TESTS_SUPPORT_H

#include <json/json.h>
#include <parameterchecker.h>

#include <string>
#include <vector>

namespace testing_support {

// JSON from text; a parse error fails loudly, since it is a fault of the test.
Json::Value json(const std::string& text);

struct LogLine {
  int priority;
  std::string format;  // the format as the library passed it
  std::string text;    // the formatted line
};

// Records every syslog() line written while it lives (one capture at a time).
// The test binary's own definitions of syslog() and its fortified forms take
// the library's calls. A line left unchecked when the capture ends fails the
// test, so a test that expects no lines need only let the capture go.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far, each with its "parameterchecker.cpp:LINE " prefix
  // checked and removed; a line at another priority or without the prefix
  // fails the test. The lines count as checked.
  std::vector<std::string> take();

  // Every raw line so far; they count as checked.
  std::vector<LogLine> takeRaw();

 private:
  std::vector<LogLine> lines_;
  friend void record(int priority, const char* format, std::string text);
};

void record(int priority, const char* format, std::string text);

// A source over a JSON object that records each call: "has:KEY", "get:KEY".
class RecordingSource : public Argument {
 public:
  explicit RecordingSource(const Json::Value& params) : params_(params) {}

  bool has(std::string key) override;
  Json::Value get(std::string key) override;

  const std::vector<std::string>& calls() const { return calls_; }
  int hasCalls() const;
  int getCalls() const;

 private:
  Json::Value params_;
  std::vector<std::string> calls_;
};

}  // namespace testing_support

#endif  // PARAMETERCHECKER_TESTS_SUPPORT_H
