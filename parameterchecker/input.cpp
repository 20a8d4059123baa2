#include "parameterchecker/input.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parameterchecker/internal/decimal.h"
#include "parameterchecker/internal/textinput.h"

// A function the compiler neither inlines nor specialises for its callers.
#if defined(__clang__)
#define PARAMETERCHECKER_APART [[gnu::noinline]]
#else
#define PARAMETERCHECKER_APART [[gnu::noipa]]
#endif

namespace paramcheck {

namespace {

// Bodies up to this size leave the thread's parser as it is; a larger one
// grows it, until the thread's next small body.
constexpr size_t kReusedParserBytes = 64u << 10;

// JsonCpp copies, compares and destroys a value by recursion, one level of
// stack per level of nesting, so no limit lets a body nest deeper than this:
// the bound JsonCpp's own reader keeps by default.
constexpr size_t kDeepestNesting = 1000;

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
  return -1;
}

// One name or value decoded: '+' is a space and %XX the byte XX. A part
// without either is used in place; any other is written to `buffer`.
struct Decoded {
  std::string_view text;
  size_t badEscape = std::string_view::npos;  // offset in the part, or npos
  bool ascii = true;                          // every byte below 0x80
};

Decoded decode(std::string_view part, std::string& buffer) {
  Decoded result;
  size_t plain = 0;
  unsigned char seen = 0;
  while (plain < part.size() && part[plain] != '%' && part[plain] != '+') {
    seen |= static_cast<unsigned char>(part[plain]);
    ++plain;
  }
  if (plain == part.size()) {
    result.text = part;
    result.ascii = seen < 0x80;
    return result;
  }
  buffer.assign(part.data(), plain);
  for (size_t i = plain; i < part.size(); ++i) {
    char c = part[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      const int high = i + 1 < part.size() ? hexValue(part[i + 1]) : -1;
      const int low = i + 2 < part.size() ? hexValue(part[i + 2]) : -1;
      if (high < 0 || low < 0) {
        result.badEscape = i;
        return result;
      }
      c = static_cast<char>((high << 4) | low);
      i += 2;
    }
    seen |= static_cast<unsigned char>(c);
    buffer.push_back(c);
  }
  result.text = buffer;
  result.ascii = seen < 0x80;
  return result;
}

// Adds one decoded pair: a first value as a string, a second turns it into an
// array of both, a later one is appended.
void addPair(Json::Value& params, std::string_view name,
             std::string_view value) {
  const Json::ArrayIndex before = params.size();
  Json::Value* slot = params.demand(name.data(), name.data() + name.size());
  if (params.size() != before) {
    // A new member is null: only the payload needs to move in.
    Json::Value string(value.data(), value.data() + value.size());
    slot->swapPayload(string);
  } else if (slot->isString()) {
    Json::Value values(Json::arrayValue);
    values.append(std::move(*slot));
    values.append(Json::Value(value.data(), value.data() + value.size()));
    slot->swapPayload(values);
  } else {
    slot->append(Json::Value(value.data(), value.data() + value.size()));
  }
}

// Splits a query into its pairs and decodes them, giving each to `add`:
// the one walk both readers of a query make, so that they refuse alike.
// Linear in the text.
template <class Add>
bool walkPairs(std::string_view text, std::string& error, size_t maxPairs,
               const Add& add) {
  std::string nameBuffer;
  std::string valueBuffer;
  size_t pairs = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view pair = text.substr(start, end - start);
    const size_t pairStart = start;
    start = end + 1;
    if (pair.empty()) {
      continue;
    }
    if (++pairs > maxPairs) {
      return fail(error, "The query has more than " + std::to_string(maxPairs) +
                             " pairs.");
    }
    const size_t equals = pair.find('=');
    const std::string_view rawName = pair.substr(0, equals);
    // A name alone has the empty value, still a view into the text.
    const std::string_view rawValue = equals == std::string_view::npos
                                          ? pair.substr(pair.size())
                                          : pair.substr(equals + 1);
    const Decoded name = decode(rawName, nameBuffer);
    const Decoded value = name.badEscape == std::string_view::npos
                              ? decode(rawValue, valueBuffer)
                              : Decoded{};
    size_t bad = name.badEscape;
    if (bad == std::string_view::npos &&
        value.badEscape != std::string_view::npos) {
      bad = equals + 1 + value.badEscape;
    }
    if (bad != std::string_view::npos) {
      return fail(error, "The query has a malformed percent escape at byte " +
                             std::to_string(pairStart + bad) + ".");
    }
    if ((!name.ascii && !simdjson::validate_utf8(name.text)) ||
        (!value.ascii && !simdjson::validate_utf8(value.text))) {
      return fail(error, "Pair " + std::to_string(pairs) +
                             " of the query is not UTF-8 once decoded.");
    }
    add(name.text, value.text);
  }
  return true;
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

std::string valuesError(size_t maxValues) {
  return "The body holds more than " + std::to_string(maxValues) + " values.";
}

// The parser refuses an integer outside [-2^63, 2^64), which JsonCpp's reader
// takes as a double. This copy of the text gives each such integer a ".0",
// which makes it the same number written as a double, and leaves every other
// verdict as it was: only a run of the form -?[0-9]+ changes, and it stays a
// number exactly when it was one. Empty when there is no such integer.
std::string widenBigIntegers(std::string_view text) {
  std::string widened;
  size_t copied = 0;
  size_t i = 0;
  const auto isNumberByte = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' ||
           c == 'e' || c == 'E';
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
          ++i;
        }
      }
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
    if (digits.empty() || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char d) { return d >= '0' && d <= '9'; })) {
      continue;
    }
    const std::string_view bound =
        negative ? "9223372036854775808" : "18446744073709551615";
    if (digits.size() < bound.size() ||
        (digits.size() == bound.size() && digits <= bound)) {
      continue;
    }
    widened.append(text.substr(copied, i - copied));
    widened.append(".0");
    copied = i;
  }
  if (copied == 0) {
    return widened;
  }
  widened.append(text.substr(copied));
  return widened;
}

// Builds the Json::Value of a parsed document, with a stack of its own.
class Builder {
 public:
  struct Frame;

  // `stack` is the caller's, kept between calls so that a body costs no
  // allocation for its nesting.
  Builder(const BodyLimits& limits, std::string& error,
          std::vector<Frame>& stack)
      : limits_(limits), error_(error), stack_(stack) {
    stack_.clear();
  }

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
        ++top.member;
        Json::Value& object = *top.target;
        const Json::ArrayIndex before = object.size();
        Json::Value* slot =
            object.demand(pair.key.data(), pair.key.data() + pair.key.size());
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
        if (!place(element, top.target->append(Json::Value()))) {
          return false;
        }
      }
    }
    return true;
  }

  // A container being filled, and where its parsed contents stand.
  struct Frame {
    Json::Value* target;
    bool isObject;
    simdjson::dom::array::iterator element, elements;
    simdjson::dom::object::iterator member, members;
  };

 private:
  // Moves `value` into the null `slot`. Only the payload moves: a new value
  // has no comments to carry, and swapping them costs as much as the rest.
  static void set(Json::Value& slot, Json::Value&& value) {
    slot.swapPayload(value);
  }

  // Stores a scalar, or an empty container whose contents the loop adds, in
  // a null slot.
  bool place(simdjson::dom::element element, Json::Value& slot) {
    if (++values_ > limits_.maxValues) {
      return fail(error_, valuesError(limits_.maxValues));
    }
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        if (stack_.size() >= limits_.maxDepth) {
          return fail(error_, depthError(limits_.maxDepth));
        }
        set(slot, Json::Value(Json::arrayValue));
        const simdjson::dom::array array = element.get_array().value_unsafe();
        Frame frame{&slot, false, array.begin(), array.end(), {}, {}};
        stack_.push_back(frame);
        return true;
      }
      case simdjson::dom::element_type::OBJECT: {
        if (stack_.size() >= limits_.maxDepth) {
          return fail(error_, depthError(limits_.maxDepth));
        }
        set(slot, Json::Value(Json::objectValue));
        const simdjson::dom::object object =
            element.get_object().value_unsafe();
        Frame frame{&slot, true, {}, {}, object.begin(), object.end()};
        stack_.push_back(frame);
        return true;
      }
      case simdjson::dom::element_type::INT64:
        set(slot, Json::Value(static_cast<Json::Int64>(
                      element.get_int64().value_unsafe())));
        return true;
      case simdjson::dom::element_type::UINT64:
        set(slot, Json::Value(static_cast<Json::UInt64>(
                      element.get_uint64().value_unsafe())));
        return true;
      case simdjson::dom::element_type::DOUBLE:
        set(slot, Json::Value(element.get_double().value_unsafe()));
        return true;
      case simdjson::dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        set(slot, Json::Value(text.data(), text.data() + text.size()));
        return true;
      }
      case simdjson::dom::element_type::BOOL:
        set(slot, Json::Value(element.get_bool().value_unsafe()));
        return true;
      case simdjson::dom::element_type::NULL_VALUE:
        return true;  // the slot is null already
    }
    return fail(error_, bodyError(simdjson::TAPE_ERROR));
  }

  const BodyLimits& limits_;
  std::string& error_;
  size_t values_ = 0;
  std::vector<Frame>& stack_;
};

// Parses `text` with `parser` into `root`, refusing what the parser refuses.
bool parseDocument(simdjson::dom::parser& parser, size_t depth,
                   std::string_view text, const BodyLimits& limits,
                   simdjson::dom::element& root, std::string& error) {
  if (parser.max_depth() != depth) {
    if (parser.allocate(std::max(text.size(), parser.capacity()), depth) !=
        simdjson::SUCCESS) {
      return fail(error, bodyError(simdjson::MEMALLOC));
    }
  }
  simdjson::error_code code = parser.parse(text.data(), text.size()).get(root);
  if (code == simdjson::NUMBER_ERROR) {
    // The parser copies every string into its own buffer: the widened copy
    // may go once it is parsed.
    const std::string widened = widenBigIntegers(text);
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
  return true;
}

// Parses `text` with `parser` and builds the value into `out`.
bool parseWith(simdjson::dom::parser& parser, size_t depth,
               std::string_view text, const BodyLimits& limits,
               Json::Value& out, std::string& error) {
  simdjson::dom::element root;
  if (!parseDocument(parser, depth, text, limits, root, error)) {
    return false;
  }
  thread_local std::vector<Builder::Frame> stack;
  return Builder(limits, error, stack).build(root, out);
}

// The document as the parser lays it out: one 64-bit word per value (two
// for a number), its kind in the top byte; an array or object opens with a
// word whose low 32 bits are the index just past its closing word; a
// string's word points into the string buffer, at a 32-bit length and the
// bytes. Reading the words straight spares the per-value calls of the
// element interface in a walk that only counts and compares.
namespace tape {

constexpr uint64_t kValueMask = 0x00FFFFFFFFFFFFFF;

char kind(uint64_t word) { return static_cast<char>(word >> 56); }

// The index just past the value at `at`.
size_t after(const uint64_t* words, size_t at) {
  switch (kind(words[at])) {
    case '[':
    case '{':
      return static_cast<uint32_t>(words[at]);
    case 'l':
    case 'u':
    case 'd':
      return at + 2;
    default:
      return at + 1;
  }
}

std::string_view text(const uint8_t* strings, uint64_t word) {
  const uint8_t* at = strings + (word & kValueMask);
  uint32_t length = 0;
  std::memcpy(&length, at, sizeof length);
  return {reinterpret_cast<const char*>(at + sizeof length), length};
}

// Two names the same: most differ in their length or first byte.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a[0] == b[0]) &&
         std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tape

// A seed per body for the hash of its names, so that no text can be made
// to collide them: the clock and the text's place, mixed (splitmix64).
uint64_t seedFor(const void* text) {
  uint64_t x =
      static_cast<uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)) << 1);
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return (x ^ (x >> 31)) | 1;  // odd: a multiplier
}

// A name's hash under `seed`: its 8-byte words folded in by multiplying
// with the seed. Linear in the name.
uint64_t nameHash(std::string_view name, uint64_t seed) {
  uint64_t h = seed ^ name.size();
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, 8);
    h = (h ^ word) * seed;
    h ^= h >> 32;
  }
  uint64_t rest = 0;
  std::memcpy(&rest, name.data() + at, name.size() - at);
  h = (h ^ rest) * seed;
  return (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ULL;
}

// Room for finding a large object's repeated name: an open-addressed table
// of member indices plus one, and the names, kept between bodies.
struct NameScratch {
  std::vector<uint32_t> table;
  std::vector<std::string_view> names;
  uint64_t seed = 0;  // 0 until a body needs one
};

// The index of the first member of the object opening at `open` whose name
// an earlier member has, or npos. Pairs are compared for an object of up to
// 16 members (120 comparisons, most decided by a length or a first byte);
// a larger one puts its names in a table hashed with a seed of the body's
// (expected linear, whatever names the text holds).
size_t firstRepeatedName(const uint64_t* words, const uint8_t* strings,
                         size_t open, NameScratch& scratch, const void* text) {
  constexpr size_t kPairedMembers = 16;
  const size_t close = static_cast<uint32_t>(words[open]) - 1;
  std::string_view names[kPairedMembers];
  size_t count = 0;
  size_t at = open + 1;
  for (; at < close && count < kPairedMembers; ++count) {
    const std::string_view name = tape::text(strings, words[at]);
    for (size_t earlier = 0; earlier < count; ++earlier) {
      if (tape::same(names[earlier], name)) {
        return count;
      }
    }
    names[count] = name;
    at = tape::after(words, at + 1);
  }
  if (at >= close) {
    return std::string_view::npos;
  }
  if (scratch.seed == 0) {
    scratch.seed = seedFor(text);
  }
  // At most one member per two words: a table of twice that many slots
  // stays at most half full.
  size_t size = 16;
  while (size < close - open) {
    size *= 2;
  }
  scratch.table.assign(size, 0);
  scratch.names.clear();
  const size_t mask = size - 1;
  const auto insert = [&](std::string_view name) {
    size_t slot = nameHash(name, scratch.seed) >> 32 & mask;
    for (; scratch.table[slot] != 0; slot = (slot + 1) & mask) {
      if (tape::same(scratch.names[scratch.table[slot] - 1], name)) {
        return false;
      }
    }
    scratch.names.push_back(name);
    scratch.table[slot] = static_cast<uint32_t>(scratch.names.size());
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    insert(names[i]);
  }
  for (; at < close; ++count) {
    if (!insert(tape::text(strings, words[at]))) {
      return count;
    }
    at = tape::after(words, at + 1);
  }
  return std::string_view::npos;
}

// Walks a parsed document as the Builder does, making the same refusals in
// the same order (values beyond the limit, nesting beyond it, a name given
// twice: the first met, depth first in the text's order) without building
// anything. One step per word of the document; a repeated name is found
// per object as firstRepeatedName finds it.
class Judge {
 public:
  struct Frame {
    bool isObject;
    size_t index;   // of the next member
    size_t repeat;  // of the first repeated name, or npos
  };
  using Names = NameScratch;

  // `stack` and `names` are the caller's, kept between calls so that a body
  // costs no allocation for its nesting or its large objects.
  Judge(const BodyLimits& limits, std::string& error, std::vector<Frame>& stack,
        Names& names, const void* text)
      : limits_(limits),
        error_(error),
        stack_(stack),
        names_(names),
        text_(text) {}

  // Kept apart from its caller: inlined or specialised for the thread's
  // buffers, the walk would look them up anew at each step.
  PARAMETERCHECKER_APART bool judge(const simdjson::dom::document& document) {
    const uint64_t* words = document.tape.get();
    const uint8_t* strings = document.string_buf.get();
    std::vector<Frame>& stack = stack_;
    stack.clear();
    // The first word is the root's, pointing past the last value.
    const size_t end = static_cast<size_t>(words[0] & tape::kValueMask);
    size_t values = 0;
    for (size_t at = 1; at < end;) {
      const char kind = tape::kind(words[at]);
      if (kind == '}' || kind == ']') {
        stack.pop_back();
        ++at;
        continue;
      }
      if (!stack.empty() && stack.back().isObject) {
        Frame& top = stack.back();
        if (top.index++ == top.repeat) {
          return fail(error_, "An object in the body names a member twice.");
        }
        ++at;  // the name
      }
      if (++values > limits_.maxValues) {
        return fail(error_, valuesError(limits_.maxValues));
      }
      const char valueKind = tape::kind(words[at]);
      if (valueKind == '{' || valueKind == '[') {
        if (stack.size() >= limits_.maxDepth) {
          return fail(error_, depthError(limits_.maxDepth));
        }
        const bool isObject = valueKind == '{';
        stack.push_back(Frame{
            isObject, 0,
            isObject ? firstRepeatedName(words, strings, at, names_, text_)
                     : std::string_view::npos});
        ++at;
        continue;
      }
      at = tape::after(words, at);
    }
    return true;
  }

 private:
  const BodyLimits& limits_;
  std::string& error_;
  std::vector<Frame>& stack_;
  Names& names_;
  const void* text_;
};

// The parser a thread reads bodies with, kept between calls so that a body
// costs no allocation for the parser. After a body larger than
// kReusedParserBytes its buffers shrink back at the thread's next small
// body: no thread keeps a large buffer for long.
struct ThreadReader {
  simdjson::dom::parser parser;
  std::vector<Judge::Frame> stack;
  Judge::Names names;
};

ThreadReader& threadReader() {
  thread_local ThreadReader reader;
  return reader;
}

simdjson::dom::parser& threadParser(size_t size, ThreadReader& reader) {
  simdjson::dom::parser& parser = reader.parser;
  if (size <= kReusedParserBytes && parser.capacity() > kReusedParserBytes) {
    // A failure leaves the parser to allocate anew at its next parse.
    if (parser.allocate(kReusedParserBytes, parser.max_depth()) !=
        simdjson::SUCCESS) {
      return parser;
    }
  }
  return parser;
}

// Limits the reader holds a body to: the nesting within what JsonCpp's
// recursion bears.
bool admit(std::string_view text, BodyLimits& limits, std::string& error) {
  if (text.size() > limits.maxBytes) {
    return fail(error, "The body is larger than " +
                           std::to_string(limits.maxBytes) + " bytes.");
  }
  limits.maxDepth = std::min(limits.maxDepth, kDeepestNesting);
  return true;
}

[[noreturn]] void refuse(const char* what) {
  throw std::invalid_argument(what);
}

// The exact value of what code 3 accepts, or none: a JSON number at its
// shortest round-trip form, or a numeral string.
std::optional<internal::decimal::Decimal> exactNumber(
    const Json::Value& value) {
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return internal::decimal::parseNumeral(
        std::string_view(begin, static_cast<size_t>(end - begin)));
  }
  return internal::decimal::fromNumber(value);
}

}  // namespace

bool ParameterInput::parseQuery(std::string_view text, Json::Value& params,
                                std::string& error, size_t maxPairs) {
  Json::Value result(Json::objectValue);
  if (!walkPairs(text, error, maxPairs,
                 [&](std::string_view name, std::string_view value) {
                   addPair(result, name, value);
                 })) {
    return false;
  }
  params.swap(result);
  return true;
}

bool ParameterInput::parseBody(std::string_view text, Json::Value& params,
                               std::string& error, BodyLimits limits) {
  if (!admit(text, limits, error)) {
    return false;
  }
  // The parser's own depth bound stays above ours, which the builder holds
  // exactly.
  Json::Value result;
  if (!parseWith(threadParser(text.size(), threadReader()), limits.maxDepth + 2,
                 text, limits, result, error)) {
    return false;
  }
  params.swap(result);
  return true;
}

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
        if (number > INT_MAX) {
          refuse("readInt: the digit string is outside int's range");
        }
      }
      return static_cast<int>(number);
    }
  }
  refuse("readInt: the value is neither an int nor a digit string");
}

unsigned ParameterInput::readUInt(const Json::Value& value) {
  if (value.isUInt()) {
    return value.asUInt();
  }
  refuse("readUInt: the value is not an integer in [0, 4294967295]");
}

double ParameterInput::readNumber(const Json::Value& value) {
  if (value.isDouble()) {
    return value.asDouble();
  }
  const std::optional<internal::decimal::Decimal> exact = exactNumber(value);
  if (!exact) {
    refuse(
        "readNumber: the value is neither a finite number nor a numeral "
        "string");
  }
  const std::optional<double> number = internal::decimal::toDouble(*exact);
  if (!number) {
    refuse("readNumber: the numeral is beyond a double's range");
  }
  return *number;
}

std::string ParameterInput::readDecimal(const Json::Value& value) {
  const std::optional<internal::decimal::Decimal> exact = exactNumber(value);
  if (!exact) {
    refuse(
        "readDecimal: the value is neither a finite number nor a numeral "
        "string");
  }
  return internal::decimal::toText(*exact);
}

std::int64_t ParameterInput::readUnits(const Json::Value& value, int scale) {
  if (scale < 0 || scale > 18) {
    refuse("readUnits: the scale is outside [0, 18]");
  }
  const std::optional<internal::decimal::Decimal> exact = exactNumber(value);
  if (!exact) {
    refuse(
        "readUnits: the value is neither a finite number nor a numeral string");
  }
  if (exact->digits.empty()) {
    return 0;
  }
  // The digits end in a non-zero one, so a negative exponent left after the
  // scale is a fractional digit the scale has no room for.
  const std::int64_t exponent = exact->exponent + scale;
  if (exponent < 0) {
    refuse("readUnits: the value has more fractional digits than the scale");
  }
  // 2^63 has 19 digits: a longer integer cannot fit, and one of 19 digits
  // or fewer fits an unsigned 64-bit magnitude.
  if (exponent > 19 ||
      exact->digits.size() + static_cast<size_t>(exponent) > 19) {
    refuse("readUnits: the value is outside int64's range");
  }
  std::uint64_t magnitude = 0;
  // At most 19 steps, over both loops.
  for (const char c : exact->digits) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  for (std::int64_t i = 0; i < exponent; ++i) {
    magnitude *= 10;
  }
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (magnitude > kLargest - (exact->negative ? 0 : 1)) {
    refuse("readUnits: the value is outside int64's range");
  }
  if (exact->negative) {
    // -2^63 has no positive counterpart, so the magnitude less one is
    // negated.
    return -static_cast<std::int64_t>(magnitude - 1) - 1;
  }
  return static_cast<std::int64_t>(magnitude);
}

namespace internal {

bool readBody(std::string_view text, BodyLimits limits,
              simdjson::dom::element& root, std::string& error) {
  if (!admit(text, limits, error)) {
    return false;
  }
  ThreadReader& reader = threadReader();
  reader.names.seed = 0;  // a body of its own, a seed of its own
  return parseDocument(threadParser(text.size(), reader), limits.maxDepth + 2,
                       text, limits, root, error) &&
         Judge(limits, error, reader.stack, reader.names, text.data())
             .judge(reader.parser.doc);
}

namespace {

// Limits a document readBody accepted never meets again.
BodyLimits judgedLimits() {
  BodyLimits limits;
  limits.maxDepth = std::numeric_limits<size_t>::max();
  limits.maxValues = std::numeric_limits<size_t>::max();
  return limits;
}

}  // namespace

void buildBody(simdjson::dom::element root, Json::Value& out) {
  const BodyLimits limits = judgedLimits();
  std::string error;
  thread_local std::vector<Builder::Frame> stack;
  Json::Value result;
  Builder(limits, error, stack).build(root, result);
  out.swap(result);
}

// m members against k names: m * k comparisons, each at most the name's
// bytes; the names are the handler's, a few.
void buildMembers(simdjson::dom::element root,
                  const std::vector<std::string_view>& only, Json::Value& out) {
  Json::Value result(Json::objectValue);
  simdjson::dom::object object;
  if (root.get_object().get(object) == simdjson::SUCCESS) {
    const BodyLimits limits = judgedLimits();
    std::string error;
    thread_local std::vector<Builder::Frame> stack;
    for (const simdjson::dom::key_value_pair pair : object) {
      if (std::find(only.begin(), only.end(), pair.key) == only.end()) {
        continue;
      }
      Json::Value* slot =
          result.demand(pair.key.data(), pair.key.data() + pair.key.size());
      Builder(limits, error, stack).build(pair.value, *slot);
    }
  }
  out.swap(result);
}

bool readQuery(std::string_view text, QueryText& out, std::string& error,
               size_t maxPairs) {
  out.clear();
  // A thread keeps the room of its queries between calls; after a large
  // one it gives it back at its next small one.
  if (text.size() <= kReusedParserBytes &&
      out.text.capacity() > kReusedParserBytes) {
    out = QueryText();
  }
  if (!walkPairs(text, error, maxPairs,
                 [&](std::string_view name, std::string_view value) {
                   out.spans.push_back({out.text.size(), name.size()});
                   out.text.append(name);
                   out.spans.push_back({out.text.size(), value.size()});
                   out.text.append(value);
                 })) {
    return false;
  }
  // Pairs sorted by name, then by their place in the query: JsonCpp's
  // order of members (bytes compared as unsigned, a prefix first) is
  // string_view's.
  const std::string_view all = out.text;
  const auto nameOf = [&](size_t pair) {
    const QueryText::Span span = out.spans[2 * pair];
    return all.substr(span.begin, span.size);
  };
  std::vector<size_t>& order = out.order;
  order.resize(out.spans.size() / 2);
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int compared = nameOf(a).compare(nameOf(b));
    return compared != 0 ? compared < 0 : a < b;
  });
  for (const size_t pair : order) {
    const std::string_view name = nameOf(pair);
    const QueryText::Span value = out.spans[2 * pair + 1];
    if (out.names.empty() || out.names.back().name != name) {
      out.names.push_back({name, out.values.size(), 0});
    }
    out.values.push_back(all.substr(value.begin, value.size));
    ++out.names.back().count;
  }
  return true;
}

}  // namespace internal

}  // namespace paramcheck
