// orders-service - a small web service whose handlers judge their requests
// with the checker: POST /orders/search takes a JSON body, GET /orders a
// query string, PATCH /orders/{id} a path and a JSON body. See kUsage below.

#include <json/json.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/openapi.h>
#include <parameterchecker/ruleset.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server.h"
#include "service.h"

#ifndef ORDERS_SERVICE_RULES_DIR
#define ORDERS_SERVICE_RULES_DIR "examples"
#endif
#ifndef ORDERS_SERVICE_MESSAGES_DIR
#define ORDERS_SERVICE_MESSAGES_DIR "messages"
#endif

namespace {

constexpr char kProgram[] = "orders-service";

constexpr char kUsage[] =
    R"(Usage: orders-service [OPTION...] PORT

Serves, on 127.0.0.1:PORT only (0 picks a free port):
  POST  /orders/search  a JSON body, judged by DIR/search-orders.rules.json
  GET   /orders         a query string, judged by DIR/list-orders.rules.json
  PATCH /orders/{id}    the id judged by DIR/order-id.rules.json, the JSON
                        body by DIR/update-order.rules.json
  GET   /openapi.json   the service's OpenAPI 3.1 document
A refusal by the check is written in the language the request's
Accept-Language asks for, among the catalogues DIR/*.json of --messages
(English when it asks for none of them), and names it in Content-Language.
Prints "listening on 127.0.0.1:PORT" once it accepts connections. SIGTERM or
SIGINT stops it: no new connection is taken, idle and slow ones are closed,
replies in flight are finished, and it exits 0 within 5 s. A rule set with a
lint error, or a catalogue with one, stops it before it listens (exit 1).

Options:
  --no-check              answer without checking (to measure what the check
                          costs)
  --rules DIR             where the rule sets are (default: )" ORDERS_SERVICE_RULES_DIR
    R"()
  --messages DIR          where the catalogues of the replies' words are,
                          one LANGUAGE.json each (default: )" ORDERS_SERVICE_MESSAGES_DIR
    R"(;
                          without that directory, replies are in English)
  --openapi FILE          the service file GET /openapi.json is made from
                          (default: DIR/service/orders.service.json; without
                          that file, GET /openapi.json gets 404)
  --max-body BYTES        the largest request body taken, 1 to 1073741824
                          (default: 4194304)
  --threads N             threads serving connections, 1 to 1024 (default:
                          the number of CPUs, at most 1024)
  --max-connections N     connections open at once, 1 to 1048576; past it a
                          new one closes the one waiting longest for a
                          request head, or is closed itself when every one
                          has a request in flight (default: 1024)
  --deadline NAME=MS      how long a client may take, in milliseconds, 1 to
                          86400000:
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
                          grace, 1 to 1073741824 (default: 16384)
  -h, --help              show this help and exit
)";

struct Options {
  bool check = true;
  std::string rulesDir = ORDERS_SERVICE_RULES_DIR;
  std::string messagesDir;  // the catalogues; empty: the default
  std::string openApi;      // the service file; empty: DIR/service/...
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

// The range each number option takes. The bounds keep every product the
// server makes of them (2 x threads x max-body for body memory, threads x
// 20 x max-body at the peak, received x 1000 / rate) far inside 64 bits.
struct Range {
  unsigned long long min;
  unsigned long long max;
};
constexpr Range kMaxBody{1, 1ull << 30};  // 1 GiB
constexpr Range kThreads{1, 1024};
constexpr Range kMaxConnections{1, 1ull << 20};
constexpr Range kMinBodyRate{1, 1ull << 30};
constexpr Range kDeadline{1, 86400000};  // a day

// Reads `text` into `value` if it is a whole number within `range`.
bool inRange(const std::string& text, const Range& range,
             unsigned long long& value) {
  return parseNumber(text, range.max, value) && value >= range.min;
}

std::string rangeText(const Range& range) {
  return "a whole number from " + std::to_string(range.min) + " to " +
         std::to_string(range.max);
}

// Returns 0 to go on, or the exit status.
int parseArguments(int argc, char** argv, Options& options) {
  auto usageError = [](const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(),
                 kProgram);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long number = 0;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--no-check") {
      options.check = false;
    } else if (arg == "--rules" || arg == "--messages" || arg == "--openapi" ||
               arg == "--max-body" || arg == "--threads" ||
               arg == "--max-connections" || arg == "--deadline" ||
               arg == "--min-body-rate") {
      if (i + 1 == argc) return usageError(arg + " needs a value");
      const std::string value = argv[++i];
      ServerLimits& limits = options.limits;
      if (arg == "--rules") {
        options.rulesDir = value;
      } else if (arg == "--messages") {
        options.messagesDir = value;
      } else if (arg == "--openapi") {
        options.openApi = value;
      } else if (arg == "--deadline") {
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
        if (deadline == nullptr || equals == std::string::npos) {
          return usageError(
              "--deadline takes silent, head, body, grace, idle or write, "
              "'=' and a number of milliseconds");
        }
        if (!inRange(value.substr(equals + 1), kDeadline, number)) {
          return usageError("--deadline " + name +
                            " takes a whole number of milliseconds from " +
                            std::to_string(kDeadline.min) + " to " +
                            std::to_string(kDeadline.max));
        }
        *deadline = std::chrono::milliseconds(number);
      } else {
        const Range& range = arg == "--max-body"          ? kMaxBody
                             : arg == "--threads"         ? kThreads
                             : arg == "--max-connections" ? kMaxConnections
                                                          : kMinBodyRate;
        if (!inRange(value, range, number)) {
          return usageError(arg + " takes " + rangeText(range));
        }
        const auto taken = static_cast<std::size_t>(number);
        if (arg == "--max-body") {
          limits.maxBody = taken;
        } else if (arg == "--threads") {
          limits.threads = taken;
        } else if (arg == "--max-connections") {
          limits.maxConnections = taken;
        } else {
          limits.minBodyRate = taken;
        }
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (options.port >= 0) {
      return usageError("one PORT only");
    } else if (parseNumber(arg, 65535, number)) {
      options.port = static_cast<int>(number);
    } else {
      return usageError("PORT must be a number from 0 to 65535");
    }
  }
  if (options.port < 0) return usageError("PORT is missing");
  return 0;
}

// "LINE:COLUMN:" of a finding's offset in the text it was read from, or
// nothing for a finding without one.
std::string position(const std::string& text, std::ptrdiff_t offset) {
  const paramcheck::RuleSet::Position at =
      paramcheck::RuleSet::position(text, offset);
  if (at.line == 0) return "";
  return std::to_string(at.line) + ":" + std::to_string(at.column) + ":";
}

// Every finding of the file at `path`, whose text is `source`, to the log
// as FILE:LINE:COLUMN: severity: path: message; `what` names the file
// itself where a finding has no path.
void logFindings(const std::string& path, const std::string& source,
                 const std::vector<paramcheck::RuleSetFinding>& findings,
                 const char* what) {
  for (const paramcheck::RuleSetFinding& finding : findings) {
    const bool error =
        finding.severity == paramcheck::RuleSetFinding::Severity::Error;
    logLine(path + ":" + position(source, finding.offset) +
            (error ? " error: " : " warning: ") +
            (finding.path.empty() ? what : finding.path) + ": " +
            finding.message);
  }
}

// The rule set at `path`, read strictly, linted and prepared once; every
// finding goes to the log as FILE:LINE:COLUMN: severity: path: message. Any
// error (a name given twice included) gives nothing; warnings are logged and
// let the rule set through.
std::optional<paramcheck::RuleSet> loadRules(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    logLine(path + ": cannot read: " + std::strerror(errno));
    return std::nullopt;
  }
  const std::string source = text.str();
  std::vector<paramcheck::RuleSetFinding> findings;
  paramcheck::RuleSet rules = paramcheck::RuleSet::parse(source, &findings);
  logFindings(path, source, findings, "rule set");
  if (!rules.ok()) return std::nullopt;
  return rules;
}

// The catalogues of the replies' words: every DIR/*.json, read strictly
// and linted. Any error (a file that cannot be read, a catalogue with a
// lint error, two of one language) gives nothing; warnings are logged and
// let the catalogue through. Without the default directory the replies are
// in English; a directory named by --messages must be there.
std::optional<std::vector<paramcheck::Catalogue>> loadCatalogues(
    const Options& options) {
  namespace fs = std::filesystem;
  const std::string dir = options.messagesDir.empty()
                              ? ORDERS_SERVICE_MESSAGES_DIR
                              : options.messagesDir;
  std::error_code error;
  if (options.messagesDir.empty() && !fs::is_directory(dir, error)) {
    logLine(dir + ": no catalogues, so every reply is in English");
    return std::vector<paramcheck::Catalogue>();
  }
  std::vector<std::string> paths;
  for (fs::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".json") paths.push_back(it->path());
  }
  if (error) {
    logLine(dir + ": cannot read: " + error.message());
    return std::nullopt;
  }
  // In the order of their names, so that the log reads the same each time.
  std::sort(paths.begin(), paths.end());
  std::vector<paramcheck::Catalogue> catalogues;
  bool ok = true;
  // Each of the service's own files once, each against those read before
  // for its language: a few catalogues, read at start only.
  for (const std::string& path : paths) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
      logLine(path + ": cannot read: " + std::strerror(errno));
      ok = false;
      continue;
    }
    const std::string source = text.str();
    std::vector<paramcheck::RuleSetFinding> findings;
    paramcheck::Catalogue catalogue =
        paramcheck::Catalogue::parse(source, &findings);
    logFindings(path, source, findings, "catalogue");
    if (!catalogue.ok()) {
      ok = false;
      continue;
    }
    for (const paramcheck::Catalogue& other : catalogues) {
      if (other.language() == catalogue.language()) {
        logLine(path + ": error: a second catalogue of \"" +
                catalogue.language() + "\"");
        ok = false;
      }
    }
    catalogues.push_back(std::move(catalogue));
  }
  if (!ok) return std::nullopt;
  return catalogues;
}

// The OpenAPI document GET /openapi.json sends, from the service file;
// empty when there is none at the default place. A file given by --openapi
// that cannot be made into one stops the service.
std::optional<std::string> loadOpenApi(const Options& options) {
  const std::string path =
      options.openApi.empty()
          ? options.rulesDir + "/service/orders.service.json"
          : options.openApi;
  if (options.openApi.empty() && access(path.c_str(), F_OK) != 0) {
    logLine(path + ": no service file, so no GET /openapi.json");
    return std::string();
  }
  Json::Value document;
  std::string error;
  if (!paramcheck::openApiDocument(path, document, error)) {
    logLine(path + ": no OpenAPI document: " + error);
    return std::nullopt;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, document);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.limits.threads = std::clamp<std::size_t>(
      std::thread::hardware_concurrency(), kThreads.min, kThreads.max);
  if (const int status = parseArguments(argc, argv, options)) {
    return status < 0 ? 0 : status;
  }

  // Every rule set is read, so that the log names each one at fault.
  std::optional<paramcheck::RuleSet> searchRules =
      loadRules(options.rulesDir + "/search-orders.rules.json");
  std::optional<paramcheck::RuleSet> listRules =
      loadRules(options.rulesDir + "/list-orders.rules.json");
  std::optional<paramcheck::RuleSet> orderIdRules =
      loadRules(options.rulesDir + "/order-id.rules.json");
  std::optional<paramcheck::RuleSet> updateRules =
      loadRules(options.rulesDir + "/update-order.rules.json");
  if (!searchRules || !listRules || !orderIdRules || !updateRules) {
    logLine("not started: a rule set is unusable");
    return 1;
  }
  std::optional<std::string> openApi = loadOpenApi(options);
  if (!openApi) {
    logLine("not started: the OpenAPI document cannot be made");
    return 1;
  }
  std::optional<std::vector<paramcheck::Catalogue>> catalogues =
      loadCatalogues(options);
  if (!catalogues) {
    logLine("not started: a catalogue is unusable");
    return 1;
  }
  const OrdersService service(
      OrdersRules{std::move(*searchRules), std::move(*listRules),
                  std::move(*orderIdRules), std::move(*updateRules)},
      options.check, std::move(*openApi), std::move(*catalogues));
  // A client gone mid-reply must not end the process.
  signal(SIGPIPE, SIG_IGN);
  return serve(
      service, options.limits, options.port,
      [](int port) {
        std::printf("listening on 127.0.0.1:%d\n", port);
        std::fflush(stdout);
      },
      logLine);
}
