// parameterchecker/input.h - turns a request's query string or body into the
// parameters the checker judges, and reads a value the checker accepted.
//
// Declares paramcheck::BodyLimits and paramcheck::ParameterInput, as part of
// libwebapi-ParameterChecker. A handler reading a GET's query and a POST's
// body, then a parameter it has checked:
//
//   #include <parameterchecker.h>
//   #include <parameterchecker/input.h>
//
//   Json::Value params;
//   std::string error;
//   const bool read = request.method == "GET"
//       ? paramcheck::ParameterInput::parseQuery(request.query, params, error)
//       : paramcheck::ParameterInput::parseBody(request.body, params, error);
//   if (!read) {
//     return reply(400, error);  // error never quotes the client's text
//   }
//   if (!ParameterChecker::check(params, kRules)) {
//     return reply(400, "refused");
//   }
//   const int limit = ParameterInput::readInt(params["limit"]);  // code 15
//   const bool dryRun = ParameterInput::readBool(params["dry_run"]);  // 5
//
// The parsers never throw but std::bad_alloc, and on a refusal leave `params`
// as it was. `error` is then one sentence for the client: it may give a byte
// offset or a limit, and never holds a byte of the text it was given. The
// checker never calls these functions.
//
// A query's values are strings, so of the type codes only 4, 5, 8, 9 and 15
// can pass from one; a rule set meant for a query should name no other.
//
// Threads: every function may run on several texts at once. parseBody keeps
// a parser per thread for bodies up to 64 KiB, so that a small body costs no
// allocation beyond the value it builds.

#ifndef PARAMETERCHECKER_INPUT_H
#define PARAMETERCHECKER_INPUT_H

#include <json/json.h>
#include <parameterchecker/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace paramcheck {

// What parseBody accepts at most. Each bound is inclusive. A maxDepth above
// 1000 acts as 1000: JsonCpp copies and destroys a value by recursion, and a
// deeper one could exhaust a thread's stack.
struct BodyLimits {
  size_t maxDepth = 64;        // nesting of arrays and objects: [[[]]] is 3
  size_t maxBytes = 4u << 20;  // the text as a whole; exactly the limit passes
  size_t maxValues =
      100000;  // values of every kind, the root included, names not
};

// Reading a request's inputs into parameters for a check, and an accepted
// value as its type code reads it. All functions are static.
struct PARAMETERCHECKER_EXPORT ParameterInput {
  // application/x-www-form-urlencoded, as a query string or a form body: split
  // on '&', each pair at its FIRST '=', '+' as a space, percent-decoding; a key
  // alone is "" ; a key given once is a string, a key repeated an array of
  // strings in order; empty pairs are skipped. A malformed escape ("%", "%4",
  // "%zz"), bytes that are not UTF-8 after decoding, or more than maxPairs
  // pairs: false, `params` untouched, `error` a sentence without the client's
  // text.
  //
  // On success `params` is replaced by an object (the empty object for an
  // empty text) and true is returned. Give the text without its leading '?'.
  // Only '&' separates pairs; "a=1=2" gives a the value "1=2", and "=x" gives
  // the empty name the value "x". A name and its value are decoded alike.
  static bool parseQuery(std::string_view text, Json::Value& params,
                         std::string& error, size_t maxPairs = 1000);

  // Strict JSON (RFC 8259): any value at the root; no comments anywhere, no
  // trailing text or NUL, a member name given twice refused, valid UTF-8, no
  // raw control character in a string, numbers exactly as the grammar writes
  // them, a number outside a double's range refused, within `limits`.
  //
  // On success `params` is replaced by the value and true is returned. Numbers
  // are stored as JsonCpp's reader stores them, so the checker judges them
  // alike: an integer in [-2^63, 2^63) as a signed integer, one in
  // [2^63, 2^64) as an unsigned one, any other integer and every number with
  // a fraction or an exponent (1.0, 1e2) as a double. A \u escape of a lone
  // surrogate is refused, as it names no character UTF-8 can hold. Whitespace
  // around the value is allowed; a text of whitespace alone is refused.
  static bool parseBody(std::string_view text, Json::Value& params,
                        std::string& error, BodyLimits limits = {});

  // An accepted value read as its code reads it: readBool for code 5 (true/
  // "true"/false/"false"); readInt for codes 1, 10 (one int) and 15 (an int or
  // a digit string in int's range); readUInt for codes 2 and 11. Any other
  // value: std::invalid_argument.
  //
  // A number with a fraction of zero (3.0) passes codes 1, 2 and 10, and
  // reads as the integer. Code 15 accepts digit strings of any length; one
  // outside int's range (leading zeros aside) is refused here.
  static bool readBool(const Json::Value& value);
  static int readInt(const Json::Value& value);
  static unsigned readUInt(const Json::Value& value);

  // Code 3 (a number, and with "numeral": true a string that writes one):
  // readNumber gives a double, rounded to nearest; readDecimal the exact
  // value as a numeral, for amounts that must not pass through a double;
  // readUnits the value times 10^scale as an integer, for amounts kept in
  // cents. A JSON number is taken at its shortest round-trip form, as the
  // checker judges it.
  //
  //   readNumber(Json::Value("2.5e3"))     // 2500.0
  //   readDecimal(Json::Value("19.990"))   // "19.99"
  //   readDecimal(Json::Value(0.1))        // "0.1"
  //   readUnits(Json::Value("19.99"), 2)   // 1999
  //   readUnits(Json::Value(-3), 2)        // -300
  //
  // std::invalid_argument for a value that is neither a number nor a numeral
  // string, for readNumber a numeral beyond a double's range ("1e400"; one
  // that only underflows reads as 0), and for readUnits a value with more
  // fractional digits than `scale` (19.999 at scale 2), one outside int64,
  // or a scale outside [0, 18]. readDecimal writes plain notation unless it
  // would write more than 20 zeros ("1e+30", "2.5e-21").
  static double readNumber(const Json::Value& value);
  static std::string readDecimal(const Json::Value& value);
  static std::int64_t readUnits(const Json::Value& value, int scale);
};

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_INPUT_H
