// parameterchecker.h - decide whether a web-API request's parameters satisfy
// a rule set, before the handler acts on them.
//
// Declares ParameterChecker (the check itself), RuleType (the type codes a
// rule set may name) and the parameter sources Argument, JSONArg and APIArg.
//
// A handler checking its request:
//
//   static const Json::Value kRules = parseRules(R"({
//       "field":   {"id":   {"type": 10, "necessary": true},
//                   "name": {"type": 4}},
//       "has_one": [["email", "phone"]]})");
//
//   void handle(KEST::APIRequest* request) {
//     if (!ParameterChecker::check(request, kRules)) {
//       return reply(400);  // the reason is already in the system log
//     }
//     ...
//   }
//
// Rule set: a JSON object. Its "field" member maps each parameter key to a
// key rule {"type": CODE, "necessary": BOOL}; its "has_one" member is an array
// of groups, each an array of key names of which at least one must be present.
// Both members are optional; other members are ignored.
//
// Logging: every failure writes exactly one line to syslog at LOG_ERR, in the
// form "parameterchecker.cpp:LINE <reason>". A passing check logs nothing.
//
// Threads: the checker keeps no state and takes no locks; calls on different
// sources may run at once. A source or rule set must not be changed by another
// thread while a call uses it.
//
// Exceptions: the checker raises none of its own and catches none. What JsonCpp
// raises on a malformed rule set (say, a "type" that is a string), or what a
// source or request raises, reaches the caller of check().

#ifndef PARAMETERCHECKER_H
#define PARAMETERCHECKER_H

#include <json/json.h>
#include <zul5/apirequest.h>

#include <string>

#if defined(PARAMETERCHECKER_BUILDING)
#define PARAMETERCHECKER_EXPORT __attribute__((visibility("default")))
#else
#define PARAMETERCHECKER_EXPORT
#endif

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
  explicit APIArg(KEST::APIRequest* request) : request_(request) {}

  bool has(std::string key) override { return request_->HasParam(key); }
  Json::Value get(std::string key) override {
    return request_->GetParam(key, Json::Value(Json::nullValue));
  }

 private:
  KEST::APIRequest* request_;
};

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

  // Returns true iff the key `key` of `source` satisfies `keyRule`:
  // - absent: true unless keyRule["necessary"] is true;
  // - present: keyRule must have a "type" holding a defined RuleType, and the
  //   value must be of that type.
  // A false result writes exactly one log line; a true one writes none.
  static bool isValid(Argument& source, std::string key,
                      const Json::Value& keyRule);
};

#endif  // PARAMETERCHECKER_H
