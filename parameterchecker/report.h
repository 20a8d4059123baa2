// parameterchecker/report.h - why a check refused its parameters: the
// records a check with a report fills, the options it takes, and the
// problem details (RFC 9457) a handler sends back.
//
//   #include <parameterchecker.h>  // which includes this header
//
//   paramcheck::CheckReport report;
//   paramcheck::CheckOptions options;
//   options.allKeys = true;
//   options.location = "query";
//   if (!ParameterChecker::check(query, kQueryRules, report, options) ||
//       minPrice > maxPrice) {
//     if (minPrice > maxPrice) {
//       report.add("price_range", "/min_price",
//                  "min_price must not exceed max_price");
//     }
//     return reply(400, report.problem());
//   }
//
// Records that can grow: CheckFailure, CheckOptions and CheckReport keep the
// public fields they have and hold one private pointer besides, to a part
// only the library sees. Every member a 2.x minor release adds lives behind
// that pointer and is read through an accessor, so the three types keep
// their size and layout, and a handler built against 2.0.0 runs unchanged
// against any 2.x library. A record's private part is shared between its
// copies and never changed once made; copying a record costs what copying
// its fields costs. The record's parameters as JSON (params()) already live
// there; a log line formatted only when it is read would too, as an option
// that leaves logLine empty and an accessor that formats the line on demand.
//
// Threads: a report or record is a value like any other; distinct objects
// may be used at once, one object from one thread at a time.

#ifndef PARAMETERCHECKER_REPORT_H
#define PARAMETERCHECKER_REPORT_H

#include <json/json.h>
#include <parameterchecker/export.h>

#include <memory>
#include <string>
#include <vector>

namespace paramcheck {

class Catalogue;  // <parameterchecker/catalogue.h>: the words in a language

namespace internal {
struct FailureExtra;
struct OptionsExtra;
struct ReportExtra;
struct RecordAccess;
}  // namespace internal

// Why a check refused its parameters: one code per kind of failure. The values
// are stable; a new code only ever goes at the end.
enum class FailureCode : int {
  // A key the rule marks "necessary" is absent. Sets key, pointer.
  MissingKey = 0,
  // A present key's rule has no "type" (the rule set's fault). Sets key,
  // pointer.
  NoType = 1,
  // A present key's rule names no defined RuleType (the rule set's fault).
  // Sets key, pointer, typeCode (the code read).
  UnknownType = 2,
  // The value as a whole is of the wrong kind: any refusal of codes 1 to 7,
  // a single string for code 8, a single object for code 13, a value that is
  // neither the single kind nor an array for codes 8 to 13 and 15. Sets key,
  // pointer, typeCode, got.
  WrongType = 3,
  // An array whose element is of the wrong kind (codes 8 to 13). Sets key,
  // pointer ("/KEY/INDEX"), typeCode, got (the element's kind), hasIndex and
  // index (the first bad element).
  BadElement = 4,
  // Code 15 got the empty string. Sets key, pointer, typeCode, got.
  EmptyString = 5,
  // Code 15 got a string with a byte other than 0 to 9. Sets key, pointer,
  // typeCode, got.
  NonDigit = 6,
  // No name of a has_one group is present. Sets names (the group's names, as
  // asString() gives them, in order); key and pointer are empty.
  MissingGroup = 7,
  // The request overload was given a null request (the caller's fault).
  // key and pointer are empty.
  NoRequest = 8,
  // A number below "minimum", or not above "exclusiveMinimum" (the value or
  // an element; under code 15 also a digit string's decimal value).
  BelowMinimum = 9,
  // A number above "maximum", or not below "exclusiveMaximum".
  AboveMaximum = 10,
  // An integer that is not a multiple of "multipleOf".
  NotMultiple = 11,
  // A string with fewer code points than "minLength".
  TooShort = 12,
  // A string with more code points than "maxLength".
  TooLong = 13,
  // A string in which "pattern" finds no match.
  NoMatch = 14,
  // A value equal to no member of "enum".
  NotInEnum = 15,
  // An array with fewer elements than "minItems".
  TooFewItems = 16,
  // An array with more elements than "maxItems".
  TooManyItems = 17,
  // With "uniqueItems", an element equal to an earlier one; index is the
  // later one, and the message names both.
  DuplicateItem = 18,
  // Under "additionalProperties": false, a key the rule set does not know.
  UnknownKey = 19,
  // A string that a length or pattern constraint applies to is not valid
  // UTF-8.
  InvalidUtf8 = 20,
  // A constraint of the wrong shape (a string "maximum", a pattern that does
  // not compile, rule sets nested too deep), a source that cannot list its
  // keys under "additionalProperties": false, or a prepared rule set with
  // errors: the service's fault, whatever the client sent.
  BadRule = 21,
  // A failure the handler added itself with CheckReport::add(): a rule of its
  // own (one key bounded by another, an id that must exist). Its name is the
  // handler's, CheckFailure::codeName(); the library never makes one and
  // never logs one.
  Custom = 22,
  // A string that "format" names a shape for (a date, an e-mail address, a
  // UUID, ...) has another shape. Sets key, pointer (an element's for codes
  // 8 and 9), typeCode.
  WrongFormat = 23,
  // Under code 3 with "numeral": true, a string that is not a JSON number
  // (or one whose exponent is beyond +-10000). Sets key, pointer, typeCode,
  // got.
  NotANumber = 24,
  // Fewer parameters present than the rule set's "minProperties". key and
  // pointer are the rule set's own object ("" at the top).
  TooFewKeys = 25,
  // More parameters present than the rule set's "maxProperties".
  TooManyKeys = 26,
  // Under "dependentRequired", a present key needs one that is absent. key
  // and pointer are the absent key's; names holds the present key that
  // needs it.
  MissingDependency = 27,
  // More than one name of an "at_most_one" group is present. key and
  // pointer are the rule set's own object; names holds the present ones.
  ConflictingKeys = 28,
  // With allKeys, the failing elements of one array past the first 16 that
  // have records of their own (key and pointer are the array's), or the
  // failures of a check past the 255 records a report holds (key and
  // pointer empty): one record that counts them, never more.
  MoreFailures = 29,
  // A body read straight from its text (paramcheck::checkBody) that is not
  // strict JSON within its limits: one record, key and pointer empty, the
  // message the reader's (never the text).
  NotJson = 30,
  // A body whose JSON value is not an object: one record, key and pointer
  // empty; params "found" names the kind.
  NotAnObject = 31,
  // A query read straight from its text (paramcheck::checkQuery) that the
  // reader refuses: as NotJson.
  BadQuery = 32,
};

// The stable snake_case name of a code ("missing_key", "no_type",
// "unknown_type", "wrong_type", "bad_element", "empty_string", "non_digit",
// "missing_group", "no_request", "below_minimum", "above_maximum",
// "not_multiple", "too_short", "too_long", "no_match", "not_in_enum",
// "too_few_items", "too_many_items", "duplicate_item", "unknown_key",
// "invalid_utf8", "bad_rule", "custom", "wrong_format", "not_a_number",
// "too_few_keys", "too_many_keys", "missing_dependency",
// "conflicting_keys", "more_failures", "not_json", "not_an_object",
// "bad_query"), as problem() gives it under "code"
// for the library's own codes. Null for a value that is no FailureCode.
PARAMETERCHECKER_EXPORT const char* failureCodeName(FailureCode code);

// One failure, made where its log line is made, or added by the handler.
struct PARAMETERCHECKER_EXPORT PARAMETERCHECKER_STRING_ABI CheckFailure {
  // What failed.
  FailureCode code = FailureCode::MissingKey;
  std::string key;  // the key judged; empty for MissingGroup
  // MissingGroup: the group's names, in order; MissingDependency: the key
  // that needs the absent one; ConflictingKeys: the group's present names.
  std::vector<std::string> names;
  int typeCode = 0;  // the rule's type code where one was read, else 0
  Json::ValueType got = Json::nullValue;  // WrongType, BadElement, EmptyString,
                                          // NonDigit: the kind of value found
  bool hasIndex = false;                  // BadElement: index is set
  Json::ArrayIndex index = 0;             // BadElement: the first bad element
  // The JSON pointer (RFC 6901) into the parameters: "/KEY", "/KEY/INDEX"
  // for BadElement, "" for MissingGroup and NoRequest; "~" is written "~0"
  // and "/" is written "~1".
  std::string pointer;
  // Plain English for a client: what the rule wants and what kind of value
  // was found, never the value itself, and no source line. Keys and names
  // appear as written, except that bytes below 0x20 appear as their JSON
  // escapes ("\n", "\u0000"); a long key is cut short.
  std::string message;
  // The line exactly as syslog gets it (or would have, with syslog off):
  // "parameterchecker.cpp:LINE <reason>". Empty for a Custom record, which
  // the library does not log.
  std::string logLine;

  // The code as problem() writes it under "code": failureCodeName(code), or
  // the handler's own name for a Custom record. Never null; valid while the
  // record is.
  const char* codeName() const;
  // Where the key came from: "path", "query", "body" or "header", as the
  // check's CheckOptions::location said, or empty.
  const std::string& location() const;
  // The parameters the handler gave add() for a Custom record; null when it
  // gave none.
  const Json::Value& params() const;

 private:
  friend struct internal::RecordAccess;
  // Every member added after 2.0.0: shared, never changed once made, and
  // null when the record has none of them.
  std::shared_ptr<const internal::FailureExtra> extra_;
};

// What a check with a report asks for besides the verdict.
struct PARAMETERCHECKER_EXPORT PARAMETERCHECKER_STRING_ABI CheckOptions {
  // The defaults: the first failing key only, syslog on, no location.
  CheckOptions() = default;
  // {allKeys, syslog}, as 1.x wrote it.
  CheckOptions(bool allKeysToo, bool syslogToo)
      : allKeys(allKeysToo), syslog(syslogToo) {}
  // CheckOptions{allKeys}, as 1.x wrote it; a bare bool never converts.
  explicit CheckOptions(bool allKeysToo) : allKeys(allKeysToo) {}

  // Judge every key under "field", not only up to the first failure, and
  // inside each every failing element of an array (16 an array, then one
  // MoreFailures record counting the rest) and every key of a nested rule
  // set; at most 256 records a check, the last counting what was left out.
  bool allKeys = false;
  // Also write each failure's line to syslog.
  bool syslog = true;
  // Where the parameters came from, copied into every record of the check
  // and written as "in" by problem(): empty (the default), "path", "query",
  // "body" or "header". Anything else makes the check raise
  // std::invalid_argument before it reads the rule set or the source.
  std::string location;

 private:
  // Every option added after 2.0.0; null while none is set.
  std::shared_ptr<const internal::OptionsExtra> extra_;
};

// The failures of one check, in the order of their log lines, then those
// the handler adds or merges in, in the order of the calls.
struct PARAMETERCHECKER_EXPORT PARAMETERCHECKER_STRING_ABI CheckReport {
  // One record per failure.
  std::vector<CheckFailure> failures;

  // True iff a record is NoType, UnknownType, NoRequest or BadRule: the
  // service's rule set or call is wrong, whatever the client sent. A Custom
  // record never counts.
  bool serverFault() const;

  // The failures as RFC 9457 problem details, ready to send as
  // application/problem+json: "type" ("about:blank"), "title" (the phrase of
  // `status`, absent for a status without one), "status", "detail" (a
  // sentence giving the number of failures) and "errors", an array with one
  // object per failure: "pointer" (the pointer as a URI fragment, "#" then
  // the pointer with bytes outside a fragment's characters percent-encoded),
  // "code" (codeName()), "detail" (the message), "in" (the location) for a
  // record that has one, and "names" (an array of strings) for MissingGroup,
  // MissingDependency and ConflictingKeys.
  // Custom records are rendered and counted like the library's own.
  Json::Value problem(int status = 400) const;
  // As above, in the words of `words`: the title, the detail sentence and
  // each error's detail, from the catalogue's templates and the records'
  // params (what it lacks in the built-in English). A record with the rule's
  // own "message", and a handler's own, keep their words.
  Json::Value problem(int status, const Catalogue& words) const;

  // Appends a failure of the handler's own, a Custom record: `code` is the
  // handler's name for it, [a-z][a-z0-9_]* and at most 64 bytes, and no name
  // the library gives one of its codes; `pointer` an RFC 6901 pointer into
  // the parameters ("" or starting with "/", "~" only as "~0" or "~1");
  // `message` plain text for the client, any byte sequence that is not UTF-8
  // replaced by U+FFFD. The record takes the location of the report's last
  // check, if any. It is not logged, and serverFault() ignores it. A code or
  // pointer outside those rules raises std::invalid_argument, the report
  // unchanged: a programmer's error.
  void add(const std::string& code, const std::string& pointer,
           const std::string& message);
  // As above, with the record's parameters (say, the bound it broke) as
  // JSON, readable as CheckFailure::params().
  void add(const std::string& code, const std::string& pointer,
           const std::string& message, const Json::Value& params);

  // Appends a copy of every record of `other`, in order: a handler checks
  // the path, the query and the body, each with its location, and merges
  // the reports into one reply. The location of other's last check, if it
  // had one, becomes this report's, so that a record added next takes it.
  void merge(const CheckReport& other);

 private:
  friend struct internal::RecordAccess;
  // The last check's location, and every member added after 2.0.0; null for
  // a report no located check has filled.
  std::shared_ptr<const internal::ReportExtra> extra_;
};

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_REPORT_H
