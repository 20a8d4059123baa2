// Tests of ParameterInput: the strict JSON body reader against the grammar,
// its numbers against JsonCpp's reader, its limits; the query reader; and
// the read functions against the checker's own verdicts.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/input.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using namespace std::string_view_literals;

// This is the reference the tests compare against. Like the other helpers it reports a bad text
// through a non-fatal EXPECT, so it is meant for texts that JsonCpp's strict mode accepts, and not
// for the refused rows of the tables.
Json::Value json(std::string_view text) {
  Json::CharReaderBuilder builder;
  // strictMode fills in the whole group of settings, the one for the root included, so it has to
  // run before that one is changed. In the other order the change would be overwritten, and texts
  // such as 1 or "a" would be refused.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Strict, but any value at the root, as RFC 8259 has it.
  builder["strictRoot"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(
      reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors;
  return value;
}

// A value no parser builds, to see that a refusal leaves `params` alone.
Json::Value sentinel() {
  // The value is {"untouched": []}. It is built anew on each call, so a test can put one copy into
  // `params` and compare it with a second one after a refusal.
  Json::Value value(Json::objectValue);
  value["untouched"] = Json::Value(Json::arrayValue);
  return value;
}

// The same value of the same kinds all the way down; doubles bit for bit,
// so that -0.0 and 0.0 differ.
bool identical(const Json::Value& a, const Json::Value& b) {
  // Comparing the kinds first is what tells the integer 1 from the real 1.0, and a signed integer
  // from an unsigned one of the same value. JsonCpp stores these as different types.
  if (a.type() != b.type()) {
    return false;
  }
  switch (a.type()) {
    case Json::realValue: {
      const double x = a.asDouble();
      const double y = b.asDouble();
      // Comparing the bytes also makes two NaNs with the same bits equal, which the == operator
      // would not.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::arrayValue:
      // The sizes must be compared before the elements. Reading past the end of a const array
      // gives null, so without this check [1,null] against [1] would pass as equal.
      if (a.size() != b.size()) {
        return false;
      }
      for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i])) {
          return false;
        }
      }
      return true;
    case Json::objectValue:
      // JsonCpp returns member names in sorted order, so equal lists mean the same set of names,
      // however the two texts ordered them. The lookups below are then sure to find a member on
      // both sides.
      if (a.getMemberNames() != b.getMemberNames()) {
        return false;
      }
      for (const std::string& name : a.getMemberNames()) {
        if (!identical(a[name], b[name])) {
          return false;
        }
      }
      return true;
    default:
      // What remains here is null, booleans, integers and strings. The types are already known to
      // be equal, so JsonCpp's own comparison is exact enough.
      return a == b;
  }
}

// The text is a string_view, and the rows use the sv suffix, because some of them hold a NUL byte.
// A plain char pointer would end at that byte: "{}\0" would turn into "{}", and the row would test
// an accepted text instead of a refused one.
struct GrammarRow {
  const char* description;
  std::string_view text;
  bool accepted;
};

// Each form of the grammar, accepted and refused, and what a thorough JSON
// test suite throws at a parser.
const GrammarRow kGrammar[] = {
    // Numbers.
    {"zero", "0"sv, true},
    {"minus zero", "-0"sv, true},
    {"an integer", "123"sv, true},
    {"a negative integer", "-123"sv, true},
    {"a fraction", "1.5"sv, true},
    {"a fraction below one", "0.5"sv, true},
    {"a negative fraction", "-0.25"sv, true},
    {"an exponent", "1e2"sv, true},
    {"a capital exponent", "1E2"sv, true},
    {"an exponent with plus", "1e+2"sv, true},
    {"an exponent with minus", "1e-2"sv, true},
    {"a fraction and an exponent", "-1.5E-10"sv, true},
    {"a zero exponent", "0e0"sv, true},
    {"an exponent with leading zeros", "1e007"sv, true},
    {"the largest double", "1.7976931348623157e308"sv, true},
    {"the smallest subnormal", "5e-324"sv, true},
    {"an underflow to zero", "1e-400"sv, true},
    {"many fraction digits", "0.1000000000000000055511151231257827"sv, true},
    {"a big integer", "123456789012345678901234567890"sv, true},
    {"a big negative integer", "-123456789012345678901234567890"sv, true},
    {"a lone minus", "-"sv, false},
    {"a plus sign", "+1"sv, false},
    {"a leading zero", "01"sv, false},
    {"a negative leading zero", "-01"sv, false},
    {"two zeros", "00"sv, false},
    {"a trailing point", "1."sv, false},
    {"a point before an exponent", "2.e3"sv, false},
    {"a negative trailing point", "-2."sv, false},
    {"a leading point", ".5"sv, false},
    {"a negative leading point", "-.5"sv, false},
    {"an exponent without digits", "1e"sv, false},
    {"an exponent with a sign alone", "1e+"sv, false},
    {"a fractional exponent", "1e2.5"sv, false},
    {"two points", "1.0.0"sv, false},
    {"two minus signs", "--1"sv, false},
    {"a space after the minus", "- 1"sv, false},
    {"hexadecimal", "0x10"sv, false},
    {"digit separators", "1_000"sv, false},
    {"NaN", "NaN"sv, false},
    {"Infinity", "Infinity"sv, false},
    {"minus Infinity", "-Infinity"sv, false},
    {"an overflow", "1e400"sv, false},
    {"a negative overflow", "-1e400"sv, false},
    {"just past the largest double", "1.8e308"sv, false},
    {"a non-ASCII digit", "\xd9\xa1"sv, false},
    {"a minus in an array", "[-]"sv, false},
    {"a minus as a member", "{\"limit\":-}"sv, false},
    {"a leading zero in an array", "[01]"sv, false},
    {"a plus sign in an object", "{\"a\":+1}"sv, false},
    // Strings.
    {"the empty string", "\"\""sv, true},
    {"a string", "\"abc\""sv, true},
    {"the two-character escapes", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\""sv,
     true},
    {"a \\u escape", "\"\\u0041\\u00e9\\u20AC\""sv, true},
    {"a surrogate pair", "\"\\uD834\\uDD1E\""sv, true},
    {"an escaped NUL", "\"a\\u0000b\""sv, true},
    {"raw two-byte UTF-8", "\"\xc3\xa9\""sv, true},
    {"raw three-byte UTF-8", "\"\xe2\x82\xac\""sv, true},
    {"raw four-byte UTF-8", "\"\xf0\x9f\x98\x80\""sv, true},
    {"the highest code point", "\"\xf4\x8f\xbf\xbf\""sv, true},
    {"a raw DEL", "\"\x7f\""sv, true},
    {"an unclosed string", "\"abc"sv, false},
    {"a string closed by an escaped quote", "\"abc\\\""sv, false},
    {"single quotes", "'abc'"sv, false},
    {"a hex escape", "\"\\x41\""sv, false},
    {"an unknown escape", "\"\\a\""sv, false},
    {"a capital U escape", "\"\\U0041\""sv, false},
    {"a short \\u escape", "\"\\u12\""sv, false},
    {"a \\u escape with a non-hex digit", "\"\\u12G4\""sv, false},
    {"a lone high surrogate", "\"\\uD800\""sv, false},
    {"a lone low surrogate", "\"\\uDC00\""sv, false},
    {"a high surrogate then a letter", "\"\\uD800\\u0041\""sv, false},
    {"a raw tab", "\"a\tb\""sv, false},
    {"a raw newline", "\"a\nb\""sv, false},
    {"a raw carriage return", "\"a\rb\""sv, false},
    {"a raw control byte", "\"\x01\""sv, false},
    {"a raw unit separator", "\"\x1f\""sv, false},
    {"a raw NUL", "\"a\0b\""sv, false},
    {"an overlong NUL", "\"\xc0\x80\""sv, false},
    {"an overlong slash", "\"\xe0\x80\xaf\""sv, false},
    {"a UTF-8 surrogate", "\"\xed\xa0\x80\""sv, false},
    {"past the highest code point", "\"\xf4\x90\x80\x80\""sv, false},
    {"a byte UTF-8 never uses", "\"\xff\""sv, false},
    {"a truncated sequence", "\"\xe2\x82\""sv, false},
    {"a lone continuation byte", "\"\x80\""sv, false},
    {"invalid UTF-8 as a name", "{\"\xc3\":1}"sv, false},
    {"invalid UTF-8 outside strings", "[1]\xff"sv, false},
    // Literals.
    {"true", "true"sv, true},
    {"false", "false"sv, true},
    {"null", "null"sv, true},
    {"a capital True", "True"sv, false},
    {"all capitals", "NULL"sv, false},
    {"a short true", "tru"sv, false},
    {"a long null", "nulll"sv, false},
    {"a long false", "falsey"sv, false},
    {"undefined", "undefined"sv, false},
    {"a bare word", "abc"sv, false},
    // Arrays.
    {"the empty array", "[]"sv, true},
    {"an array", "[1,\"a\",true,null,{},[]]"sv, true},
    {"an array in an array", "[[]]"sv, true},
    {"a trailing comma", "[1,]"sv, false},
    {"a leading comma", "[,1]"sv, false},
    {"a comma alone", "[,]"sv, false},
    {"two commas", "[1,,2]"sv, false},
    {"no comma", "[1 2]"sv, false},
    {"an unclosed array", "[1"sv, false},
    {"an unopened array", "1]"sv, false},
    {"a closing brace", "[1}"sv, false},
    {"a colon in an array", "[1:2]"sv, false},
    {"one bracket too many", "[1]]"sv, false},
    {"one bracket too few", "[[1]"sv, false},
    // Objects.
    {"the empty object", "{}"sv, true},
    {"an object", "{\"a\":1,\"b\":[2],\"c\":{\"d\":null}}"sv, true},
    {"the empty name", "{\"\":1}"sv, true},
    {"names that differ in case", "{\"a\":1,\"A\":2}"sv, true},
    {"one name in two objects", "[{\"a\":1},{\"a\":1}]"sv, true},
    {"a trailing comma in an object", "{\"a\":1,}"sv, false},
    {"a comma alone in an object", "{,}"sv, false},
    {"a name without a value", "{\"a\"}"sv, false},
    {"a colon without a value", "{\"a\":}"sv, false},
    {"no colon", "{\"a\" 1}"sv, false},
    {"no comma between members", "{\"a\":1 \"b\":2}"sv, false},
    {"a bare name", "{a:1}"sv, false},
    {"a single-quoted name", "{'a':1}"sv, false},
    {"a number as a name", "{1:1}"sv, false},
    {"null as a name", "{null:1}"sv, false},
    {"an array as a name", "{[]:1}"sv, false},
    {"a comma for a colon", "{\"a\",1}"sv, false},
    {"an unclosed object", "{\"a\":1"sv, false},
    {"one brace too many", "{\"a\":1}}"sv, false},
    {"a closing bracket", "{\"a\":1]"sv, false},
    // Member names given twice, which we refuse.
    {"a name given twice", "{\"a\":1,\"a\":1}"sv, false},
    {"a name given twice far apart", "{\"a\":1,\"b\":2,\"c\":3,\"a\":4}"sv,
     false},
    {"a name given twice, deeper", "[{\"x\":{\"a\":1,\"a\":2}}]"sv, false},
    {"a name given twice once escaped", "{\"ab\":1,\"a\\u0062\":2}"sv, false},
    {"the empty name twice", "{\"\":1,\"\":2}"sv, false},
    // Whitespace, and what surrounds the value.
    {"the four whitespace bytes", " \t\n\r[ 1 ,\t2\n]\r "sv, true},
    {"whitespace around members", "{ \"a\" : 1 , \"b\" : 2 }"sv, true},
    {"nothing", ""sv, false},
    {"whitespace alone", " \n\t "sv, false},
    {"a form feed as whitespace", "\f1"sv, false},
    {"a vertical tab as whitespace", "[1,\v2]"sv, false},
    {"a no-break space as whitespace",
     "\xc2\xa0"
     "1"sv,
     false},
    {"a byte order mark", "\xef\xbb\xbf{}"sv, false},
    {"a NUL after the value", "{}\0"sv, false},
    {"a NUL after a number", "1\0"sv, false},
    {"a NUL before the value", "\0{}"sv, false},
    {"garbage after the value", "[1]x"sv, false},
    {"a second value", "1 2"sv, false},
    {"a second object", "{}{}"sv, false},
    {"a comma after the value", "{},"sv, false},
    {"a line comment", "// c\n1"sv, false},
    {"a block comment", "/* c */ 1"sv, false},
    {"a comment after the value", "1 /* c */"sv, false},
    {"a comment between members",
     "{\"api_key\":\"k\", /* c */ \"email\":\"a\"}"sv, false},
    {"a hash comment", "# c\n1"sv, false},
};

// Both outputs are checked on either outcome: an accepted text leaves `error` empty, and a refused
// one leaves `params` as it was and puts something into `error`. The exact wording is left to
// ErrorsNameTheFault.
TEST(ParseBody, AcceptsExactlyTheGrammar) {
  for (const GrammarRow& row : kGrammar) {
    SCOPED_TRACE(row.description);
    // A fresh sentinel for every row keeps the value of an accepted row from being mistaken for a
    // change made by the refused row after it.
    Json::Value params = sentinel();
    std::string error;
    const bool accepted = ParameterInput::parseBody(row.text, params, error);
    EXPECT_EQ(accepted, row.accepted) << error;
    if (accepted) {
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_TRUE(identical(params, sentinel()));
      EXPECT_FALSE(error.empty());
    }
  }
}

// Every value built is the value JsonCpp's strict reader builds from the
// same text, wherever that reader reads it right.
TEST(ParseBody, BuildsWhatJsonCppBuilds) {
  // The texts cover the spots where two readers could differ in what they build: escapes that
  // become several bytes, a surrogate pair that becomes one character, an escaped NUL in the
  // middle of a string, empty containers, and members out of name order.
  const std::string_view texts[] = {
      "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}"sv,
      "{\"s\":\"\\u0041\\u00e9\\uD834\\uDD1E\\n\",\"t\":\"a\\u0000b\"}"sv,
      "[[],{},[[{}]],\"\"]"sv,
      "{\"z\":1,\"a\":2,\"m\":3}"sv,
      "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"sv,
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    Json::Value params;
    std::string error;
    // A refused text ends the test here, because comparing the value of a failed read would only
    // add a second, misleading failure.
    ASSERT_TRUE(ParameterInput::parseBody(text, params, error)) << error;
    EXPECT_TRUE(identical(params, json(text)));
  }
}

// Numbers are stored as JsonCpp's reader stores them: an integer in the
// signed 64-bit range as intValue, one above it in the unsigned range as
// uintValue, any other number as realValue, and so the checker judges a body
// read either way alike.
TEST(ParseBody, ReadsNumbersAsJsonCppReadsThem) {
  // The expected type is written down in addition to the comparison with JsonCpp. If both readers
  // moved to another type together, the comparison would still hold, but the row would fail.
  struct Row {
    std::string_view text;
    Json::ValueType type;
  };
  // The rows sit on both sides of each border. 9223372036854775807 is the last signed value and
  // the next number is unsigned; 18446744073709551615 is the last unsigned value and the next one
  // is real. A point or an exponent makes a number real whatever its size, so 1.0 and 1e2 are
  // real, and "-0" is an integer while "-0.0" is not.
  const Row rows[] = {
      {"0", Json::intValue},
      {"-0", Json::intValue},
      {"1", Json::intValue},
      {"-1", Json::intValue},
      {"2147483647", Json::intValue},
      {"2147483648", Json::intValue},
      {"-2147483648", Json::intValue},
      {"-2147483649", Json::intValue},
      {"4294967295", Json::intValue},
      {"4294967296", Json::intValue},
      {"9007199254740993", Json::intValue},
      {"9223372036854775807", Json::intValue},
      {"-9223372036854775808", Json::intValue},
      {"9223372036854775808", Json::uintValue},
      {"18446744073709551615", Json::uintValue},
      {"18446744073709551616", Json::realValue},
      {"-9223372036854775809", Json::realValue},
      {"99999999999999999999999", Json::realValue},
      {"123456789012345678901234567890123456789", Json::realValue},
      {"1.0", Json::realValue},
      {"1e2", Json::realValue},
      {"1E+2", Json::realValue},
      {"-0.0", Json::realValue},
      {"0.1", Json::realValue},
      {"3.141592653589793", Json::realValue},
      {"2.2250738585072014e-308", Json::realValue},
      {"4.9e-324", Json::realValue},
      {"1.7976931348623157e308", Json::realValue},
      {"1e22", Json::realValue},
      {"4294967295.0", Json::realValue},
      {"-1e-5", Json::realValue},
  };
  // These codes are tried one by one against the same member, since a difference in how a number
  // is stored might change the verdict of one code and not that of another.
  const int codes[] = {1, 2, 3, 10, 11, 15};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The number alone, inside an array, and as a member, next to a big
    // integer that sends the text through the reader's second pass.
    const std::string forms[] = {
        std::string(row.text),
        "[" + std::string(row.text) + "]",
        "{\"x\":" + std::string(row.text) + "}",
        "[" + std::string(row.text) + ",18446744073709551616]",
    };
    // The same number is read at the root, as an element and as a member, as it is ended by
    // different things: the end of the text, a bracket, a brace or a comma. The result must not
    // depend on which.
    for (const std::string& text : forms) {
      SCOPED_TRACE(text);
      Json::Value params;
      std::string error;
      ASSERT_TRUE(ParameterInput::parseBody(text, params, error)) << error;
      // The expected value is read from the same text, surroundings included, so identical()
      // compares the whole tree and not just the number.
      const Json::Value expected = json(text);
      EXPECT_TRUE(identical(params, expected))
          << params.toStyledString() << " vs " << expected.toStyledString();
    }
    Json::Value body;
    std::string error;
    ASSERT_TRUE(ParameterInput::parseBody(
        "{\"x\":" + std::string(row.text) + "}", body, error));
    EXPECT_EQ(body["x"].type(), row.type);
    const Json::Value fromJsonCpp =
        json("{\"x\":" + std::string(row.text) + "}");
    for (const int code : codes) {
      SCOPED_TRACE(code);
      Json::Value rules;
      // JsonCpp turns a null value into an object on the first lookup by name, so this one line
      // builds {"field": {"x": {"type": code}}}.
      rules["field"]["x"]["type"] = code;
      CheckReport report;
      CheckOptions quiet;
      quiet.syslog = false;
      // The two verdicts are compared with each other and not with a fixed answer. For a row such
      // as 1.5 some codes may refuse, and that is fine as long as both bodies are refused.
      EXPECT_EQ(ParameterChecker::check(body, rules, report, quiet),
                ParameterChecker::check(fromJsonCpp, rules, report, quiet));
    }
  }
}

// `params` passes from an object to an array and then to a string. Each read has to replace the
// old value altogether, its kind included, and not add to it.
TEST(ParseBody, ReplacesWhatParamsHeld) {
  Json::Value params = sentinel();
  std::string error;
  ASSERT_TRUE(ParameterInput::parseBody("[1]", params, error));
  EXPECT_TRUE(identical(params, json("[1]")));
  ASSERT_TRUE(ParameterInput::parseBody("\"a\"", params, error));
  EXPECT_TRUE(identical(params, Json::Value("a")));
}

// nested(3) is "[[[]]]". The innermost array is empty, so the text holds exactly `depth` values,
// which matters where the limit on values is in play.
std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// nestedObjects(2) is {"a":{"a":1}}. The 1 in the middle is needed because a member must have a
// value, and being a scalar it adds nothing to the depth.
std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) {
    text += "{\"a\":";
  }
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(ParseBody, HoldsEachLimitInclusively) {
  struct Row {
    const char* description;
    std::string text;
    BodyLimits limits;
    bool accepted;
    const char* error;
  };
  // Sets all three limits at once, in the order depth, bytes, values. The rows give one of them a
  // tight value and the others a loose one, so that it is clear which limit an error comes from.
  const auto limits = [](size_t depth, size_t bytes, size_t values) {
    BodyLimits result;
    result.maxDepth = depth;
    result.maxBytes = bytes;
    result.maxValues = values;
    return result;
  };
  // 2 to the power of 30 is far above the size of any text in the table, so a limit set to it
  // cannot be the one that refuses.
  const size_t many = 1u << 30;
  const std::string depthError = "The body nests arrays and objects more than ";
  // Some rows are worth counting out. "[1,[2]]" holds four values: the outer array, 1, the inner
  // array and 2. "[1, 2] " is 7 bytes, because trailing whitespace counts as well. The string of
  // (4 << 20) - 2 letters reaches exactly 4194304 bytes with its two quotes, and one letter more
  // is past the limit.
  const Row rows[] = {
      {"[[[]]] is 3 deep", "[[[]]]", limits(3, many, many), true, ""},
      {"[[[[]]]] is 4 deep", "[[[[]]]]", limits(3, many, many), false,
       "The body nests arrays and objects more than 3 deep."},
      {"objects count as arrays do", nestedObjects(3), limits(3, many, many),
       true, ""},
      {"one object too deep", nestedObjects(4), limits(3, many, many), false,
       "The body nests arrays and objects more than 3 deep."},
      {"depth counts the deepest branch", "[[],[[[]]],[]]",
       limits(3, many, many), false,
       "The body nests arrays and objects more than 3 deep."},
      {"a scalar is 0 deep", "1", limits(0, many, many), true, ""},
      {"an empty array is 1 deep", "[]", limits(0, many, many), false,
       "The body nests arrays and objects more than 0 deep."},
      {"64 deep by default", nested(64), BodyLimits{}, true, ""},
      {"65 deep by default", nested(65), BodyLimits{}, false,
       "The body nests arrays and objects more than 64 deep."},
      {"deeper than a parser kept for a lower limit", nested(900),
       limits(900, many, many), true, ""},
      {"exactly maxBytes", "[1, 2]", limits(8, 6, many), true, ""},
      {"one byte past maxBytes", "[1, 2] ", limits(8, 6, many), false,
       "The body is larger than 6 bytes."},
      {"maxBytes 0", "1", limits(8, 0, many), false,
       "The body is larger than 0 bytes."},
      {"4 MiB by default", "\"" + std::string((4u << 20) - 2, 'a') + "\"",
       BodyLimits{}, true, ""},
      {"past 4 MiB by default", "\"" + std::string((4u << 20) - 1, 'a') + "\"",
       BodyLimits{}, false, "The body is larger than 4194304 bytes."},
      {"the root is a value", "1", limits(8, many, 1), true, ""},
      {"no value allowed", "1", limits(8, many, 0), false,
       "The body holds more than 0 values."},
      {"an array and its elements", "[1,[2]]", limits(8, many, 4), true, ""},
      {"one value too many", "[1,[2]]", limits(8, many, 3), false,
       "The body holds more than 3 values."},
      {"names are not values", "{\"a\":1,\"b\":{}}", limits(8, many, 3), true,
       ""},
      {"members are", "{\"a\":1,\"b\":{}}", limits(8, many, 2), false,
       "The body holds more than 2 values."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    Json::Value params = sentinel();
    std::string error;
    EXPECT_EQ(ParameterInput::parseBody(row.text, params, error, row.limits),
              row.accepted)
        << error;
    // On an accepted row the expected text is "", so this line also checks that a successful read
    // leaves no message behind.
    EXPECT_EQ(error, row.error);
    if (!row.accepted) {
      EXPECT_TRUE(identical(params, sentinel()));
    }
  }
}

// 100000 values by default: the root and 99999 elements.
TEST(ParseBody, CountsValuesUpToTheDefault) {
  std::string text = "[0";
  // The text starts with one element and the loop adds 99998, which makes 99999. With the array
  // itself that is 100000 values, exactly the default limit.
  for (int i = 1; i < 99999; ++i) {
    text += ",0";
  }
  Json::Value params;
  std::string error;
  EXPECT_TRUE(ParameterInput::parseBody(text + "]", params, error)) << error;
  EXPECT_EQ(params.size(), 99999u);
  // One more element makes 100001 values. The read must fail, and the size checked last is still
  // that of the array read before, because a refusal does not touch `params`.
  EXPECT_FALSE(ParameterInput::parseBody(text + ",0]", params, error));
  EXPECT_EQ(error, "The body holds more than 100000 values.");
  EXPECT_EQ(params.size(), 99999u);
}

// However loose the caller's limits, no body nests deeper than JsonCpp can
// destroy on a thread's stack.
TEST(ParseBody, NestsNoDeeperThanJsonCppCanDestroy) {
  // Only the depth is loosened. The other limits keep their defaults, and the texts below stay far
  // under the one on bytes: the longest is 400000 bytes.
  BodyLimits loose;
  loose.maxDepth = SIZE_MAX;
  Json::Value params;
  std::string error;
  EXPECT_TRUE(ParameterInput::parseBody(nested(1000), params, error, loose))
      << error;
  // The message must name 1000, the limit that was in force, and not the much larger number the
  // caller asked for.
  EXPECT_FALSE(ParameterInput::parseBody(nested(1001), params, error, loose));
  EXPECT_EQ(error, "The body nests arrays and objects more than 1000 deep.");
  // This text also holds more than the default 100000 values. The depth is still the expected
  // fault, because the 1001st bracket comes long before the value count is used up.
  EXPECT_FALSE(ParameterInput::parseBody(nested(200000), params, error, loose));
  EXPECT_EQ(error, "The body nests arrays and objects more than 1000 deep.");
}

// What goes back to a client names the fault, never the client's own bytes.
TEST(ParseBody, ErrorsNameTheFault) {
  // "Zq" is a marker placed in those rows that have room for it. It occurs in none of the expected
  // messages, so finding it in an error would mean that bytes of the body were copied into it.
  struct Row {
    std::string_view text;
    const char* error;
  };
  // Two rows share a message on purpose: "01" breaks the grammar and "1e999" is too large for a
  // double, and both are reported as one fault. For the last row the text after a complete value
  // counts as a fault of the form, not of the value.
  const Row rows[] = {
      {"", "The body is empty: it must hold a JSON value."},
      {"{\"Zq\":1,\"Zq\":2}", "An object in the body names a member twice."},
      {"[\"Zq\xff\"]", "The body is not valid UTF-8."},
      {"[\"Zq\t\"]",
       "A string in the body holds a raw control character; write it as an "
       "escape."},
      {"[\"Zq\\q\"]", "A string in the body holds a malformed escape."},
      {"[\"Zq", "A string in the body is not closed."},
      {"[01]",
       "A number in the body is not written as JSON writes numbers, or is "
       "outside a double's range."},
      {"[1e999]",
       "A number in the body is not written as JSON writes numbers, or is "
       "outside a double's range."},
      {"[trux]", "The body holds a word that is not true, false or null."},
      {"[1] Zq",
       "The body is not well-formed JSON: a value is missing, incomplete, or "
       "followed by more text."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Json::Value params;
    std::string error;
    EXPECT_FALSE(ParameterInput::parseBody(row.text, params, error));
    EXPECT_EQ(error, row.error);
    // The comparison above already fixes the message. This check states the rule on its own, so it
    // still holds if someone updates the expected texts.
    EXPECT_EQ(error.find("Zq"), std::string::npos);
  }
}

// A row sets either `expected` or `error` and leaves the other null. The test decides by
// `expected` which outcome to ask for.
struct QueryRow {
  const char* description;
  std::string_view text;
  const char* expected;  // the parameters as JSON, or nullptr
  const char* error;     // when refused
};

// Bytes are counted from 0 and pairs from 1. In "a=1&b=%" the percent sign is byte 6, and the
// fault in "a=1&b=%C3%28" is in pair 2. Pairs are split before they are decoded, so "%26" gives an
// & inside a value, and a character cut in two by a raw & leaves pair 1 incomplete. Decoding
// happens once: "%2525" becomes "%25" and not "%".
const QueryRow kQueries[] = {
    {"nothing", ""sv, "{}", nullptr},
    {"one pair", "a=1"sv, R"({"a":"1"})", nullptr},
    {"the first '=' splits", "a=1=2"sv, R"({"a":"1=2"})", nullptr},
    {"a value of '='", "a=="sv, R"({"a":"="})", nullptr},
    {"a name alone", "a"sv, R"({"a":""})", nullptr},
    {"an empty value", "a="sv, R"({"a":""})", nullptr},
    {"an empty name", "=1"sv, R"({"":"1"})", nullptr},
    {"a lone '='", "="sv, R"({"":""})", nullptr},
    {"two pairs", "a=1&b=2"sv, R"({"a":"1","b":"2"})", nullptr},
    {"a name repeated", "a=1&a=2&a=3"sv, R"({"a":["1","2","3"]})", nullptr},
    {"repeats in order, between others", "a=2&b=x&a=1"sv,
     R"({"a":["2","1"],"b":"x"})", nullptr},
    {"a name alone repeated", "a&a"sv, R"({"a":["",""]})", nullptr},
    {"empty pairs skipped", "&&a=1&&b&"sv, R"({"a":"1","b":""})", nullptr},
    {"only separators", "&&&"sv, "{}", nullptr},
    {"'+' as a space", "a+b=c+d+"sv, R"({"a b":"c d "})", nullptr},
    {"an escaped '+'", "a=%2B"sv, R"({"a":"+"})", nullptr},
    {"escaped separators", "a=%26&b=%3D%3d"sv, R"({"a":"&","b":"=="})",
     nullptr},
    {"an escaped name", "%61%5B%5D=1"sv, R"({"a[]":"1"})", nullptr},
    {"an escaped '%'", "a=%2525"sv, R"({"a":"%25"})", nullptr},
    {"escaped UTF-8", "a=%E2%82%AC%e2%82%ac"sv,
     "{\"a\":\"\xe2\x82\xac\xe2\x82\xac\"}", nullptr},
    {"raw UTF-8", "\xc3\xa9=\xf0\x9f\x98\x80"sv,
     "{\"\xc3\xa9\":\"\xf0\x9f\x98\x80\"}", nullptr},
    {"an escaped NUL", "a=x%00y"sv, R"({"a":"x\u0000y"})", nullptr},
    {"';' separates nothing", "a=1;b=2"sv, R"({"a":"1;b=2"})", nullptr},
    {"'?' is a byte like any other", "?a=1"sv, R"({"?a":"1"})", nullptr},
    {"brackets are part of the name", "a[]=1&a[]=2"sv, R"({"a[]":["1","2"]})",
     nullptr},
    {"a lone '%'", "%"sv, nullptr,
     "The query has a malformed percent escape at byte 0."},
    {"a '%' at the end", "a=1&b=%"sv, nullptr,
     "The query has a malformed percent escape at byte 6."},
    {"one hex digit", "a=%4"sv, nullptr,
     "The query has a malformed percent escape at byte 2."},
    {"no hex digit", "a=%zz"sv, nullptr,
     "The query has a malformed percent escape at byte 2."},
    {"a second digit that is not hex", "a=%4g"sv, nullptr,
     "The query has a malformed percent escape at byte 2."},
    {"a bad escape in a name", "x=1&%g0=1"sv, nullptr,
     "The query has a malformed percent escape at byte 4."},
    {"two '%'", "a=%%41"sv, nullptr,
     "The query has a malformed percent escape at byte 2."},
    {"a byte UTF-8 never uses", "a=%ff"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
    {"a broken sequence", "a=1&b=%C3%28"sv, nullptr,
     "Pair 2 of the query is not UTF-8 once decoded."},
    {"an escaped surrogate", "a=%ED%A0%80"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
    {"an overlong NUL", "a=%C0%80"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
    {"a raw byte that is not UTF-8", "a=\xff"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
    {"a name that is not UTF-8", "%ff=1"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
    {"a sequence split by an escape", "a=%E2%82&b=%AC"sv, nullptr,
     "Pair 1 of the query is not UTF-8 once decoded."},
};

TEST(ParseQuery, ReadsFormEncoding) {
  for (const QueryRow& row : kQueries) {
    SCOPED_TRACE(row.description);
    Json::Value params = sentinel();
    std::string error;
    const bool accepted = ParameterInput::parseQuery(row.text, params, error);
    if (row.expected != nullptr) {
      EXPECT_TRUE(accepted) << error;
      EXPECT_TRUE(identical(params, json(row.expected)))
          << params.toStyledString();
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(error, row.error);
      EXPECT_TRUE(identical(params, sentinel()));
    }
  }
}

TEST(ParseQuery, HoldsMaxPairs) {
  struct Row {
    const char* description;
    std::string text;
    size_t maxPairs;
    bool accepted;
  };
  // The text is built with a & after every pair, the last one included. It therefore has 1000
  // pairs and an empty one that does not count, and adding "x" makes pair 1001.
  std::string thousand;
  for (int i = 0; i < 1000; ++i) {
    // Only seven names, k0 to k6, are used for the 1000 pairs. The limit must count pairs, because
    // a count of distinct names would stay at 7 and would not refuse the longer text.
    thousand += "k" + std::to_string(i % 7) + "=v&";
  }
  const Row rows[] = {
      {"exactly maxPairs", "a=1&b=2&a=3", 3, true},
      {"one pair more", "a=1&b=2&a=3&c", 3, false},
      {"empty pairs do not count", "&a&&b&&c&", 3, true},
      {"none allowed, none given", "&&", 0, true},
      {"none allowed, one given", "a", 0, false},
      {"1000 by default", thousand, 1000, true},
      {"1001 by default", thousand + "x", 1000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    Json::Value params = sentinel();
    std::string error;
    EXPECT_EQ(ParameterInput::parseQuery(row.text, params, error, row.maxPairs),
              row.accepted);
    if (!row.accepted) {
      // The message is put together from the row's own limit, so it is checked to name the limit
      // that was passed in and not the default.
      EXPECT_EQ(error, "The query has more than " +
                           std::to_string(row.maxPairs) + " pairs.");
      EXPECT_TRUE(identical(params, sentinel()));
    }
  }
  Json::Value params;
  std::string error;
  // This call leaves the limit out, unlike those in the loop, and so shows that the default lets
  // 1000 pairs through.
  ASSERT_TRUE(ParameterInput::parseQuery(thousand, params, error));
  EXPECT_EQ(params.size(), 7u);
  // k0 comes up at 0, 7, 14 and so on up to 994, which is 994 / 7 + 1 = 143 times. All of these
  // values must be in its array.
  EXPECT_EQ(params["k0"].size(), 143u);
}

// Threads read at once, each with the parser kept for it and, for a large
// body, one of its own, and each gets its own text's value.
TEST(Readers, ReadOnSeveralThreadsAtOnce) {
  // The number is one past the unsigned 64-bit range, so it is stored as a real. That takes the
  // small body through the handling of big integers too, on all threads.
  const std::string small =
      R"({"id":42,"tags":["a","b"],"big":18446744073709551616})";
  std::string large = "[7";
  while (large.size() < 70000) {  // past what the kept parser reads
    large += ",7";
  }
  large += "]";
  const std::string query = "a=1&b=%E2%82%AC&a=2";
  // The expected values are made before a thread starts. From then on the threads only read them,
  // so they can be shared without a lock.
  const Json::Value smallValue = json(small);
  const Json::Value largeValue = json(large);
  const Json::Value queryValue = json(R"({"a":["1","2"],"b":"\u20ac"})");
  // Every thread adds to its own element, and the vector is not resized while they run, so no lock
  // is needed here either. The type is int because a vector of bool would pack several threads'
  // flags into one byte.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. The
    // rest is captured by reference, which is allowed because the threads are joined before those
    // variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Json::Value value;
        std::string error;
        // One read in five takes the large body, and adding `t` shifts the turn from thread to
        // thread. Thread 0 takes it in rounds 0, 5, 10 and thread 1 in rounds 4, 9, 14, so large
        // and small bodies are read side by side.
        const bool useLarge = (i + t) % 5 == 0;
        if (!ParameterInput::parseBody(useLarge ? large : small, value,
                                       error) ||
            !identical(value, useLarge ? largeValue : smallValue)) {
          ++wrong[t];
        }
        // `value` still holds the body that was just read. The query reader has to replace it, or
        // the comparison would fail.
        if (!ParameterInput::parseQuery(query, value, error) ||
            !identical(value, queryValue)) {
          ++wrong[t];
        }
      }
    });
  }
  // Joining comes before the counters are read. It makes the threads' last writes visible here,
  // and a std::thread destroyed while still joinable would end the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A digit string whose number fits in an int, leading zeros aside.
bool digitsFitInt(const std::string& digits) {
  // The argument must consist of digits, which holds for the strings that code 15 passes. Leading
  // zeros are dropped first, since "0000000000002147483647" is long and still the largest int. If
  // nothing but zeros is found, the number is 0 and fits.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    return true;
  }
  const std::string significant = digits.substr(first);
  // Up to nine digits always fit. Ten digits are compared as text, which gives the same order as
  // comparing the numbers because both sides have the same length: "2147483648" sorts after
  // "2147483647" and is refused. More than ten digits are too many.
  return significant.size() < 10 ||
         (significant.size() == 10 && significant <= "2147483647");
}

// A read function reads exactly the single values that pass one of its
// codes (code 15's digit strings past int's range aside, which no int holds).
TEST(ReadFunctions, AgreeWithTheChecker) {
  // The list mixes the kinds on purpose: each value goes through all the read functions, so a
  // string such as "1" is also tried as a boolean and true is also tried as a number.
  const char* values[] = {
      "true",
      "false",
      "\"true\"",
      "\"false\"",
      "\"True\"",
      "\"1\"",
      "1",
      "0",
      "-1",
      "2147483647",
      "-2147483648",
      "2147483648",
      "-2147483649",
      "4294967295",
      "4294967296",
      "18446744073709551615",
      "1.0",
      "-1.0",
      "1.5",
      "4294967295.0",
      "1e2",
      "\"0042\"",
      "\"0\"",
      "\"2147483647\"",
      "\"002147483647\"",
      "\"-1\"",
      "\"\"",
      "\"12a\"",
      "\" 1\"",
      "\"1.0\"",
      "null",
      "[1]",
      "{}",
      "\"\\u0661\"",
      "\"99999999999\"",
      "\"0000000000002147483647\"",
      "\"2147483648\"",
  };
  // Turns a read function into a yes-or-no question about a value. Only std::invalid_argument
  // counts as a refusal; an exception of another type leaves the lambda and fails the test, as it
  // is not the way these functions are expected to refuse.
  const auto reads = [](auto read) {
    return [read](const Json::Value& v) {
      try {
        read(v);
        return true;
      } catch (const std::invalid_argument&) {
        return false;
      }
    };
  };
  // Gives the checker's answer for one value under one code, narrowed to what a read function can
  // return: arrays are left out because a read function yields a single value.
  const auto passes = [](const Json::Value& value, int code) {
    Json::Value params;
    params["x"] = value;
    Json::Value rules;
    rules["field"]["x"]["type"] = code;
    CheckReport report;
    CheckOptions quiet;
    quiet.syslog = false;
    if (!ParameterChecker::check(params, rules, report, quiet) ||
        value.isArray()) {
      return false;
    }
    // The correction applies to code 15 with a string and to nothing else. "99999999999" is made
    // of digits, but no int can hold it, so readInt is expected to refuse it whatever the checker
    // says.
    return code != 15 || !value.isString() || digitsFitInt(value.asString());
  };
  const auto readsBool =
      reads([](const Json::Value& v) { ParameterInput::readBool(v); });
  const auto readsInt =
      reads([](const Json::Value& v) { ParameterInput::readInt(v); });
  const auto readsUInt =
      reads([](const Json::Value& v) { ParameterInput::readUInt(v); });
  const auto readsNumber =
      reads([](const Json::Value& v) { ParameterInput::readNumber(v); });
  const auto readsDecimal =
      reads([](const Json::Value& v) { ParameterInput::readDecimal(v); });
  for (const char* text : values) {
    SCOPED_TRACE(text);
    const Json::Value value = json(text);
    EXPECT_EQ(readsBool(value), passes(value, 5));
    // readInt serves three codes, so it must accept a value as soon as one of them does. The
    // comparison works both ways: a value that is read but passes none of the codes fails the test
    // as well.
    EXPECT_EQ(readsInt(value),
              passes(value, 1) || passes(value, 10) || passes(value, 15));
    EXPECT_EQ(readsUInt(value), passes(value, 2) || passes(value, 11));
    // Code 3 without "numeral" takes no string; each non-string it passes
    // is a JSON number, which the code-3 readers all read.
    if (!value.isString()) {
      // The two readers of code 3 are held to the same verdict here. The values on which they
      // part, such as a numeral too large for a double, are in ReadNumbersAndNumerals.
      const bool code3 = passes(value, 3);
      EXPECT_EQ(readsNumber(value), code3);
      EXPECT_EQ(readsDecimal(value), code3);
    }
  }
}

// AgreeWithTheChecker looks at whether a value is read, and this test at what comes out of it. It
// holds values that are accepted, so an exception from a read function is a failure here.
TEST(ReadFunctions, ReadTheValue) {
  EXPECT_TRUE(ParameterInput::readBool(Json::Value(true)));
  EXPECT_FALSE(ParameterInput::readBool(Json::Value(false)));
  EXPECT_TRUE(ParameterInput::readBool(Json::Value("true")));
  EXPECT_FALSE(ParameterInput::readBool(Json::Value("false")));

  struct IntRow {
    const char* text;
    int value;
  };
  // The least int is written as -2147483647 - 1 because 2147483648 does not fit in an int, and the
  // minus sign is applied only after the literal has got its type. "0042" must give 42, so the
  // leading zeros do not make it octal, which would be 34.
  const IntRow ints[] = {
      {"7", 7},
      {"-7", -7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"3.0", 3},
      {"\"0042\"", 42},
      {"\"0\"", 0},
      {"\"2147483647\"", 2147483647},
      {"\"0000000000002147483647\"", 2147483647},
  };
  for (const IntRow& row : ints) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParameterInput::readInt(json(row.text)), row.value);
  }
  struct UIntRow {
    Json::Value value;
    unsigned expected;
  };
  // 4294967295 comes twice because it can be stored in two ways: read from text it is a signed
  // integer value, and built from an unsigned it is an unsigned one. readUInt must give the same
  // number for both.
  const UIntRow uints[] = {
      {json("0"), 0u},
      {json("4294967295"), 4294967295u},
      {Json::Value(4294967295u), 4294967295u},
      {json("8.0"), 8u},
  };
  for (const UIntRow& row : uints) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(ParameterInput::readUInt(row.value), row.expected);
  }
}

// Code 3's readers, on JSON numbers (taken at their shortest round-trip
// form) and numeral strings (taken exactly), and what they refuse.
TEST(ReadFunctions, ReadNumbersAndNumerals) {
  // JSON has no way to write infinity, so the value is built in code. readNumber is expected to
  // hand it on, while readDecimal must refuse it, having no decimal digits to write for it.
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    Json::Value value;
    std::optional<double> number;      // readNumber, none for a refusal
    std::optional<std::string> exact;  // readDecimal, none for a refusal
  };
  // The two columns part at the limits of a double. "1e400" is too large for one and so refused as
  // a number, but its exact form is "1e+400"; "1e-400" is read as 0.0 and keeps its exact form.
  // The exponent has a border as well: 10000 is taken exactly and 10001 is refused. Trailing zeros
  // go, so "19.990" gives "19.99".
  const Row rows[] = {
      {json("19.99"), 19.99, "19.99"},
      {json("0.1"), 0.1, "0.1"},
      {json("-7"), -7.0, "-7"},
      {json("1e2"), 100.0, "100"},
      {json("18446744073709551615"), 18446744073709551615.0,
       "18446744073709551615"},
      {json("-9223372036854775808"), -9223372036854775808.0,
       "-9223372036854775808"},
      {Json::Value(0.1 + 0.2), 0.1 + 0.2, "0.30000000000000004"},
      {Json::Value("19.990"), 19.99, "19.99"},
      {Json::Value("-0"), 0.0, "0"},
      {Json::Value("2.5E3"), 2500.0, "2500"},
      {Json::Value("1e000000005"), 1e5, "100000"},
      {Json::Value("12345678901234567890.123456789"), 12345678901234567890.0,
       "12345678901234567890.123456789"},
      {Json::Value("1.7976931348623157e308"), 1.7976931348623157e308,
       "1.7976931348623157e+308"},
      {Json::Value("1e400"), std::nullopt, "1e+400"},
      {Json::Value("-1e400"), std::nullopt, "-1e+400"},
      {Json::Value("1e-400"), 0.0, "1e-400"},
      {Json::Value("1e10000"), std::nullopt, "1e+10000"},
      {Json::Value("1e10001"), std::nullopt, std::nullopt},
      {Json::Value(inf), inf, std::nullopt},
      {Json::Value(""), std::nullopt, std::nullopt},
      {Json::Value("+1"), std::nullopt, std::nullopt},
      {Json::Value(" 1"), std::nullopt, std::nullopt},
      {Json::Value("1."), std::nullopt, std::nullopt},
      {Json::Value("0x1"), std::nullopt, std::nullopt},
      {Json::Value("NaN"), std::nullopt, std::nullopt},
      {Json::Value(true), std::nullopt, std::nullopt},
      {Json::Value(), std::nullopt, std::nullopt},
      {json("[1]"), std::nullopt, std::nullopt},
      {json("{}"), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.toStyledString());
    if (row.number) {
      // The doubles are compared for equality without a tolerance: the nearest double to the
      // numeral is expected, and a neighbour of it is a failure.
      EXPECT_EQ(ParameterInput::readNumber(row.value), *row.number);
    } else {
      EXPECT_THROW(ParameterInput::readNumber(row.value),
                   std::invalid_argument);
    }
    if (row.exact) {
      EXPECT_EQ(ParameterInput::readDecimal(row.value), *row.exact);
    } else {
      EXPECT_THROW(ParameterInput::readDecimal(row.value),
                   std::invalid_argument);
    }
  }
}

// The result is the value times ten to the power of the scale, and it must be a whole number that
// fits in 64 bits. 19.99 gives 1999 at scale 2 and 199900 at scale 4, and at scale 1 it is
// refused, because 199.9 is not whole and no rounding is done.
TEST(ReadFunctions, ReadUnitsAtAScale) {
  struct Row {
    Json::Value value;
    int scale;
    std::optional<std::int64_t> units;  // none for a refusal
  };
  // Both ends of the range are needed, since they are not mirror images: 9223372036854775808 is
  // refused with a plus in mind and accepted with a minus in front.
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  const std::int64_t least = std::numeric_limits<std::int64_t>::min();
  // Size is judged after scaling. "1" at scale 18 gives 1000000000000000000 and fits, while "10"
  // would need 10 to the power of 19, more than the largest value of about 9.22 times 10 to the
  // 18. Zero shows what the scale alone decides: it is read at 18 and refused at 19, where the
  // value itself could not be the reason.
  const Row rows[] = {
      {Json::Value("19.99"), 2, 1999},
      {json("19.99"), 2, 1999},
      {Json::Value("19.990"), 2, 1999},
      {Json::Value("19.99"), 4, 199900},
      {Json::Value("19.999"), 2, std::nullopt},
      {Json::Value("19.99"), 1, std::nullopt},
      {json("3"), 2, 300},
      {json("-3"), 2, -300},
      {Json::Value("-0.5"), 1, -5},
      {Json::Value("25e-1"), 1, 25},
      {Json::Value("1.5e1"), 0, 15},
      {Json::Value("-0.000"), 0, 0},
      {Json::Value("0"), 18, 0},
      {Json::Value("1e-10000"), 18, std::nullopt},
      // 0.1 + 0.2 is 0.30000000000000004 at its shortest, not 0.3.
      {Json::Value(0.1 + 0.2), 2, std::nullopt},
      {Json::Value(0.1 + 0.2), 17, 30000000000000004},
      // int64's edges, at either end of the scale.
      {Json::Value("9223372036854775807"), 0, largest},
      {Json::Value("9223372036854775808"), 0, std::nullopt},
      {Json::Value("-9223372036854775808"), 0, least},
      {Json::Value("-9223372036854775809"), 0, std::nullopt},
      {Json::Value("9.223372036854775807"), 18, largest},
      {Json::Value("-9.223372036854775808"), 18, least},
      {Json::Value("9.223372036854775808"), 18, std::nullopt},
      {Json::Value("1"), 18, 1000000000000000000},
      {Json::Value("10"), 18, std::nullopt},
      {json("18446744073709551615"), 0, std::nullopt},
      {Json::Value("1e10000"), 0, std::nullopt},
      {Json::Value("1" + std::string(100, '0')), 0, std::nullopt},
      // The scale's own bounds, checked before the value.
      {Json::Value("1"), 19, std::nullopt},
      {Json::Value("0"), 19, std::nullopt},
      {Json::Value("1"), -1, std::nullopt},
      {Json::Value("abc"), 2, std::nullopt},
      {Json::Value(true), 0, std::nullopt},
      {Json::Value(), 0, std::nullopt},
  };
  for (const Row& row : rows) {
    // The scale is part of the trace because several rows have the same value and differ in the
    // scale alone.
    SCOPED_TRACE(row.value.toStyledString() + " at " +
                 std::to_string(row.scale));
    if (row.units) {
      EXPECT_EQ(ParameterInput::readUnits(row.value, row.scale), *row.units);
    } else {
      EXPECT_THROW(ParameterInput::readUnits(row.value, row.scale),
                   std::invalid_argument);
    }
  }
}

TEST(ReadFunctions, RefuseWithoutQuotingTheValue) {
  // Each value is one that all three functions must refuse: two are no numbers, and the third is a
  // digit string past the range of an int. "Zq" and "999" are the marks looked for in the
  // messages.
  const Json::Value values[] = {Json::Value("Zq"), Json::Value("9Zq"),
                                Json::Value("99999999999")};
  for (const Json::Value& value : values) {
    // The plus sign turns each lambda into a plain function pointer. Without it every lambda would
    // have its own type, and the braced list could not be given a single element type to loop
    // over.
    for (const auto& read :
         {+[](const Json::Value& v) { ParameterInput::readBool(v); },
          +[](const Json::Value& v) { ParameterInput::readInt(v); },
          +[](const Json::Value& v) { ParameterInput::readUInt(v); }}) {
      try {
        read(value);
        // This is reached when a value was read without an exception. It records the failure and
        // lets the loop go on with the remaining functions.
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("Zq"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("999"), std::string::npos);
      }
    }
  }
  // Code 3's readers, each on values it refuses.
  using Read = void (*)(const Json::Value&);
  const Read number = [](const Json::Value& v) {
    ParameterInput::readNumber(v);
  };
  const Read exact = [](const Json::Value& v) {
    ParameterInput::readDecimal(v);
  };
  // The scale is fixed at 2 so that the function fits the same pointer type as the other two. With
  // it "9.9999" is refused, because 999.99 units are not a whole number.
  const Read units = [](const Json::Value& v) {
    ParameterInput::readUnits(v, 2);
  };
  // The pairs reach different reasons for a refusal: text that is no numeral, an exponent beyond
  // what is accepted, a numeral too large for a double, too many decimals for the scale, and a
  // number past 64 bits. Each value holds "Zq" or, in the first or later digits, a run that would
  // be noticed if it were quoted.
  const std::pair<Read, Json::Value> refusals[] = {
      {number, Json::Value("Zq")},
      {number, Json::Value("9e99999")},
      {number, Json::Value("9e999")},
      {exact, Json::Value("9Zq")},
      {exact, Json::Value("9e99999")},
      {units, Json::Value("Zq")},
      {units, Json::Value("9.9999")},
      {units, Json::Value("99999999999999999999")},
  };
  for (const auto& [read, value] : refusals) {
    // The value is put in the trace so that a failure can be told apart, as several pairs share a
    // function. asString is fine for this, since all the values in the list are strings.
    SCOPED_TRACE(value.asString());
    try {
      read(value);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find("Zq"), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("999"), std::string::npos);
    }
  }
}

}  // namespace
