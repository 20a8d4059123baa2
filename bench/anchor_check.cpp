// The anchor's validator (anchor_check.h): what no general checker can beat
// on the typical rules, one pass over the object's members in document
// order, a dispatch on the member's name, no document built. It still does
// all a strict reader must: the whole text is valid JSON (every value read to
// its end, nothing after the root), and a member name given twice in any
// object is refused.

#include "anchor_check.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace anchor {
namespace {

namespace od = simdjson::ondemand;

// Names met in the objects being read, innermost last, and the table that
// finds a repeated one; reused across calls so that a warm call allocates
// nothing.
struct Names {
  std::vector<std::string_view> list;
  std::vector<std::string_view> table;  // open addressing; empty: no data()
  std::uint64_t seed = 0;               // changed at every check

  void push_back(std::string_view name) { list.push_back(name); }
  std::size_t size() const { return list.size(); }
};

// Seeded per check, so that no text can be made to collide in every call.
std::uint64_t hashOf(std::string_view name, std::uint64_t seed) {
  std::uint64_t h = seed ^ (name.size() * 0x9E3779B97F4A7C15ULL);
  for (const char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

// Whether the names from `from` on are distinct; drops them. A few are
// sorted; more go through the hash table, linear in their count and
// length (the table is twice their count at most, rounded up).
bool distinct(Names& names, std::size_t from) {
  const auto begin = names.list.begin() + static_cast<std::ptrdiff_t>(from);
  const std::size_t count = names.list.size() - from;
  bool ok = true;
  if (count <= 16) {
    std::sort(begin, names.list.end());
    ok = std::adjacent_find(begin, names.list.end()) == names.list.end();
  } else {
    std::size_t size = 32;
    while (size < 2 * count) {
      size *= 2;
    }
    names.table.assign(size, std::string_view());
    for (auto it = begin; ok && it != names.list.end(); ++it) {
      std::size_t slot = hashOf(*it, names.seed) & (size - 1);
      for (; names.table[slot].data() != nullptr;
           slot = (slot + 1) & (size - 1)) {
        if (names.table[slot] == *it) {
          ok = false;
          break;
        }
      }
      names.table[slot] = *it;
    }
  }
  names.list.resize(from);
  return ok;
}

// Reads any value to its end, as a strict reader would: a bad literal,
// number or escape, or a name given twice in a nested object, refuses it.
// Linear in the value's text (recursion as deep as its nesting, which the
// parser bounds), n log n in an object's members.
bool wellFormed(od::value value, Names& names) {
  od::json_type type;
  if (value.type().get(type)) {
    return false;
  }
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (value.get_object().get(object)) {
        return false;
      }
      const std::size_t from = names.size();
      for (auto field : object) {
        std::string_view key;
        od::value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
          return false;
        }
        names.push_back(key);
        if (!wellFormed(member, names)) {
          return false;
        }
      }
      return distinct(names, from);
    }
    case od::json_type::array: {
      od::array array;
      if (value.get_array().get(array)) {
        return false;
      }
      for (auto element : array) {
        od::value item;
        if (element.get(item) || !wellFormed(item, names)) {
          return false;
        }
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case od::json_type::number: {
      od::number number;
      return !value.get_number().get(number);
    }
    case od::json_type::boolean: {
      bool flag = false;
      return !value.get_bool().get(flag);
    }
    case od::json_type::null: {
      bool null = false;
      return !value.is_null().get(null) && null;
    }
  }
  return false;
}

// An integer in [low, high]: a number with no fraction, as JsonCpp's
// isInt/isUInt see one (42.0 and 4.2e1 are 42), which is what the checker
// asks of its reader's value.
bool integerIn(od::value value, double low, double high) {
  od::number number;
  if (value.get_number().get(number)) {
    return false;
  }
  switch (number.get_number_type()) {
    case od::number_type::signed_integer: {
      const auto n = static_cast<double>(number.get_int64());
      return n >= low && n <= high;
    }
    case od::number_type::unsigned_integer:  // at least 2^63
      return false;
    case od::number_type::floating_point_number: {
      const double n = number.get_double();
      return n >= low && n <= high && std::floor(n) == n;
    }
  }
  return false;
}

constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr double kUIntMax = std::numeric_limits<std::uint32_t>::max();

// One integer of the range, or an array of them (codes 10 and 11).
bool integers(od::value value, double low, double high) {
  od::json_type type;
  if (value.type().get(type)) {
    return false;
  }
  if (type != od::json_type::array) {
    return integerIn(value, low, high);
  }
  od::array array;
  if (value.get_array().get(array)) {
    return false;
  }
  for (auto element : array) {
    od::value item;
    if (element.get(item) || !integerIn(item, low, high)) {
      return false;
    }
  }
  return true;
}

bool isString(od::value value) {
  std::string_view text;
  return !value.get_string().get(text);
}

// A string, or an array of strings (code 9).
bool strings(od::value value) {
  od::json_type type;
  if (value.type().get(type)) {
    return false;
  }
  if (type != od::json_type::array) {
    return isString(value);
  }
  od::array array;
  if (value.get_array().get(array)) {
    return false;
  }
  for (auto element : array) {
    od::value item;
    if (element.get(item) || !isString(item)) {
      return false;
    }
  }
  return true;
}

// An int, or a non-empty string of ASCII digits (code 15).
bool digits(od::value value) {
  od::json_type type;
  if (value.type().get(type)) {
    return false;
  }
  if (type != od::json_type::string) {
    return integerIn(value, kIntMin, kIntMax);
  }
  std::string_view text;
  return !value.get_string().get(text) && !text.empty() &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A bool, or the string "true" or "false" (code 5).
bool boolean(od::value value) {
  od::json_type type;
  if (value.type().get(type)) {
    return false;
  }
  if (type == od::json_type::boolean) {
    bool flag = false;
    return !value.get_bool().get(flag);
  }
  std::string_view text;
  return !value.get_string().get(text) && (text == "true" || text == "false");
}

enum Key : unsigned {
  kId = 1,
  kName = 2,
  kEmail = 4,
  kPhone = 8,
  kActive = 16,
  kTags = 32,
  kLimit = 64,
  kFilter = 128,
  kUnknown = 0,
};

Key keyOf(std::string_view name) {
  switch (name.size()) {
    case 2:
      return name == "id" ? kId : kUnknown;
    case 4:
      return name == "name" ? kName : name == "tags" ? kTags : kUnknown;
    case 5:
      return name == "email"   ? kEmail
             : name == "phone" ? kPhone
             : name == "limit" ? kLimit
                               : kUnknown;
    case 6:
      return name == "active" ? kActive : name == "filter" ? kFilter : kUnknown;
    default:
      return kUnknown;
  }
}

bool judge(Key key, od::value value, Names& names) {
  switch (key) {
    case kId:
      return integers(value, kIntMin, kIntMax);
    case kName:
    case kEmail:
      return isString(value);
    case kPhone:
      return digits(value);
    case kActive:
      return boolean(value);
    case kTags:
      return strings(value);
    case kLimit:
      return integers(value, 0, kUIntMax);
    case kFilter: {
      od::json_type type;
      return !value.type().get(type) && type == od::json_type::object &&
             wellFormed(value, names);
    }
    case kUnknown:
      break;
  }
  return wellFormed(value, names);
}

// The verdict on a request's text. A failing member ends the call at once:
// the text is refused whatever follows. Linear in the text, n log n in the
// members of its largest object.
bool anchorCheck(od::parser& parser, std::string_view text, Names& names) {
  od::document document;
  od::object object;
  if (parser.iterate(text, text.size() + simdjson::SIMDJSON_PADDING)
          .get(document) ||
      document.get_object().get(object)) {
    return false;
  }
  names.list.clear();
  names.seed = (names.seed + 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
  unsigned seen = 0;
  for (auto field : object) {
    std::string_view name;
    od::value value;
    if (field.unescaped_key().get(name) || field.value().get(value)) {
      return false;
    }
    const Key key = keyOf(name);
    if (key == kUnknown) {
      names.push_back(name);
    } else if ((seen & key) != 0) {
      return false;  // a known name given twice
    }
    seen |= key;
    if (!judge(key, value, names)) {
      return false;
    }
  }
  return distinct(names, 0) && (seen & (kId | kName)) == (kId | kName) &&
         (seen & (kEmail | kPhone)) != 0 &&
         // Nothing after the root value.
         document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

struct TypicalAnchor::State {
  od::parser parser;
  Names names;
};

TypicalAnchor::TypicalAnchor() : state_(std::make_unique<State>()) {
  state_->names.seed = std::random_device()();
}
TypicalAnchor::~TypicalAnchor() = default;

std::string TypicalAnchor::padded(std::string_view text) {
  std::string out(text);
  out.append(simdjson::SIMDJSON_PADDING, '\0');
  return out;
}

bool TypicalAnchor::check(const std::string& paddedText) {
  const std::string_view text(paddedText.data(),
                              paddedText.size() - simdjson::SIMDJSON_PADDING);
  return anchorCheck(state_->parser, text, state_->names);
}

#define ANCHOR_NAME_OF(kernel) #kernel
#define ANCHOR_NAME(kernel) ANCHOR_NAME_OF(kernel)

std::string TypicalAnchor::kernel() {
  // The kernel On Demand was compiled for here, which may differ from the
  // one the library's parser picks at run time.
  return ANCHOR_NAME(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

}  // namespace anchor
