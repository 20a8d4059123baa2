// Fuzz target for ParameterInput::parseQuery.
//
// Input format: the whole input is a query string, and also, cut at each
// NUL byte, a list of names and values from which an object of strings is
// built and written as a query.
//
// parseQuery must never throw. On a refusal it leaves the value it was given
// as it was, and its error is a sentence of printable ASCII that holds no
// part of the query: the query is read a second time with a marker spliced
// in, and the marker must not appear in that error. What it accepts is an
// object of strings and arrays of two or more strings. The object built from
// the input's pieces (names and values valid UTF-8; a name given more than
// once an array of its values in order), written as a query with every
// byte but the unreserved ones percent-encoded (a space as '+' or as %20, as
// the input says), reads back as that object. A violation aborts, which the
// fuzzer reports as a crash.

#include <json/json.h>
#include <parameterchecker/input.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::string_view kMarker = "qZ9\x01xW";

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "query_fuzzer: %s\n", what);
    std::abort();
  }
}

Json::Value sentinel() {
  Json::Value value(Json::objectValue);
  value["untouched"] = Json::Value(Json::arrayValue);
  return value;
}

bool printableAscii(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) {
      return false;
    }
  }
  return !text.empty();
}

bool parse(std::string_view text, Json::Value& out, std::string& error) {
  out = sentinel();
  error.clear();
  bool accepted = false;
  try {
    accepted = ParameterInput::parseQuery(text, out, error);
  } catch (...) {
    expect(false, "parseQuery threw");
  }
  if (accepted) {
    expect(error.empty(), "an error beside an accepted query");
    expect(out.isObject(), "an accepted query is not an object");
    for (const Json::Value& member : out) {
      if (member.isArray()) {
        expect(member.size() >= 2, "an array of fewer than two values");
        for (const Json::Value& element : member) {
          expect(element.isString(), "an array element is not a string");
        }
      } else {
        expect(member.isString(), "a member is neither string nor array");
      }
    }
  } else {
    expect(out == sentinel(), "a refused query changed the value");
    expect(printableAscii(error), "an error that is not a printable sentence");
  }
  return accepted;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

void encode(std::string_view text, bool plusForSpace, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out.push_back(c);
    } else if (byte == ' ' && plusForSpace) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json::Value params;
  std::string error;
  parse(text, params, error);

  const size_t at = size == 0 ? 0 : data[0] % (size + 1);
  std::string marked(text.substr(0, at));
  marked.append(kMarker);
  marked.append(text.substr(at));
  if (!parse(marked, params, error)) {
    expect(error.find(kMarker.substr(0, 3)) == std::string::npos,
           "an error quotes the query");
  }

  // Names and values alternate between the NUL bytes.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\0') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  const bool plusForSpace = size > 0 && (data[size - 1] & 1) != 0;
  Json::Value expected(Json::objectValue);
  std::string query;
  for (size_t i = 0; i + 1 < pieces.size() && i / 2 < 1000; i += 2) {
    const std::string_view name = pieces[i];
    const std::string_view value = pieces[i + 1];
    if (!simdjson::validate_utf8(name) || !simdjson::validate_utf8(value)) {
      continue;
    }
    const std::string key(name);
    const Json::Value string(value.data(), value.data() + value.size());
    if (!expected.isMember(key)) {
      expected[key] = string;
    } else if (expected[key].isString()) {
      Json::Value both(Json::arrayValue);
      both.append(expected[key]);
      both.append(string);
      expected[key] = both;
    } else {
      expected[key].append(string);
    }
    query += query.empty() ? "" : "&";
    encode(name, plusForSpace, query);
    query += '=';
    encode(value, plusForSpace, query);
  }
  Json::Value back;
  expect(parse(query, back, error), "a written query is refused");
  expect(back == expected, "a written query reads back otherwise");
  return 0;
}
