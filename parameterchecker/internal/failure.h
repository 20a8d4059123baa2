// failure.h - what the checker knows of a failure where it finds it, and the
// report's side: turning that into a record with its pointer and message.
// Private to the library; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_FAILURE_H
#define PARAMETERCHECKER_INTERNAL_FAILURE_H

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parameterchecker.h"

namespace paramcheck::internal {

// Where a value sits in the parameters: a chain of steps up to a top-level
// key, built on the stack as the walk goes down, and read only when a failure
// is reported.
struct KeyPath {
  std::string_view name;  // a member step's name
  const KeyPath* parent = nullptr;
  bool isIndex = false;  // an array element: `index`, not `name`
  Json::ArrayIndex index = 0;
};

// The path as log lines and messages show it: a top-level key is its name, a
// nested one "filter.status" or "items[3].qty".
std::string displayOf(const KeyPath& key);

// The path as a JSON pointer (RFC 6901): "/items/3/qty".
void appendPointer(std::string& out, const KeyPath& key);

struct FailureExtra;

// A count or bound as a record's params hold it: a signed integer, as
// JsonCpp reads every whole number up to 2^63 - 1 from a text, so that
// params compare equal to the same JSON parsed.
inline Json::Value countValue(std::uint64_t count) {
  if (count <= static_cast<std::uint64_t>(INT64_MAX)) {
    return Json::Value(static_cast<Json::Int64>(count));
  }
  return Json::Value(static_cast<Json::UInt64>(count));
}

// What the key rule being judged says of its failures' words: its own
// message, and the bounds a type message states.
struct RuleWords {
  const Json::Value* message = nullptr;
  const Json::Value* minimum = nullptr;
  const Json::Value* exclusiveMinimum = nullptr;
  const Json::Value* maximum = nullptr;
  const Json::Value* exclusiveMaximum = nullptr;
  bool numeral = false;
};

// What a failure site knows about its failure, for the report. Made only
// when a report is kept.
struct Failure {
  FailureCode code = FailureCode::MissingKey;
  // The value judged (for MissingGroup and UnknownKey beyond the named ones,
  // the object), or null for the parameters as a whole.
  const KeyPath* key = nullptr;
  int typeCode = 0;
  Json::ValueType got = Json::nullValue;
  bool hasIndex = false;  // BadElement: the element at `index` of `key`
  Json::ArrayIndex index = 0;
  const Json::Value* group = nullptr;  // MissingGroup: the group's names
  // MissingDependency, ConflictingKeys: the names the record lists.
  std::vector<std::string> names;
  // The message's form and params, where the site knows them (the
  // constraints, which know their bound); null for the report to work out
  // from the fields.
  const char* form = nullptr;
  Json::Value params;
  // The value judged, for the kind found (null: only `got` is known).
  const Json::Value* value = nullptr;
  // Set by the report's sink: the key rule judged, and the check's location.
  const RuleWords* rule = nullptr;
  std::string_view location;
  // A message of the site's own, for a failure with no form.
  std::string message;
};

// The record of a failure: its fields, its message in the built-in English,
// and a private part of its own (`shared` gives the check's location).
CheckFailure makeRecord(Failure&& failure, std::string logLine,
                        const FailureExtra* shared);

// True iff `code` is a name a handler may give a failure of its own:
// [a-z][a-z0-9_]*, at most 64 bytes, and no name of the library's codes.
bool isHandlerCode(const std::string& code);

// The private parts of the report's types: every member added after 2.0.0
// goes here, never into the public structs, whose layout handlers compiled.
struct FailureExtra {
  std::string codeName;   // Custom: the handler's name for its failure
  std::string location;   // "path", "query", "body", "header" or ""
  Json::Value params;     // the bounds as data; Custom: what add() was given
  std::string form;       // the message's form in a catalogue
  std::string subject;    // what {key} stands for, as messages show it
  bool ownWords = false;  // the rule's own message: no catalogue replaces it
#if defined(PARAMETERCHECKER_ABI_PROBE)
  std::string probe = "a member added in a later release";
#endif
};

struct OptionsExtra {
#if defined(PARAMETERCHECKER_ABI_PROBE)
  std::string probe = "a member added in a later release";
#endif
};

struct ReportExtra {
  std::string location;  // the last check's, when it had one
#if defined(PARAMETERCHECKER_ABI_PROBE)
  std::string probe = "a member added in a later release";
#endif
};

// The library's way into the private parts.
struct RecordAccess {
  // Starts a check with a report: raises std::invalid_argument for a
  // location that is none of the four (the report unchanged), then clears
  // the report and takes the location as its last. Returns whether the
  // check's records carry the location (a private part each).
  static bool beginCheck(CheckReport& report, const CheckOptions& options);

  static void setExtra(CheckFailure& record,
                       std::shared_ptr<const FailureExtra> extra) {
    record.extra_ = std::move(extra);
  }
  static const FailureExtra* extraOf(const CheckFailure& record) {
    return record.extra_.get();
  }
};

// Appends a key, name or rule-set text as a message shows it: bytes below
// 0x20 as JSON escapes, a byte sequence that is not UTF-8 as U+FFFD, cut at a
// character boundary (with "...") past `limit` bytes.
void appendShown(std::string& out, std::string_view name,
                 std::size_t limit = 120);

}  // namespace paramcheck::internal

#endif  // PARAMETERCHECKER_INTERNAL_FAILURE_H
