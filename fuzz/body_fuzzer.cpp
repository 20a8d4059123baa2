// Fuzz target for ParameterInput::parseBody.
//
// Input format: the whole input is the body's text.
//
// parseBody must never throw. On a refusal it leaves the value it was given
// as it was, and its error is a sentence of printable ASCII that holds no
// part of the text: the text is parsed a second time with a marker spliced
// in, and the marker must not appear in that error. A text that both
// parseBody and JsonCpp's strict reader accept must give the same value, of
// the same kinds, doubles bit for bit; and what parseBody builds, written
// out by JsonCpp and read again, must come back the same. The first byte
// also picks tight limits for a third parse, which may only refuse more.
// A violation aborts, which the fuzzer reports as a crash.

#include <json/json.h>
#include <parameterchecker/input.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::string_view kMarker = "qZ9\x01xW";

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "body_fuzzer: %s\n", what);
    std::abort();
  }
}

Json::Value sentinel() {
  Json::Value value(Json::objectValue);
  value["untouched"] = Json::Value(Json::arrayValue);
  return value;
}

bool identical(const Json::Value& a, const Json::Value& b) {
  if (a.type() != b.type()) {
    return false;
  }
  switch (a.type()) {
    case Json::realValue: {
      const double x = a.asDouble();
      const double y = b.asDouble();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::arrayValue:
    case Json::objectValue: {
      if (a.size() != b.size()) {
        return false;
      }
      auto j = b.begin();
      for (auto i = a.begin(); i != a.end(); ++i, ++j) {
        if (i.name() != j.name() || !identical(*i, *j)) {
          return false;
        }
      }
      return true;
    }
    default:
      return a == b;
  }
}

bool printableAscii(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) {
      return false;
    }
  }
  return !text.empty();
}

// Parses once and checks what holds of every call.
bool parse(std::string_view text, Json::Value& out, std::string& error,
           BodyLimits limits = {}) {
  out = sentinel();
  error.clear();
  bool accepted = false;
  try {
    accepted = ParameterInput::parseBody(text, out, error, limits);
  } catch (...) {
    expect(false, "parseBody threw");
  }
  if (accepted) {
    expect(error.empty(), "an error beside an accepted body");
  } else {
    expect(identical(out, sentinel()), "a refused body changed the value");
    expect(printableAscii(error), "an error that is not a printable sentence");
  }
  return accepted;
}

bool jsonCppReads(std::string_view text, Json::Value& out) {
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

std::string written(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream out;
  writer->write(value, &out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json::Value value;
  std::string error;
  const bool accepted = parse(text, value, error);

  if (accepted) {
    Json::Value theirs;
    if (jsonCppReads(text, theirs)) {
      expect(identical(value, theirs), "a value unlike JsonCpp's");
    }
    Json::Value again;
    std::string againError;
    expect(parse(written(value), again, againError),
           "a value written out is not read back");
    expect(identical(value, again), "a value written out reads otherwise");
  }

  // The marker spliced in where the first byte says.
  const size_t at = size == 0 ? 0 : data[0] % (size + 1);
  std::string marked(text.substr(0, at));
  marked.append(kMarker);
  marked.append(text.substr(at));
  Json::Value markedValue;
  if (!parse(marked, markedValue, error)) {
    expect(error.find(kMarker.substr(0, 3)) == std::string::npos,
           "an error quotes the text");
  }

  // Tight limits from the first two bytes: only ever a further refusal.
  if (size >= 2) {
    BodyLimits tight;
    tight.maxDepth = data[0] % 8;
    tight.maxValues = data[1] % 16;
    tight.maxBytes = size - (data[1] & 1);
    Json::Value limited;
    if (parse(text, limited, error, tight)) {
      expect(accepted && identical(limited, value),
             "tight limits accepted what the defaults refuse");
    }
  }
  return 0;
}
