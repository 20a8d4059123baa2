/*
 * Turns a query string or a JSON body into a Json::Value, and reads a bool, int or unsigned back
 * out of such a value. A query is cut at '&', and each non-empty pair is decoded, tested as UTF-8
 * and added. A body is measured, parsed by simdjson, tried again with widened integers when a
 * number was refused, then copied into JsonCpp values by Builder. Both routes fill a local result
 * and swap it into `params` last, so a refusal sets `error` and leaves `params` as it was. The
 * readers take no error string: they throw std::invalid_argument.
 */
#include "parameterinput.h"

#include <simdjson.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Bodies up to this size reuse a parser kept per thread; a larger one gets a
// parser of its own, so that no thread keeps a large buffer after one big
// request.
constexpr size_t kReusedParserBytes = 64u << 10;

// Sets `error` and yields false, so that each refusal is one statement.
bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// ---------------------------------------------------------------------------
// Query strings

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  // No digit has the value -1, so the caller can tell a bad digit by its sign.
  return -1;
}

// Decodes one name or value into `out`: '+' is a space and %XX the byte XX.
// Returns the offset in `part` of a malformed escape, or npos.
size_t decodeInto(std::string_view part, std::string& out) {
  out.clear();
  // Decoding cannot make the text longer, so one reservation is enough.
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // An escape cut off by the end of `part` counts as a bad digit: in "%4" the low digit lies
      // past the end and reads as -1.
      const int high = i + 1 < part.size() ? hexValue(part[i + 1]) : -1;
      const int low = i + 2 < part.size() ? hexValue(part[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return i;
      }
      // For "%2B", high is 2 and low is 11, which gives 0x2B, a '+'. It stays a plus, since
      // decoded bytes are not looked at again.
      out.push_back(static_cast<char>((high << 4) | low));
      i += 2;
    }
  }
  return std::string_view::npos;
}

// Adds one decoded pair: a first value as a string, a second turns it into an
// array of both, a later one is appended.
void addPair(Json::Value& params, const std::string& name,
             const std::string& value) {
  // demand() makes a missing member as null and returns an existing one as it is, so the change in
  // size is what tells a new name from a repeated one. For a=1&a=2&a=3 the slot holds "1", then
  // ["1","2"], then ["1","2","3"].
  const Json::ArrayIndex before = params.size();
  // Begin and end pointers, here and for the values, keep a zero byte decoded from %00 from
  // cutting the text short.
  Json::Value* slot = params.demand(name.data(), name.data() + name.size());
  if (params.size() != before) {
    *slot = Json::Value(value.data(), value.data() + value.size());
  } else if (slot->isString()) {
    Json::Value values(Json::arrayValue);
    values.append(std::move(*slot));
    values.append(Json::Value(value.data(), value.data() + value.size()));
    *slot = std::move(values);
  } else {
    // What is not a string here is an array, because parseQuery starts from an empty object that
    // only this function fills.
    slot->append(Json::Value(value.data(), value.data() + value.size()));
  }
}

// ---------------------------------------------------------------------------
// Request bodies

std::string bodyError(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return "The body is empty: it must hold a JSON value.";
    case simdjson::UTF8_ERROR:
      return "The body is not valid UTF-8.";
    case simdjson::UNESCAPED_CHARS:
      return "A string in the body holds a raw control character; write it "
             "as an escape.";
    case simdjson::UNCLOSED_STRING:
      return "A string in the body is not closed.";
    case simdjson::STRING_ERROR:
      return "A string in the body holds a malformed escape.";
    // parseWith has by then retried with widened integers, so an integer too long for 64 bits ends
    // here only if a double cannot hold it either.
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "A number in the body is not written as JSON writes numbers, or "
             "is outside a double's range.";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "The body holds a word that is not true, false or null.";
    case simdjson::CAPACITY:
      return "The body is larger than this parser reads.";
    case simdjson::MEMALLOC:
      return "The body could not be read: out of memory.";
    default:
      return "The body is not well-formed JSON: a value is missing, "
             "incomplete, or followed by more text.";
  }
}

std::string depthError(size_t maxDepth) {
  return "The body nests arrays and objects more than " +
         std::to_string(maxDepth) + " deep.";
}

// The parser refuses an integer outside [-2^63, 2^64), which JsonCpp's reader
// takes as a double. This copy of the text gives each such integer a ".0",
// which makes it the same number written as a double, and leaves every other
// verdict as it was: only a run of the form -?[0-9]+ changes, and it stays a
// number exactly when it was one. Empty when there is no such integer.
std::string widenBigIntegers(std::string_view text) {
  std::string widened;
  // How much of `text` is already in `widened`. Bytes are copied only when an integer has to
  // change and once more at the end.
  size_t copied = 0;
  size_t i = 0;
  const auto isNumberByte = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' ||
           c == 'e' || c == 'E';
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Digits inside a string must stay as they are. A backslash also skips the byte after it, so
      // an escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
          ++i;
        }
      }
      // Steps over the closing quote. After an unclosed string `i` lies past the end of the text,
      // which simply ends the outer loop.
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && isNumberByte(text[i])) {
      ++i;
    }
    const std::string_view run = text.substr(start, i - start);
    const bool negative = run[0] == '-';
    const std::string_view digits = run.substr(negative ? 1 : 0);
    // A run with a fraction, an exponent or a stray sign is no plain integer, and one that starts
    // with 0 is zero or not JSON; the parser judges these as they stand.
    if (digits.empty() || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char d) { return d >= '0' && d <= '9'; })) {
      continue;
    }
    const std::string_view bound =
        negative ? "9223372036854775808" : "18446744073709551615";
    // Without leading zeros, fewer digits mean a smaller number, and equal lengths compare
    // correctly as text. 18446744073709551615 equals its bound and stays; 18446744073709551616 has
    // the same 20 digits' length, sorts after it and gets ".0".
    if (digits.size() < bound.size() ||
        (digits.size() == bound.size() && digits <= bound)) {
      continue;
    }
    widened.append(text.substr(copied, i - copied));
    widened.append(".0");
    copied = i;
  }
  // A change leaves `copied` past at least one digit, so zero means that nothing changed.
  if (copied == 0) {
    return widened;
  }
  widened.append(text.substr(copied));
  return widened;
}

// Builds the Json::Value of a parsed document without recursion, so that the
// stack stays flat whatever depth the caller allows.
class Builder {
 public:
  Builder(const BodyLimits& limits, std::string& error)
      : limits_(limits), error_(error) {}

  // Works depth first: the top frame is the innermost open container, and a child is filled and
  // popped before its parent goes on. A parent therefore does not grow while a frame points into
  // it, which keeps `target` valid. On failure `out` may be half built, and parseBody drops it.
  bool build(simdjson::dom::element root, Json::Value& out) {
    if (!place(root, out)) {
      return false;
    }
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.isObject) {
        if (top.member == top.members) {
          stack_.pop_back();
          continue;
        }
        const simdjson::dom::key_value_pair pair = *top.member;
        // Must come before place(), which may push a frame and reallocate `stack_`. `top` may
        // dangle after that call and is not used again in this pass.
        ++top.member;
        Json::Value& object = *top.target;
        const Json::ArrayIndex before = object.size();
        Json::Value* slot =
            object.demand(pair.key.data(), pair.key.data() + pair.key.size());
        // An unchanged size means that demand() found the name already there. A query gathers
        // repeated names into an array; a body is refused.
        if (object.size() == before) {
          return fail(error_, "An object in the body names a member twice.");
        }
        if (!place(pair.value, *slot)) {
          return false;
        }
      } else {
        if (top.element == top.elements) {
          stack_.pop_back();
          continue;
        }
        const simdjson::dom::element element = *top.element;
        ++top.element;
        Json::Value& slot = top.target->append(Json::Value());
        if (!place(element, slot)) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // One open container. `isObject` says which iterator pair is in use; the other is left empty and
  // not read.
  struct Frame {
    Json::Value* target;
    bool isObject;
    simdjson::dom::array::iterator element, elements;
    simdjson::dom::object::iterator member, members;
  };

  // Stores a scalar, or an empty container whose contents the loop adds.
  bool place(simdjson::dom::element element, Json::Value& slot) {
    // Counts the root, containers and scalars, but not member names: {"a":[1,2]} makes four.
    // Exactly maxValues still passes.
    if (++values_ > limits_.maxValues) {
      return fail(error_, "The body holds more than " +
                              std::to_string(limits_.maxValues) + " values.");
    }
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        // The stack has one frame for each container around this one. With maxDepth 2, [[1]]
        // passes, while the third bracket of [[[1]]] finds two frames and is refused.
        if (stack_.size() >= limits_.maxDepth) {
          return fail(error_, depthError(limits_.maxDepth));
        }
        slot = Json::Value(Json::arrayValue);
        // value_unsafe() skips the error test; the switch on type() has already settled that the
        // element is an array.
        const simdjson::dom::array array = element.get_array().value_unsafe();
        Frame frame{&slot, false, array.begin(), array.end(), {}, {}};
        stack_.push_back(frame);
        return true;
      }
      case simdjson::dom::element_type::OBJECT: {
        if (stack_.size() >= limits_.maxDepth) {
          return fail(error_, depthError(limits_.maxDepth));
        }
        slot = Json::Value(Json::objectValue);
        const simdjson::dom::object object =
            element.get_object().value_unsafe();
        Frame frame{&slot, true, {}, {}, object.begin(), object.end()};
        stack_.push_back(frame);
        return true;
      }
      case simdjson::dom::element_type::INT64:
        slot = Json::Value(
            static_cast<Json::Int64>(element.get_int64().value_unsafe()));
        return true;
      case simdjson::dom::element_type::UINT64:
        slot = Json::Value(
            static_cast<Json::UInt64>(element.get_uint64().value_unsafe()));
        return true;
      // Integers rewritten by widenBigIntegers arrive here too.
      case simdjson::dom::element_type::DOUBLE:
        slot = Json::Value(element.get_double().value_unsafe());
        return true;
      case simdjson::dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        slot = Json::Value(text.data(), text.data() + text.size());
        return true;
      }
      case simdjson::dom::element_type::BOOL:
        slot = Json::Value(element.get_bool().value_unsafe());
        return true;
      case simdjson::dom::element_type::NULL_VALUE:
        slot = Json::Value(Json::nullValue);
        return true;
    }
    return fail(error_, bodyError(simdjson::TAPE_ERROR));
  }

  // Both references must outlive the Builder. `values_` is not reset, so one Builder serves one
  // build().
  const BodyLimits& limits_;
  std::string& error_;
  size_t values_ = 0;
  std::vector<Frame> stack_;
};

// Parses `text` with `parser` and builds the value into `out`.
bool parseWith(simdjson::dom::parser& parser, size_t depth,
               std::string_view text, const BodyLimits& limits,
               Json::Value& out, std::string& error) {
  // Allocates only when the depth differs from the parser's present one, and keeps the larger
  // capacity so that a new depth does not shrink the buffer.
  if (parser.max_depth() != depth) {
    if (parser.allocate(std::max(text.size(), parser.capacity()), depth) !=
        simdjson::SUCCESS) {
      return fail(error, bodyError(simdjson::MEMALLOC));
    }
  }
  simdjson::dom::element root;
  simdjson::error_code code = parser.parse(text.data(), text.size()).get(root);
  std::string widened;
  // The scan for long integers runs only after a number was refused. The second code replaces the
  // first, so the tests below report whatever else is wrong with the text.
  if (code == simdjson::NUMBER_ERROR) {
    widened = widenBigIntegers(text);
    if (!widened.empty()) {
      code = parser.parse(widened.data(), widened.size()).get(root);
    }
  }
  if (code == simdjson::DEPTH_ERROR) {
    return fail(error, depthError(limits.maxDepth));
  }
  if (code != simdjson::SUCCESS) {
    return fail(error, bodyError(code));
  }
  // The elements point into the parser's own document, which its next parse overwrites, so the
  // copy is finished before returning.
  return Builder(limits, error).build(root, out);
}

[[noreturn]] void refuse(const char* what) {
  throw std::invalid_argument(what);
}

}  // namespace

bool ParameterInput::parseQuery(std::string_view text, Json::Value& params,
                                std::string& error, size_t maxPairs) {
  Json::Value result(Json::objectValue);
  std::string name;
  std::string value;
  size_t pairs = 0;
  size_t start = 0;
  // `start` equals the size for an empty text or after a trailing '&'. That pass finds an empty
  // pair, and end + 1 then ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view pair = text.substr(start, end - start);
    const size_t pairStart = start;
    start = end + 1;
    // Skipped before the count, so the gap in a=1&&b=2 uses up nothing of maxPairs.
    if (pair.empty()) {
      continue;
    }
    if (++pairs > maxPairs) {
      return fail(error, "The query has more than " + std::to_string(maxPairs) +
                             " pairs.");
    }
    // Only the first '=' splits: a=b=c gives the value "b=c", and a pair without '=' is a name
    // with an empty value.
    const size_t equals = pair.find('=');
    const std::string_view rawName = pair.substr(0, equals);
    const std::string_view rawValue = equals == std::string_view::npos
                                          ? std::string_view()
                                          : pair.substr(equals + 1);
    // `bad` is an offset within the pair. In a=1&b=%zz the second pair starts at byte 4 and its
    // value at 2, so the message names byte 6, counted from zero. Without '=' the value is empty
    // and cannot fail, so `equals + 1` is not reached.
    size_t bad = decodeInto(rawName, name);
    if (bad == std::string_view::npos) {
      bad = decodeInto(rawValue, value);
      if (bad != std::string_view::npos) {
        bad += equals + 1;
      }
    }
    if (bad != std::string_view::npos) {
      return fail(error, "The query has a malformed percent escape at byte " +
                             std::to_string(pairStart + bad) + ".");
    }
    // Has to follow decoding: an escape such as %FF is plain ASCII until then.
    if (!simdjson::validate_utf8(name) || !simdjson::validate_utf8(value)) {
      return fail(error, "Pair " + std::to_string(pairs) +
                             " of the query is not UTF-8 once decoded.");
    }
    addPair(result, name, value);
  }
  params.swap(result);
  return true;
}

bool ParameterInput::parseBody(std::string_view text, Json::Value& params,
                               std::string& error, BodyLimits limits) {
  if (text.size() > limits.maxBytes) {
    return fail(error, "The body is larger than " +
                           std::to_string(limits.maxBytes) + " bytes.");
  }
  // The parser's own depth bound stays above ours, which the builder holds
  // exactly; a text cannot nest deeper than it has bytes.
  Json::Value result;
  bool parsed = false;
  if (text.size() <= kReusedParserBytes) {
    thread_local simdjson::dom::parser parser;
    // Bounded by the constant and not by text.size(), so that under unchanged limits the depth is
    // the same from call to call and parseWith need not allocate again. The min() also keeps + 2
    // from wrapping when maxDepth is huge.
    const size_t depth = std::min(limits.maxDepth, kReusedParserBytes) + 2;
    parsed = parseWith(parser, depth, text, limits, result, error);
  } else {
    simdjson::dom::parser parser;
    const size_t depth = std::min(limits.maxDepth, text.size()) + 2;
    parsed = parseWith(parser, depth, text, limits, result, error);
  }
  if (!parsed) {
    return false;
  }
  params.swap(result);
  return true;
}

// Takes a JSON boolean or exactly one of the two words, as a query would deliver them; "TRUE", "1"
// and numbers throw.
bool ParameterInput::readBool(const Json::Value& value) {
  if (value.isBool()) {
    return value.asBool();
  }
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    const std::string_view text(begin, static_cast<size_t>(end - begin));
    if (text == "true") {
      return true;
    }
    if (text == "false") {
      return false;
    }
  }
  refuse("readBool: the value is neither a boolean nor \"true\" or \"false\"");
}

// Takes what isInt() accepts, which includes a whole real such as 3.0, or a string of digits. A
// sign is not a digit, so "-5" throws, and an empty string falls through to the last refuse().
int ParameterInput::readInt(const Json::Value& value) {
  if (value.isInt()) {
    return value.asInt();
  }
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    if (begin != end) {
      long long number = 0;
      for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') {
          refuse("readInt: the string holds a byte that is not a digit");
        }
        number = number * 10 + (*p - '0');
        // Tested after each digit, so `number` is at most INT_MAX before the next step, and ten
        // times that plus 9 fits in long long. "2147483648" is refused at its last digit; leading
        // zeros do no harm.
        if (number > INT_MAX) {
          refuse("readInt: the digit string is outside int's range");
        }
      }
      return static_cast<int>(number);
    }
  }
  refuse("readInt: the value is neither an int nor a digit string");
}

// Unlike readInt, this takes no digit strings: "5" throws.
unsigned ParameterInput::readUInt(const Json::Value& value) {
  if (value.isUInt()) {
    return value.asUInt();
  }
  refuse("readUInt: the value is not an integer in [0, 4294967295]");
}
