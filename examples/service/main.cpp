// orders-service - a small web service whose handlers judge their requests
// with the checker: POST /orders/search takes a JSON body, GET /orders a
// query string. See kUsage below.

#include <json/json.h>
#include <rulesetlint.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "server.h"
#include "service.h"

#ifndef ORDERS_SERVICE_RULES_DIR
// Has to be a string literal, because it is pasted between the two halves of kUsage. The fallback
// is relative to the directory the service is started from.
#define ORDERS_SERVICE_RULES_DIR "examples"
#endif

namespace {

constexpr char kProgram[] = "orders-service";

// The default numbers are written out by hand, while the values used come from ServerLimits and
// from main, so a change to one needs the other.
constexpr char kUsage[] =
    R"(Usage: orders-service [OPTION...] PORT

Serves, on 127.0.0.1:PORT only (0 picks a free port):
  POST /orders/search  a JSON body, judged by DIR/search-orders.rules.json
  GET  /orders         a query string, judged by DIR/list-orders.rules.json
Prints "listening on 127.0.0.1:PORT" once it accepts connections. SIGTERM or
SIGINT stops it: no new connection is taken, idle and slow ones are closed,
replies in flight are finished, and it exits 0 within 5 s. A rule set with a
lint error stops it before it listens (exit 1).

Options:
  --no-check              answer without checking (to measure what the check
                          costs)
  --rules DIR             where the rule sets are (default: )" ORDERS_SERVICE_RULES_DIR
    R"()
  --max-body BYTES        the largest request body taken (default: 4194304)
  --threads N             threads serving connections (default: the number of
                          CPUs)
  --max-connections N     connections open at once; more are closed at once
                          (default: 1024)
  --deadline NAME=MS      how long a client may take, in milliseconds:
                            silent  a new connection's first byte (10000)
                            head    the request head, from its first byte
                                    (10000)
                            body    the whole body (30000)
                            grace   the body before its minimum rate holds
                                    (5000)
                            idle    a kept-alive connection between requests
                                    (5000)
                            write   taking a reply (10000)
  --min-body-rate BYTES   the body's minimum rate, bytes a second after its
                          grace (default: 16384)
  -h, --help              show this help and exit
)";

struct Options {
  bool check = true;
  std::string rulesDir = ORDERS_SERVICE_RULES_DIR;
  ServerLimits limits;
  // Negative means not given yet; 0 cannot serve for that, as it asks for a free port.
  int port = -1;
};

// serve runs several threads and is handed logLine as its callback, so a line is written under
// this lock.
std::mutex logMutex;

// One line of the service's log, whole, on stderr.
void logLine(const std::string& line) {
  const std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// Signs and blanks are refused, which std::stoull would accept, even wrapping "-1" to a huge
// value. Nineteen digits are at most 9999999999999999999, below the 64-bit limit of
// 18446744073709551615, so the conversion cannot throw. `value` is left alone if the text is
// refused, but is set if the number is merely above `max`.
bool parseNumber(const std::string& text, unsigned long long max,
                 unsigned long long& value) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoull(text);
  return value <= max;
}

// Returns 0 to go on, or the exit status.
int parseArguments(int argc, char** argv, Options& options) {
  auto usageError = [](const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(),
                 kProgram);
    // Usage errors exit with 2, which sets them apart from the 1 of an unusable rule set.
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long number = 0;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      // Negative because 0 already means go on; main turns it into exit status 0.
      return -1;
    } else if (arg == "--no-check") {
      options.check = false;
    } else if (arg == "--rules" || arg == "--max-body" || arg == "--threads" ||
               arg == "--max-connections" || arg == "--deadline" ||
               arg == "--min-body-rate") {
      if (i + 1 == argc) return usageError(arg + " needs a value");
      // The next argument is taken as the value even if it starts with "-", and the loop then
      // skips it.
      const std::string value = argv[++i];
      ServerLimits& limits = options.limits;
      if (arg == "--rules") {
        options.rulesDir = value;
      } else if (arg == "--deadline") {
        // Without "=" the name is the whole value, so a bare "head" still finds its deadline and
        // is refused by the npos test below.
        const std::size_t equals = value.find('=');
        const std::string name = value.substr(0, equals);
        std::chrono::milliseconds* deadline = name == "silent" ? &limits.silent
                                              : name == "head" ? &limits.head
                                              : name == "body" ? &limits.body
                                              : name == "grace"
                                                  ? &limits.bodyGrace
                                              : name == "idle"  ? &limits.idle
                                              : name == "write" ? &limits.write
                                                                : nullptr;
        // The order matters: npos + 1 wraps to 0, so the missing "=" has to be caught before the
        // number is cut out. "head=2500" sets limits.head to 2500 ms; 0 and anything above
        // 86400000 ms, one day, are refused.
        if (deadline == nullptr || equals == std::string::npos ||
            !parseNumber(value.substr(equals + 1), 86400000, number) ||
            number == 0) {
          return usageError(
              "--deadline takes silent, head, body, grace, idle or write, "
              "'=' and a positive number of milliseconds");
        }
        *deadline = std::chrono::milliseconds(number);
      } else if (!parseNumber(value, arg == "--threads" ? 1024 : SIZE_MAX,
                              number) ||
                 number == 0) {
        return usageError(arg + " takes a positive number");
      } else if (arg == "--max-body") {
        // The condition above has already parsed and bounded the number, so this branch and those
        // after it just store it.
        limits.maxBody = static_cast<std::size_t>(number);
      } else if (arg == "--threads") {
        limits.threads = static_cast<std::size_t>(number);
      } else if (arg == "--max-connections") {
        limits.maxConnections = static_cast<std::size_t>(number);
      } else {
        limits.minBodyRate = static_cast<std::size_t>(number);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      // Comes before the port is tried, so "-5" is reported as an unknown option and not as a bad
      // port.
      return usageError("unknown option " + arg);
    } else if (options.port >= 0) {
      return usageError("one PORT only");
    } else if (parseNumber(arg, 65535, number)) {
      options.port = static_cast<int>(number);
    } else {
      return usageError("PORT must be a number from 0 to 65535");
    }
  }
  // Checked after the loop, since options may stand before or after the port.
  if (options.port < 0) return usageError("PORT is missing");
  return 0;
}

// "LINE:COLUMN" of a byte offset in `text`, both from 1.
std::string position(const std::string& text, std::ptrdiff_t offset) {
  // A negative offset means that the place is not known, and the log line then goes on without
  // one.
  if (offset < 0) return "";
  const auto end = std::min(static_cast<std::size_t>(offset), text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(end - lineStart + 1) + ":";
}

// Reads, parses and lints one rule set; a fault or a lint error is logged and
// gives nothing. Warnings are logged and let the rule set through.
std::optional<Json::Value> loadRules(const std::string& path) {
  // Opened as binary so that offsets into the text match the bytes of the file.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Catches a file that did not open. An empty one passes here and is refused by the JSON reader
  // below.
  if (!file) {
    logLine(path + ": cannot read: " + std::strerror(errno));
    return std::nullopt;
  }
  // Needed beyond the parsing: the offsets of the findings are turned into lines and columns
  // against this same text.
  const std::string source = text.str();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value rules;
  std::string errors;
  if (!reader->parse(source.data(), source.data() + source.size(), &rules,
                     &errors)) {
    // JsonCpp spreads its errors over several lines, and the log takes one line per entry.
    std::replace(errors.begin(), errors.end(), '\n', ' ');
    logLine(path + ": not valid JSON: " + errors);
    return std::nullopt;
  }
  // Cleared by the first error and never set again. The loop still runs to its end, so one start
  // reports the remaining findings too.
  bool sound = true;
  for (const RuleSetFinding& finding : lintRuleSet(rules)) {
    const bool error = finding.severity == RuleSetFinding::Severity::Error;
    logLine(path + ":" + position(source, finding.offset) +
            (error ? " error: " : " warning: ") +
            (finding.path.empty() ? "rule set" : finding.path) + ": " +
            finding.message);
    sound = sound && !error;
  }
  if (!sound) return std::nullopt;
  return rules;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // hardware_concurrency may return 0 when the count is not known, hence the floor of 1. It is set
  // before the arguments are read so that --threads can replace it.
  options.limits.threads = std::max(1u, std::thread::hardware_concurrency());
  if (const int status = parseArguments(argc, argv, options)) {
    return status < 0 ? 0 : status;
  }

  // Both rule sets are loaded before either is tested, so a single start logs the faults of both.
  std::optional<Json::Value> searchRules =
      loadRules(options.rulesDir + "/search-orders.rules.json");
  std::optional<Json::Value> listRules =
      loadRules(options.rulesDir + "/list-orders.rules.json");
  if (!searchRules || !listRules) {
    logLine("not started: a rule set is unusable");
    return 1;
  }
  // The rule sets are moved out, so the two optionals must not be read after this. The service is
  // a local of main and so outlives the call to serve that uses it.
  const OrdersService service(std::move(*searchRules), std::move(*listRules),
                              options.check);
  // A client gone mid-reply must not end the process.
  signal(SIGPIPE, SIG_IGN);
  return serve(
      service, options.limits, options.port,
      [](int port) {
        // Prints the port serve passes in, not options.port, which may be 0.
        std::printf("listening on 127.0.0.1:%d\n", port);
        // Output to a pipe or a file is buffered in blocks, so without the flush a program waiting
        // for this line would not see it while the service runs.
        std::fflush(stdout);
      },
      logLine);
}
