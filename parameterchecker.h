// parameterchecker.h - decide whether a web-API request's parameters satisfy
// a rule set, before the handler acts on them.
//
// Declares ParameterChecker (the check itself), RuleType (the type codes a
// rule set may name) and the parameter sources Argument, JSONArg and APIArg,
// and includes <parameterchecker/report.h>, the failure report
// (paramcheck::CheckReport, CheckFailure, FailureCode, CheckOptions) that
// tells a handler why a request was refused. Every other name of the library
// is in namespace paramcheck, declared by a header of its own under
// <parameterchecker/...>: ruleset.h (a rule set read and prepared once),
// lint.h, input.h (query strings and bodies), jsonschema.h and openapi.h.
//
// A handler checking its request and telling the client why it was refused:
//
//   static const Json::Value kRules = parseRules(R"({
//       "field":   {"id":   {"type": 10, "necessary": true},
//                   "name": {"type": 4}},
//       "has_one": [["email", "phone"]]})");
//
//   void handle(KEST::APIRequest* request) {
//     paramcheck::CheckReport report;
//     paramcheck::CheckOptions options;
//     options.allKeys = true;  // every wrong key at once
//     if (!ParameterChecker::check(request, kRules, report, options)) {
//       if (report.serverFault()) {
//         return reply(500);  // our rule set or our call is wrong
//       }
//       return reply(400, "application/problem+json",
//                     Json::FastWriter().write(report.problem()));
//     }
//     ...
//   }
//
// The plain overloads, without a report, answer true or false and leave the
// reasons in the system log alone.
//
// Rule set: a JSON object. Its "field" member maps each parameter key to a
// key rule {"type": CODE, "necessary": BOOL}; its "has_one" member is an array
// of groups, each an array of key names of which at least one must be present.
// Both members are optional. A key rule may also bound the value ("minimum",
// "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf"), its length
// ("minLength", "maxLength", in code points), its text ("pattern", searched),
// its values ("enum") and an array's items ("minItems", "maxItems",
// "uniqueItems"); under codes 7, 12 and 13 its own "field", "has_one" and
// "additionalProperties" judge the object, or each object, as a nested rule
// set. "additionalProperties": false on a rule set refuses the keys it does
// not name. Other members are ignored. On a plain Json::Value rule set each
// "pattern" is compiled at every check that meets it; a paramcheck::RuleSet
// compiles it once.
//
// Logging: every failure writes exactly one line to syslog at LOG_ERR, in the
// form "parameterchecker.cpp:LINE <reason>". A passing check logs nothing. A
// check with a report and CheckOptions::syslog false writes nothing to syslog.
//
// Threads: the checker keeps no state and takes no locks; calls on different
// sources may run at once. A source or rule set must not be changed by another
// thread while a call uses it.
//
// Exceptions: the checker catches none, and raises one of its own alone: a
// CheckOptions::location that is not one of its four names raises
// std::invalid_argument, a programmer's error. What JsonCpp raises on a
// malformed rule set (say, a "type" that is a string), or what a source or
// request raises, reaches the caller of check().

#ifndef PARAMETERCHECKER_H
#define PARAMETERCHECKER_H

#include <json/json.h>
#include <parameterchecker/export.h>
#include <parameterchecker/report.h>
#include <zul5/apirequest.h>

#include <string>
#include <vector>

// The type code of a key rule, the integer under "type". Codes 1 to 7 carry
// the numbers of the Json::ValueType kinds they test, so a mismatch line
// ("t:4 is not match it's type 1") can be read against the enum. 14 is
// unassigned and refused like any other undefined code.
enum class RuleType : int {
  Int = 1,          // isInt(): a signed integer that fits in 32 bits
  UInt = 2,         // isUInt(): a non-negative integer that fits in 32 bits
  Real = 3,         // isDouble(): any number
  String = 4,       // isString(): a string, the empty one too
  Bool = 5,         // a boolean, or exactly the string "true" or "false"
  Array = 6,        // isArray(): any array, the empty one too
  Object = 7,       // isObject(): any object, the empty one too
  StringArray = 8,  // an array of strings; a single string is refused
  StringOrStringArray = 9,  // a string, or an array of strings
  IntOrIntArray = 10,       // an int (as code 1), or an array of them
  UIntOrUIntArray = 11,  // an integer in [0, 4294967295], or an array of them
  ObjectOrObjectArray = 12,  // an object, or an array of objects
  ObjectArray = 13,          // an array of objects; a single object is refused
  IntOrIntString = 15,       // an int (as code 1), or a non-empty string of 0-9
};

// A parameter source: how the checker reads the parameters it judges. The base
// class is itself a source with no parameters. Subclass it to check parameters
// held some other way; the checker calls has(key) once per judged key, and
// get(key) only after has(key) answered true, afresh for every test it makes.
// Answer the same value for the same key throughout one call.
//
// Sources are made as local objects of their concrete class; the destructor is
// not virtual, so never delete one through an Argument pointer.
//
// The destructor stays non-virtual because a virtual one would add slots to
// the vtable that hosts already compiled against; -Wnon-virtual-dtor is
// silenced for the source classes alone, so that a consumer building with it
// (and -Werror) still sees the warning for its own classes.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class PARAMETERCHECKER_EXPORT Argument {
 public:
  // True iff a parameter named `key` is present.
  // Keys are taken by value: the signatures are part of the interface.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual bool has(std::string /*key*/) { return false; }
  // The value of the parameter named `key`; null when there is none.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual Json::Value get(std::string /*key*/) {
    return Json::Value(Json::nullValue);
  }
};

// A source over a JSON object, of which it keeps its own copy. A member whose
// value is null counts as present. Parameters that are neither an object nor
// null (an array or a scalar a client sent as the body) have no members.
//
// get() of an absent key adds that key, with a null value, to the source's own
// copy (never to the caller's value); the checker never asks get() for a key
// that has() denied.
class PARAMETERCHECKER_EXPORT JSONArg : public Argument {
 public:
  // Keeps its own copy of `params`.
  explicit JSONArg(const Json::Value& params) { params_ = params; }

  bool has(std::string key) override {
    return hasMembers() && params_.isMember(key);
  }
  Json::Value get(std::string key) override {
    if (!hasMembers()) {
      return Json::Value(Json::nullValue);
    }
    return params_[key];
  }

 private:
  friend class ParameterChecker;
  bool hasMembers() const { return params_.isObject() || params_.isNull(); }

  Json::Value params_;
};

// A source over a request of the host's web-API library. It does not own the
// request, which must stay valid while the source is used.
class PARAMETERCHECKER_EXPORT APIArg : public Argument {
 public:
  // `request` must outlive the source.
  explicit APIArg(KEST::APIRequest* request) : request_(request) {}

  bool has(std::string key) override { return request_->HasParam(key); }
  Json::Value get(std::string key) override {
    return request_->GetParam(key, Json::Value(Json::nullValue));
  }

 private:
  KEST::APIRequest* request_;
};

namespace paramcheck {

// A source that can also list its keys, which a rule set with
// "additionalProperties": false needs to find the keys it does not know.
// A caller's own source derives from it instead of Argument to be checked
// against such a rule set; against any other source that rule set fails
// with BadRule. The Json::Value overloads and JSONArg list their keys
// themselves. Argument's two virtual functions keep their slots.
class PARAMETERCHECKER_EXPORT KeyedArgument : public Argument {
 public:
  // The name of every parameter present, each once, in any order.
  virtual std::vector<std::string> keys() { return {}; }
};
}  // namespace paramcheck
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace paramcheck {
class RuleSet;  // <parameterchecker/ruleset.h>: read and prepared once
}  // namespace paramcheck

// The check: static functions over a parameter source and a rule set.
class PARAMETERCHECKER_EXPORT ParameterChecker {
 public:
  // Returns true iff every key rule under ruleSet["field"] holds for `source`
  // and every group under ruleSet["has_one"] has at least one name present.
  //
  // Keys are judged in JsonCpp's member order (byte-wise ascending names), and
  // judging stops at the first key that fails: only that key is reported, and
  // later keys are neither judged nor logged. The has_one groups are judged
  // all the same, every unsatisfied group logging its own line. An empty or
  // null rule set accepts anything without asking the source.
  static bool check(Argument& source, const Json::Value& ruleSet);

  // As above, over a JSON object of parameters. Pass an rvalue (std::move) to
  // avoid copying the parameters. The caller's value is never changed.
  static bool check(Json::Value params, const Json::Value& ruleSet);

  // As above, over a request of the host's web-API library. A null request is
  // refused with a log line of its own.
  static bool check(KEST::APIRequest* request, const Json::Value& ruleSet);

  // The three checks above, with the same verdict, the same calls on the
  // source and the same log lines, that also fill `report`: it is cleared
  // first, then holds one record per failure, in the order of the lines.
  // Returns report.failures.empty(). With options.allKeys every key under
  // "field" is judged, in order, each with the verdict isValid() gives it
  // alone, and then the rule set's own judgements and the has_one groups;
  // inside a key, every failing element of an array (16 an array, then one
  // record counting the rest) and every key of a nested rule set gets its
  // records, where isValid() and the default mode stop at the first; a
  // report holds at most 256 records, the last counting what was left out. With
  // options.syslog false nothing goes to syslog; the records' logLine holds the
  // lines all the same. What the plain check raises these raise too, leaving in
  // `report` the records made until then. With allKeys a key rule of the wrong
  // shape (a "type" that is a string) on a key the default check never reaches
  // raises as well; a prepared rule set (paramcheck::RuleSet) is linted first,
  // so checks against it never raise.
  static bool check(Argument& source, const Json::Value& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});
  static bool check(Json::Value params, const Json::Value& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});
  static bool check(KEST::APIRequest* request, const Json::Value& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});

  // The six checks above against a prepared rule set, paramcheck::RuleSet:
  // the same verdict, records, log lines and calls on the source as against
  // ruleSet.json(), without reading the rule set again. A rule set that is
  // not ok() refuses every check with one BadRule record and one line, and
  // never throws.
  static bool check(Argument& source, const paramcheck::RuleSet& ruleSet);
  static bool check(Json::Value params, const paramcheck::RuleSet& ruleSet);
  static bool check(KEST::APIRequest* request,
                    const paramcheck::RuleSet& ruleSet);
  static bool check(Argument& source, const paramcheck::RuleSet& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});
  static bool check(Json::Value params, const paramcheck::RuleSet& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});
  static bool check(KEST::APIRequest* request,
                    const paramcheck::RuleSet& ruleSet,
                    paramcheck::CheckReport& report,
                    paramcheck::CheckOptions options = {});

  // Returns true iff the key `key` of `source` satisfies `keyRule`:
  // - absent: true unless keyRule["necessary"] is true;
  // - present: keyRule must have a "type" holding a defined RuleType, the
  //   value must be of that type, and it must meet the rule's constraints
  //   (judged on one more get() of the value, after the type test).
  // A false result writes exactly one log line; a true one writes none.
  static bool isValid(Argument& source, std::string key,
                      const Json::Value& keyRule);

 private:
  static const Json::Value* paramsOf(Argument& source);
};

#endif  // PARAMETERCHECKER_H
