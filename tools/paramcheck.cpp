// paramcheck - tries parameters against a rule set, or lints a rule set, from
// the shell. See kUsage below, or run paramcheck --help.

#include <dirent.h>
#include <fcntl.h>
#include <json/json.h>
#include <json/version.h>
#include <parameterchecker.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/input.h>
#include <parameterchecker/jsonschema.h>
#include <parameterchecker/lint.h>
#include <parameterchecker/openapi.h>
#include <parameterchecker/ruleset.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <zul5/apirequest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The library's own UTF-8 helper, hidden in it and compiled in again here.
#include "parameterchecker/internal/utf8text.h"

#ifndef PARAMCHECK_VERSION
#define PARAMCHECK_VERSION "unknown"
#endif
// Where the catalogues are, relative to the directory of the tool's binary:
// share/ParameterChecker/messages/ beside bin/ when installed, and a copy
// at the same place in the build tree.
#ifndef PARAMCHECK_MESSAGES_FROM_BIN
#define PARAMCHECK_MESSAGES_FROM_BIN "../share/ParameterChecker/messages"
#endif

namespace {

using paramcheck::CheckOptions;
using paramcheck::CheckReport;
using paramcheck::LintOptions;
using paramcheck::ParameterInput;
using paramcheck::RuleSet;
using paramcheck::RuleSetFinding;
namespace utf8text = paramcheck::internal::utf8text;

constexpr char kProgram[] = "paramcheck";

// The most the tool reads from one file or from standard input: far above a
// service's 4 MiB body, so that any body a service could take can be tried,
// yet /dev/zero or a runaway file cannot exhaust memory.
constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// kUsage and tooLarge() state these bounds in words: change them together.
static_assert(kMaxInputBytes == 64u << 20);
static_assert(paramcheck::BodyLimits{}.maxDepth == 64 &&
              paramcheck::BodyLimits{}.maxValues == 100000);

constexpr char kUsage[] =
    R"(Usage: paramcheck [--request] [--all] [--format=text|json [--lang LANG]]
                  RULES.json [PARAMS.json]
       paramcheck --query TEXT [--request] [--all]
                  [--format=text|json [--lang LANG]] RULES.json
       paramcheck --lint [--query] [--format=text|json] RULES.json...
       paramcheck --schema RULES.json
       paramcheck --openapi SERVICE.json
       paramcheck --help | --version

Checks request parameters against a rule set, as a web-API handler's call of
ParameterChecker::check does, and prints "accepted" or "refused". PARAMS.json
holds a JSON object of parameters; when it is left out or is "-", they are
read from standard input. They are read as a service reads a request body:
strict JSON (no comments, no trailing commas, no name given twice, UTF-8),
arrays and objects nested at most 64 deep, at most 100000 values. The
checker's log lines, one for each failure it finds, are copied to standard
error as "paramcheck: parameterchecker.cpp:LINE REASON".

Every file named (rule sets, parameters, a service and its rule sets) must
be a regular file of at most 64 MiB; a directory, a device or a FIFO is
refused unread. Standard input is read up to 64 MiB.

Options:
  --query TEXT
              check the parameters of a query string instead of PARAMS.json,
              read as a service reads one: pairs split on '&', each at its
              first '=', '+' as a space, percent-escapes decoded, a repeated
              name an array of strings (TEXT without the leading '?'); a query
              that cannot be read is an input error
  --request   check through a KEST::APIRequest made from the parameters, as a
              handler that passes its request does, instead of a JSON object
  --all       judge every key of the rule set, not only up to the first one
              that fails, so that every failing key is reported
  --format=json
              print the outcome as one line of JSON on standard output,
                {"accepted": BOOL, "errors": [ERROR...]}
              each ERROR as the failure report's problem details give it:
              its "pointer", "code" and "detail", and "names" for a has_one
              group; nothing is logged and nothing goes to standard error,
              unless the check cannot run (exit status 2); with --lint, see
              below
  --lang LANG
              with --format=json, each error's "detail" in the language
              LANG ("de"), from the catalogue LANG.json (or that of LANG
              without its last subtags, "de" for "de-CH") in
              share/ParameterChecker/messages/ beside the tool's bin/, or
              in $PARAMCHECK_MESSAGES when that is set; "en" is the
              built-in English (the default); a language with no catalogue
              is a usage error, and a catalogue with errors is refused
              (its findings on standard error, exit status 2)
  --format=text
              "accepted" or "refused", and the log lines on standard error;
              with --lint, one line per finding (the default)
  --lint      read each rule set as strict JSON (no comments, no trailing
              commas, no name given twice, UTF-8) and check it against the
              rule-set format, without any parameters, and print one line for
              each problem found:
                FILE:LINE:COLUMN: error|warning: WHERE: WHAT
              for example
                rules.json:3:20: error: field.id.type: not one of 1 to 13 and 15 (got 14)
              then a summary line for the file. Errors break the rule-set
              format; warnings are what the checker silently ignores.
  --query     with --lint, the rule sets are meant for query strings (or
              form bodies), whose values are strings: warn on every type
              code other than 4, 5, 8, 9 and 15, naming the code to use
  --format=json
              with --lint, print one JSON array of every file's findings
              instead, each an object {"file", "line", "column",
              "severity", "path", "message"}; "path" is "" for the rule
              set itself
  --schema    print the JSON Schema (draft 2020-12) of the parameters the
              rule set accepts; a rule set with lint errors is not exported,
              and its findings go to standard error
  --openapi   print the OpenAPI 3.1 document of a service: SERVICE.json
              names the API ("info") and its routes, each with its
              "method", "path", "in" ("query" or "body") and "rules" (a
              rule-set file relative to SERVICE.json); a file that cannot
              be read or parsed, or a rule set with lint errors, is one line
              on standard error and exit status 2
  -h, --help  show this help and exit
  --version   show the version and exit

Exit status:
  0  accepted; with --lint or --schema, no errors (warnings alone do not
     fail)
  1  refused; with --lint or --schema, at least one error
  2  usage error, unreadable file, a file larger than 64 MiB or not a
     regular file, parameters that are not strict JSON or that nest too
     deep or hold too many values, a query that cannot be read, a rule set
     that is not strict JSON (its findings on standard error, as --lint
     prints them) or that the checker cannot use (it threw; run --lint on it
     to find out why), or, with --openapi, a document that cannot be made
)";

enum Exit { kAccepted = 0, kRefused = 1, kTrouble = 2 };

// One line on stderr, in the usual "program: message" form.
void complain(const std::string& message) {
  std::cerr << kProgram << ": " << message << '\n';
}

int usageError(const std::string& message) {
  complain(message + " (see paramcheck --help)");
  return kTrouble;
}

std::string displayName(const std::string& path) {
  return path == "-" ? "<stdin>" : path;
}

std::string tooLarge() {
  return "larger than the limit of 64 MiB (" + std::to_string(kMaxInputBytes) +
         " bytes) on an input";
}

// Why a file of this kind is not read, or "" for a regular file. A device,
// a FIFO or a socket may never end, or block until a writer comes.
std::string notRegular(mode_t mode) {
  const char* kind = S_ISREG(mode)    ? nullptr
                     : S_ISDIR(mode)  ? "a directory"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return kind == nullptr
             ? std::string()
             : std::string(kind) + ", not a regular file; only regular files " +
                   "(and standard input, as -) are read";
}

// Why the file described by `info` is refused before it is read, or "".
std::string refusal(const struct stat& info, bool mustBeRegular) {
  if (mustBeRegular && !S_ISREG(info.st_mode)) {
    return notRegular(info.st_mode);
  }
  if (S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) > kMaxInputBytes) {
    return tooLarge();
  }
  return "";
}

// Closes a file the tool opened; standard input stays open.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd != STDIN_FILENO) {
      ::close(fd);
    }
  }
};

// The whole of a regular file of at most kMaxInputBytes, or of stdin for "-"
// up to that bound. On failure, says why in `error`, never quoting the text.
std::optional<std::string> readAll(const std::string& path,
                                   std::string& error) {
  const bool fromStdin = path == "-";
  // O_NONBLOCK: opening a FIFO would wait for a writer; it is refused below
  // instead. Reads of a regular file ignore the flag.
  const int fd = fromStdin
                     ? STDIN_FILENO
                     : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const FileCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // Standard input is usually a pipe: only its length is bounded.
  error = refusal(info, !fromStdin);
  if (!error.empty()) {
    return std::nullopt;
  }
  std::string text;
  if (S_ISREG(info.st_mode)) {
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::vector<char> buffer(1 << 16);
  // At most kMaxInputBytes + 1 bytes are read, in 64 KiB steps: a file that
  // grew past its stat, or a pipe that does not end, stops at the bound.
  while (text.size() <= kMaxInputBytes) {
    const std::size_t want =
        std::min(buffer.size(), kMaxInputBytes + 1 - text.size());
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
      return text;
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      return std::nullopt;
    }
  }
  error = tooLarge();
  return std::nullopt;
}

// The offset of the first '[' or '{' that opens a container nested more than
// `maxDepth` deep, or -1. One pass over the text (its worst case), strings
// skipped, so that brackets inside them do not count.
std::ptrdiff_t tooDeepAt(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        i += text[i] == '\\' ? 1 : 0;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        return static_cast<std::ptrdiff_t>(i);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return -1;
}

// NAME:LINE:COLUMN: WHAT (byte OFFSET).
std::string placed(const std::string& name, std::string_view text,
                   std::ptrdiff_t offset, const std::string& what) {
  const RuleSet::Position at = RuleSet::position(text, offset);
  return name + ':' + std::to_string(at.line) + ':' +
         std::to_string(at.column) + ": " + what + " (byte " +
         std::to_string(offset) + ")";
}

// Why parseBody refused `text`, with the place of the fault when it can be
// found: parseBody's sentence says what but not where. First the container
// past the depth limit; else the first fault of the library's other strict
// reader, the one that reads rule sets and gives offsets, in its words (it
// reads the same grammar). A refusal neither finds (an empty text, too many
// values) is given in parseBody's words.
std::string whyNotParameters(const std::string& name, std::string_view text,
                             const std::string& bodyError,
                             const paramcheck::BodyLimits& limits) {
  const std::ptrdiff_t deep = tooDeepAt(text, limits.maxDepth);
  if (deep >= 0) {
    return placed(name, text, deep,
                  "arrays and objects nested more than " +
                      std::to_string(limits.maxDepth) +
                      " deep, the limit for a request body");
  }
  // Only a text of white space is empty; the rule-set reader's word for it
  // is about rule sets.
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  std::vector<RuleSetFinding> findings;
  // The text's own faults leave no value; findings on a value are the lint's,
  // about rule sets, and say nothing about parameters.
  if (!blank && RuleSet::parse(text, &findings).json().isNull() &&
      !findings.empty() && findings.front().offset >= 0) {
    const RuleSetFinding& fault = findings.front();
    const auto at = static_cast<std::size_t>(fault.offset);
    Json::Value ignored;
    std::string unused;
    // A complete value before the fault, and no comment after it: that
    // reader would call what follows text after a rule set.
    if (at > 0 && text[at] != '/' &&
        ParameterInput::parseBody(text.substr(0, at), ignored, unused,
                                  limits)) {
      return placed(name, text, fault.offset,
                    "not valid JSON: text after the end of the value");
    }
    return placed(
        name, text, fault.offset,
        (fault.path.empty() ? "" : fault.path + ": ") + fault.message);
  }
  return name + ": refused as a request body: " + bodyError;
}

// Parameters read and parsed, or a one-line complaint on stderr and nullopt.
// (Rule sets are read strictly, by loadRules.)
struct Document {
  std::string text;
  Json::Value value;
};

// Parameters are read as a service reads a request body, so that what the
// tool accepts a service accepts: strict JSON, with the body reader's bounds
// on nesting and on the number of values; only its size bound is the tool's.
std::optional<Document> load(const std::string& path) {
  std::string error;
  std::optional<std::string> text = readAll(path, error);
  if (!text) {
    complain("cannot read " + displayName(path) + ": " + error);
    return std::nullopt;
  }
  paramcheck::BodyLimits limits;
  limits.maxBytes = kMaxInputBytes;
  Document document{std::move(*text), Json::Value()};
  if (!ParameterInput::parseBody(document.text, document.value, error,
                                 limits)) {
    complain(whyNotParameters(displayName(path), document.text, error, limits));
    return std::nullopt;
  }
  return document;
}

// A rule set read as a service reads it: its text, the rule set prepared
// from it, and every finding, the text's own included.
struct Rules {
  std::string name;  // as shown: the path, or <stdin>
  std::string text;
  RuleSet ruleSet;
  std::vector<RuleSetFinding> findings;
};

// The rules at `path`, or a one-line complaint on stderr and nullopt when the
// file cannot be read.
std::optional<Rules> loadRules(const std::string& path) {
  std::string error;
  std::optional<std::string> text = readAll(path, error);
  if (!text) {
    complain("cannot read " + displayName(path) + ": " + error);
    return std::nullopt;
  }
  Rules rules{displayName(path), std::move(*text), RuleSet(), {}};
  rules.ruleSet = RuleSet::parse(rules.text, &rules.findings);
  return rules;
}

// A rule set's findings for the lint: as RuleSet::parse found them, or, for
// a rule set meant for a query, linted again with that option, which adds
// its warnings.
std::vector<RuleSetFinding> findingsOf(const Rules& rules,
                                       LintOptions options) {
  if (!options.query || rules.ruleSet.json().isNull()) {
    return rules.findings;
  }
  return paramcheck::lintRuleSet(rules.ruleSet.json(), options);
}

// "LINE:COLUMN: " of a byte offset, or nothing for a finding without one.
std::string position(const std::string& text, std::ptrdiff_t offset) {
  const RuleSet::Position at = RuleSet::position(text, offset);
  return at.line == 0
             ? std::string()
             : std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
}

bool isError(const RuleSetFinding& finding) {
  return finding.severity == RuleSetFinding::Severity::Error;
}

// FILE:LINE:COLUMN: error|warning: WHERE: WHAT, one line per finding.
void printFindings(std::ostream& out, const std::string& name,
                   const std::string& text,
                   const std::vector<RuleSetFinding>& findings) {
  for (const RuleSetFinding& finding : findings) {
    out << name << ':' << position(text, finding.offset)
        << (isError(finding) ? "error: " : "warning: ")
        << (finding.path.empty() ? "rule set" : finding.path) << ": "
        << finding.message << '\n';
  }
}

std::string compactJson(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

bool isScalar(const Json::Value& value) {
  return !value.isArray() && !value.isObject();
}

// A container of scalars on one line, ["a", "b"] or {"a": 1}, if it is short.
bool writeFlat(std::string& out, const Json::Value& value) {
  constexpr std::size_t kFlatWidth = 60;
  if (isScalar(value)) {
    out += compactJson(value);
    return true;
  }
  const auto scalarList = [](const Json::Value& member) {
    return isScalar(member) ||
           (member.isArray() &&
            std::all_of(member.begin(), member.end(), isScalar));
  };
  if (!std::all_of(value.begin(), value.end(),
                   value.isObject() ? scalarList : isScalar)) {
    return false;
  }
  std::string text;
  for (auto it = value.begin(); it != value.end(); ++it) {
    text += text.empty() ? "" : ", ";
    if (value.isObject()) {
      text += compactJson(Json::Value(it.name())) + ": ";
    }
    if (!writeFlat(text, *it)) {
      return false;
    }
  }
  if (value.isObject() && text.size() > kFlatWidth) {
    return false;
  }
  out += value.isArray() ? "[" + text + "]" : "{" + text + "}";
  return true;
}

// JSON as people write it: two spaces a level, "name": value, and short
// containers of scalars on one line.
void writePretty(std::string& out, const Json::Value& value,
                 const std::string& indent) {
  if (writeFlat(out, value)) {
    return;
  }
  const std::string inner = indent + "  ";
  out += value.isArray() ? "[\n" : "{\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    out += first ? "" : ",\n";
    first = false;
    out += inner;
    if (value.isObject()) {
      out += compactJson(Json::Value(it.name())) + ": ";
    }
    writePretty(out, *it, inner);
  }
  out += "\n" + indent + (value.isArray() ? "]" : "}");
}

std::string jsonText(const Json::Value& value) {
  std::string out;
  writePretty(out, value, "");
  return out;
}

std::string count(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

int lint(const std::vector<std::string>& paths, LintOptions options) {
  int status = kAccepted;
  for (const std::string& path : paths) {
    const std::optional<Rules> rules = loadRules(path);
    if (!rules) {
      status = kTrouble;
      continue;
    }
    const std::string& name = rules->name;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    const std::vector<RuleSetFinding> findings = findingsOf(*rules, options);
    for (const RuleSetFinding& finding : findings) {
      (isError(finding) ? errors : warnings) += 1;
    }
    printFindings(std::cout, name, rules->text, findings);
    if (errors + warnings == 0) {
      std::cout << name << ": no problems found\n";
    } else {
      std::cout << name << ": " << count(errors, "error") << ", "
                << count(warnings, "warning") << '\n';
    }
    if (errors > 0 && status == kAccepted) {
      status = kRefused;
    }
  }
  return status;
}

// --lint --format=json: every file's findings in one array, for editors and
// CI annotations. Unreadable files are reported on stderr, as in text form;
// the other files' findings are all in the array. Paths and messages are
// valid UTF-8 (the lint sees to it); so is a file name, its bad bytes shown
// as U+FFFD.
int lintAsJson(const std::vector<std::string>& paths, LintOptions options) {
  int status = kAccepted;
  Json::Value all(Json::arrayValue);
  for (const std::string& path : paths) {
    const std::optional<Rules> rules = loadRules(path);
    if (!rules) {
      status = kTrouble;
      continue;
    }
    for (const RuleSetFinding& finding : findingsOf(*rules, options)) {
      const RuleSet::Position at =
          RuleSet::position(rules->text, finding.offset);
      Json::Value entry(Json::objectValue);
      entry["file"] = utf8text::sanitized(rules->name);
      entry["line"] = Json::UInt64{at.line};
      entry["column"] = Json::UInt64{at.column};
      entry["severity"] = isError(finding) ? "error" : "warning";
      entry["path"] = finding.path;
      entry["message"] = finding.message;
      all.append(std::move(entry));
      if (isError(finding) && status == kAccepted) {
        status = kRefused;
      }
    }
  }
  std::cout << jsonText(all) << '\n';
  return status;
}

// --schema: the parameters' JSON Schema, only for a rule set that lints
// without errors, since the checker reads any other one otherwise than it
// is written.
int exportSchema(const std::string& path) {
  const std::optional<Rules> rules = loadRules(path);
  if (!rules) {
    return kTrouble;
  }
  printFindings(std::cerr, rules->name, rules->text, rules->findings);
  if (!rules->ruleSet.ok()) {
    complain(rules->name +
             ": not exported: the rule set has errors (see above)");
    return kRefused;
  }
  std::cout << jsonText(paramcheck::parametersSchema(rules->ruleSet.json()))
            << '\n';
  return kAccepted;
}

// Why the file at `path` is refused before the library opens it, or "". A
// file stat() cannot see is left to the library, which says why in its words.
std::string refusalOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? refusal(info, true) : "";
}

// "cannot read FILE: WHY" on stderr; false.
bool complainOf(const std::string& file, const std::string& why) {
  complain("cannot read " + file + ": " + why);
  return false;
}

// The files --openapi reads: the service description, then each rule-set
// file its routes name, found as the library finds them (an absolute path,
// or one relative to the description's directory). The library reads them
// itself, unbounded, so each is checked here first; the description is read
// here, within the bound, only for the names. A description that does not
// parse names nothing here; the library says why. False, with a complaint
// on stderr, when one is refused. The loop's worst case is three stat()s per
// route, one per place.
bool inputsBounded(const std::string& path) {
  std::string error = refusalOf(path);
  std::optional<std::string> text;
  if (error.empty()) {
    text = readAll(path, error);
    // Other read errors are the library's to report; a file that grew past
    // the bound since its stat() is not.
    if (!text && error != tooLarge()) {
      return true;
    }
  }
  if (!text) {
    return complainOf(path, error);
  }
  // As the library reads a description, so that it names the same files.
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string& contents = *text;
  Json::Value service;
  try {
    if (!reader->parse(contents.data(), contents.data() + contents.size(),
                       &service, nullptr)) {
      return true;
    }
  } catch (const Json::Exception&) {  // nesting beyond the reader's limit
    return true;
  }
  const std::size_t slash = path.rfind('/');
  const std::string base =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (!service.isObject() || !service["routes"].isArray()) {
    return true;
  }
  for (const Json::Value& route : service["routes"]) {
    // One rule-set file, or one per place ("path", "query", "body").
    const Json::Value& named = route.isObject() ? route["rules"] : route;
    Json::Value names(Json::arrayValue);
    if (named.isObject()) {
      for (const Json::Value& name : named) {
        names.append(name);
      }
    } else {
      names.append(named);
    }
    for (const Json::Value& name : names) {
      if (!name.isString() || name.asString().empty()) {
        continue;
      }
      const std::string file =
          name.asString()[0] == '/' ? name.asString() : base + name.asString();
      error = refusalOf(file);
      if (!error.empty()) {
        return complainOf(file, error);
      }
    }
  }
  return true;
}

// --openapi: the service's OpenAPI document, as the library builds it.
int exportOpenApi(const std::string& path) {
  if (!inputsBounded(path)) {
    return kTrouble;
  }
  Json::Value document;
  std::string error;
  if (!paramcheck::openApiDocument(path, document, error)) {
    complain(error);
    return kTrouble;
  }
  std::cout << jsonText(document) << '\n';
  return kAccepted;
}

// How a check's outcome is shown.
enum class Format { kText, kJson };

struct CheckMode {
  // The parameters come from this query string instead of a file.
  std::optional<std::string> query;
  bool throughRequest = false;
  bool allKeys = false;
  Format format = Format::kText;
  // The words of --format=json's details.
  paramcheck::Catalogue words;
};

// The directory of the catalogues: $PARAMCHECK_MESSAGES, or the one beside
// the tool's own binary.
std::string messagesDir() {
  const char* own = std::getenv("PARAMCHECK_MESSAGES");
  if (own != nullptr && *own != '\0') {
    return own;
  }
  std::string binary(4096, '\0');
  const ssize_t size =
      ::readlink("/proc/self/exe", binary.data(), binary.size());
  if (size <= 0 || static_cast<std::size_t>(size) == binary.size()) {
    return PARAMCHECK_MESSAGES_FROM_BIN;  // relative to the working directory
  }
  binary.resize(static_cast<std::size_t>(size));
  return binary.substr(0, binary.rfind('/') + 1) + PARAMCHECK_MESSAGES_FROM_BIN;
}

// The languages `dir` has a catalogue of, English always among them, in
// order.
std::set<std::string> languagesIn(const std::string& dir) {
  std::set<std::string> out = {"en"};
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    return out;
  }
  // Every entry once: linear in the directory.
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const std::size_t dot = name.size() > 5 ? name.size() - 5 : 0;
    if (dot > 0 && name.compare(dot, 5, ".json") == 0) {
      out.insert(name.substr(0, dot));
    }
  }
  ::closedir(listing);
  return out;
}

// A language tag as a file name may hold it: letters, digits and '-', a
// letter first, at most 35 bytes (no '/', no "..").
bool isLanguageTag(const std::string& tag) {
  return !tag.empty() && tag.size() <= 35 &&
         std::isalpha(static_cast<unsigned char>(tag[0])) != 0 &&
         std::all_of(tag.begin(), tag.end(),
                     [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) !=
                                  0 ||
                              c == '-';
                     }) &&
         tag.back() != '-';
}

// The catalogue --lang names, or the exit status when there is none to use.
std::optional<paramcheck::Catalogue> loadLanguage(std::string tag,
                                                  int& status) {
  std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  const std::string dir = messagesDir();
  const std::set<std::string> languages = languagesIn(dir);
  std::string file = isLanguageTag(tag) ? tag : "";
  // "de-CH" falls back to "de": the longest tag with a catalogue, one step
  // per subtag of a tag of at most 35 bytes.
  while (!file.empty() && languages.count(file) == 0) {
    const std::size_t dash = file.rfind('-');
    file = dash == std::string::npos ? "" : file.substr(0, dash);
  }
  if (file.empty()) {
    std::string list;
    for (const std::string& language : languages) {
      list += (list.empty() ? "" : ", ") + language;
    }
    status = usageError("--lang takes a language with a catalogue: " + list);
    return std::nullopt;
  }
  if (file == "en") {
    return paramcheck::Catalogue::english();
  }
  const std::string path = dir + "/" + file + ".json";
  std::string error;
  const std::optional<std::string> text = readAll(path, error);
  if (!text) {
    complain("cannot read " + path + ": " + error);
    status = kTrouble;
    return std::nullopt;
  }
  std::vector<RuleSetFinding> findings;
  paramcheck::Catalogue words = paramcheck::Catalogue::parse(*text, &findings);
  for (const RuleSetFinding& finding : findings) {
    std::cerr << path << ':' << position(*text, finding.offset)
              << (isError(finding) ? "error: " : "warning: ")
              << (finding.path.empty() ? "catalogue" : finding.path) << ": "
              << finding.message << '\n';
  }
  if (!words.ok()) {
    complain(path + ": the catalogue has errors (see above)");
    status = kTrouble;
    return std::nullopt;
  }
  return words;
}

// The JSON form of a check's outcome: the verdict and the report's errors,
// exactly as its problem details give them to a client, in `words`.
void printJson(bool accepted, const CheckReport& report,
               const paramcheck::Catalogue& words) {
  Json::Value out(Json::objectValue);
  out["accepted"] = accepted;
  Json::Value errors = report.problem(400, words)["errors"];
  out["errors"] = errors.isArray() ? errors : Json::Value(Json::arrayValue);
  Json::StreamWriterBuilder builder;
  // One line: a script reads one object per run.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::cout << Json::writeString(builder, out) << '\n';
}

// The parameters to check: the query of --query, or a file's JSON object.
std::optional<Document> loadParams(const std::string& paramsPath,
                                   const CheckMode& mode) {
  if (!mode.query) {
    if (paramsPath == "-" && isatty(STDIN_FILENO) != 0) {
      complain("reading the parameters from standard input (end with Ctrl-D)");
    }
    return load(paramsPath);
  }
  Document document{*mode.query, Json::Value()};
  std::string error;
  if (!ParameterInput::parseQuery(document.text, document.value, error)) {
    complain("the query cannot be read: " + error);
    return std::nullopt;
  }
  return document;
}

int check(const std::string& rulesPath, const std::string& paramsPath,
          const CheckMode& mode) {
  const std::optional<Rules> rules = loadRules(rulesPath);
  if (!rules) {
    return kTrouble;
  }
  // Text that is not strict JSON (a comment, a name given twice) is never
  // checked against: the tool says why. A rule set that reads but has lint
  // errors is tried as written, as a handler holding it would, so that its
  // faults show as the checker reports them (or as what it raises).
  if (!rules->ruleSet.ok() && rules->ruleSet.json().isNull()) {
    printFindings(std::cerr, rules->name, rules->text, rules->findings);
    complain(rules->name +
             ": the checker cannot use this rule set: it has errors (see "
             "above)");
    return kTrouble;
  }
  const bool prepared = rules->ruleSet.ok();
  const RuleSet& ruleSet = rules->ruleSet;
  const Json::Value& raw = ruleSet.json();
  std::optional<Document> params = loadParams(paramsPath, mode);
  if (!params) {
    return kTrouble;
  }
  const bool json = mode.format == Format::kJson;
  // Without --all or --format the tool calls the plain check a handler calls.
  const bool withReport = mode.allKeys || json;
  CheckOptions options;
  options.allKeys = mode.allKeys;
  // In JSON the reasons are in the output; they go nowhere else.
  options.syslog = !json;
  CheckReport report;
  // The checker reports through syslog; LOG_PERROR copies each line to
  // stderr, so the user sees the reasons as a handler's log would show them.
  if (options.syslog) {
    openlog(kProgram, LOG_PERROR, LOG_USER);
  }
  bool accepted = false;
  try {
    const auto run = [&](const auto& rules) {
      if (mode.throughRequest) {
        KEST::APIRequest request(params->value);
        return withReport
                   ? ParameterChecker::check(&request, rules, report, options)
                   : ParameterChecker::check(&request, rules);
      }
      if (withReport) {
        return ParameterChecker::check(std::move(params->value), rules, report,
                                       options);
      }
      return ParameterChecker::check(std::move(params->value), rules);
    };
    accepted = prepared ? run(ruleSet) : run(raw);
  } catch (const std::exception& e) {
    if (options.syslog) {
      closelog();
    }
    complain(displayName(rulesPath) +
             ": the checker cannot use this rule set: " + e.what() +
             " (run paramcheck --lint " + displayName(rulesPath) + ")");
    return kTrouble;
  }
  if (options.syslog) {
    closelog();
  }
  if (json) {
    printJson(accepted, report, mode.words);
  } else {
    std::cout << (accepted ? "accepted" : "refused") << '\n';
  }
  return accepted ? kAccepted : kRefused;
}

int run(int argc, char** argv) {
  bool lintMode = false;
  LintOptions lintOptions;
  bool schemaMode = false;
  bool openApiMode = false;
  bool throughRequest = false;
  bool allKeys = false;
  std::optional<std::string> query;
  std::optional<std::string> lang;
  Format format = Format::kText;
  bool optionsEnded = false;
  std::vector<std::string> paths;
  // With --lint, --query is a flag (the rule sets are meant for a query);
  // otherwise it takes the query string to check.
  bool linting = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    linting = linting || std::string(argv[i]) == "--lint";
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      paths.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return kAccepted;
    } else if (arg == "--version") {
      std::cout << kProgram << ' ' << PARAMCHECK_VERSION << " (JsonCpp "
                << JSONCPP_VERSION_STRING << ")\n";
      return kAccepted;
    } else if (arg == "--lint") {
      lintMode = true;
    } else if (arg == "--query" && linting) {
      lintOptions.query = true;
    } else if (arg == "--schema") {
      schemaMode = true;
    } else if (arg == "--openapi") {
      openApiMode = true;
    } else if (arg == "--query" && !linting) {
      if (i + 1 == argc) {
        return usageError("--query needs the query string, as --query 'a=1'");
      }
      query = argv[++i];
    } else if (arg.rfind("--query=", 0) == 0) {
      query = arg.substr(std::strlen("--query="));
    } else if (arg == "--lang") {
      if (i + 1 == argc) {
        return usageError("--lang needs a language, as --lang de");
      }
      lang = argv[++i];
    } else if (arg.rfind("--lang=", 0) == 0) {
      lang = arg.substr(std::strlen("--lang="));
    } else if (arg == "--request") {
      throughRequest = true;
    } else if (arg == "--all") {
      allKeys = true;
    } else if (arg == "--format=text") {
      format = Format::kText;
    } else if (arg == "--format=json") {
      format = Format::kJson;
    } else if (arg.rfind("--format", 0) == 0) {
      return usageError("--format takes text or json, as --format=json");
    } else {
      return usageError("unknown option " + arg);
    }
  }
  if (lang && (openApiMode || schemaMode || lintMode)) {
    return usageError(
        "--lang gives the words of a check's --format=json output; "
        "--lint, --schema and --openapi have none");
  }
  if (openApiMode) {
    if (schemaMode || lintMode || throughRequest || allKeys ||
        format == Format::kJson) {
      return usageError("--openapi takes no other option");
    }
    if (paths.size() != 1 || paths[0] == "-") {
      return usageError("--openapi needs exactly one service file");
    }
    return exportOpenApi(paths[0]);
  }
  if (schemaMode) {
    if (lintMode || throughRequest || allKeys || lintOptions.query || query ||
        format == Format::kJson) {
      return usageError("--schema takes no other option");
    }
    if (paths.size() != 1) {
      return usageError("--schema needs exactly one rule set");
    }
    return exportSchema(paths[0]);
  }
  if (lintMode) {
    if (throughRequest) {
      return usageError("--lint takes no parameters, so --request has no use");
    }
    if (allKeys) {
      return usageError("--lint takes no parameters, so --all has no use");
    }
    if (query) {
      return usageError("--lint takes no parameters, so --query has no use");
    }
    if (paths.empty()) {
      return usageError("--lint needs at least one rule set");
    }
    int fromStdin = 0;
    for (const std::string& path : paths) {
      fromStdin += path == "-" ? 1 : 0;
    }
    if (fromStdin > 1) {
      return usageError("standard input can be read only once");
    }
    return format == Format::kJson ? lintAsJson(paths, lintOptions)
                                   : lint(paths, lintOptions);
  }
  if (lintOptions.query) {
    return usageError("--query goes with --lint");
  }
  if (paths.empty()) {
    return usageError("missing the rule set, RULES.json");
  }
  if (query && paths.size() > 1) {
    return usageError("--query gives the parameters; give RULES.json alone");
  }
  if (paths.size() > 2) {
    return usageError("too many arguments; give RULES.json and PARAMS.json");
  }
  const std::string paramsPath = paths.size() == 2 ? paths[1] : "-";
  if (!query && paths[0] == "-" && paramsPath == "-") {
    return usageError(
        "the rule set and the parameters cannot both come from standard "
        "input");
  }
  if (lang && format != Format::kJson) {
    return usageError(
        "--lang gives the words of --format=json output; add --format=json");
  }
  CheckMode mode;
  if (lang) {
    int status = kTrouble;
    std::optional<paramcheck::Catalogue> words = loadLanguage(*lang, status);
    if (!words) {
      return status;
    }
    mode.words = std::move(*words);
  }
  mode.query = std::move(query);
  mode.throughRequest = throughRequest;
  mode.allKeys = allKeys;
  mode.format = format;
  return check(paths[0], paramsPath, mode);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    complain(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    complain("unexpected failure");
  }
  return kTrouble;
}
