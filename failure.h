// failure.h - what the checker knows of a failure where it finds it, and the
// report's side: turning that into a record with its pointer and message.
// Private to the library; never installed.

#ifndef PARAMETERCHECKER_FAILURE_H
#define PARAMETERCHECKER_FAILURE_H

#include <json/json.h>

#include <string>
#include <string_view>

#include "parameterchecker.h"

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
  // The message, where the site writes it (the constraints, which know their
  // bound); empty for the report to write from the fields.
  std::string message;
};

CheckFailure makeRecord(const Failure& failure, std::string logLine);

// Appends a key, name or rule-set text as a message shows it: bytes below
// 0x20 as JSON escapes, a byte sequence that is not UTF-8 as U+FFFD, cut at a
// character boundary (with "...") past `limit` bytes.
void appendShown(std::string& out, std::string_view name,
                 std::size_t limit = 120);

#endif  // PARAMETERCHECKER_FAILURE_H
