// The report's words: records, their pointers and messages, code names and
// problem details. The checker decides; this file says it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "parameterchecker.h"
#include "parameterchecker/catalogue.h"
#include "parameterchecker/internal/failure.h"
#include "parameterchecker/internal/rulevalues.h"
#include "parameterchecker/internal/words.h"

namespace paramcheck {

using internal::appendShown;
using internal::Failure;
using internal::RuleWords;
namespace words = internal::words;

namespace {

// Longest a key or name runs in a message before it is cut short; the
// messages go to clients, so their size stays bounded.
constexpr std::size_t kShownNameBytes = 120;

// "/" then the key, with "~" as "~0" and "/" as "~1".
void appendPointerStep(std::string& out, std::string_view step) {
  // The "/" goes in before the bytes, so an empty key still adds a step and stays distinct from
  // the empty pointer. Escaping in a single pass keeps the "~" of a written "~1" from being
  // escaped again: "a/b~c" becomes "/a~1b~0c".
  out += '/';
  for (const char byte : step) {
    if (byte == '~') {
      out += "~0";
    } else if (byte == '/') {
      out += "~1";
    } else {
      out += byte;
    }
  }
}

// The array and string variants count too, since their messages also state a whole-number range.
// foundOf() and formOf() both branch on this, so a new integer code has to be added here to get
// the finer tokens and the range.
bool wantsInteger(RuleType type) {
  switch (type) {
    case RuleType::Int:
    case RuleType::UInt:
    case RuleType::IntOrIntArray:
    case RuleType::UIntOrUIntArray:
    case RuleType::IntOrIntString:
      return true;
    default:
      return false;
  }
}

bool isUnsigned(RuleType type) {
  return type == RuleType::UInt || type == RuleType::UIntOrUIntArray;
}

// The codes that take one value, never an array: a query's key given twice
// reads as an array there.
bool takesOneValue(RuleType type) {
  switch (type) {
    case RuleType::Int:
    case RuleType::UInt:
    case RuleType::Real:
    case RuleType::String:
    case RuleType::Bool:
    case RuleType::Object:
    case RuleType::IntOrIntString:
      return true;
    default:
      return false;
  }
}

// The kind of value found, as a token a catalogue puts into words; never
// the value itself.
const char* foundOf(const Json::Value* value, Json::ValueType got,
                    RuleType type) {
  // The value itself outranks `got`, which serves only when there is no value to look at.
  const Json::ValueType kind = value != nullptr ? value->type() : got;
  switch (kind) {
    case Json::nullValue:
      return "null";
    case Json::booleanValue:
      return "boolean";
    case Json::stringValue:
      return type == RuleType::Bool ? "other_string" : "string";
    case Json::arrayValue:
      return "array";
    case Json::objectValue:
      return "object";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      break;
  }
  // Without the value its sign and fraction cannot be read, so the plain token is all that can be
  // said.
  if (!wantsInteger(type) || value == nullptr) {
    return "number";
  }
  if (!value->isIntegral()) {
    return "fraction";
  }
  // Each kind is read through its own accessor, because the 64-bit signed and unsigned ranges do
  // not fit in one another; long double then gives one type to compare with zero.
  const long double number =
      kind == Json::uintValue ? static_cast<long double>(value->asLargestUInt())
      : kind == Json::intValue ? static_cast<long double>(value->asLargestInt())
                               : static_cast<long double>(value->asDouble());
  // The range is not tested again: the value is taken to be one the type has refused, so the sign
  // alone tells which end it passed. For an unsigned code -1 gives "negative_integer" and
  // 4294967296 gives "integer_above_uint".
  if (isUnsigned(type)) {
    return number < 0 ? "negative_integer" : "integer_above_uint";
  }
  return number < 0 ? "integer_below_int" : "integer_above_int";
}

// A number of the rule set's, as long double (whole numbers up to 2^64
// exactly, which is all the type ranges need).
std::optional<long double> boundOf(const Json::Value* bound) {
  // Anything but a number counts as no bound at all, and a bool is refused by name, so `true`
  // cannot pass for 1.
  if (bound == nullptr || !bound->isNumeric() || bound->isBool()) {
    return std::nullopt;
  }
  // Whole numbers are not read through double, which would round those beyond 2^53:
  // 9007199254740993 would become 9007199254740992.
  switch (bound->type()) {
    case Json::intValue:
      return static_cast<long double>(bound->asLargestInt());
    case Json::uintValue:
      return static_cast<long double>(bound->asLargestUInt());
    default:
      return static_cast<long double>(bound->asDouble());
  }
}

// The whole numbers an integer code takes, narrowed by the rule's bounds:
// what a type message states as "from MIN to MAX".
void integerRange(RuleType type, const RuleWords* rule, Json::Value& params) {
  // Starts from the 32-bit range of the type; the bounds below can only narrow it.
  long double low = isUnsigned(type) ? 0 : -2147483648.0L;
  long double high = isUnsigned(type) ? 4294967295.0L : 2147483647.0L;
  if (rule != nullptr) {
    if (const auto m = boundOf(rule->minimum)) {
      // Rounds inward to the first whole number allowed: a minimum of 1.5 gives 2.
      low = std::max(low, std::ceil(*m));
    }
    if (const auto m = boundOf(rule->exclusiveMinimum)) {
      // floor plus one steps past a whole bound and still rounds a fraction up only once: an
      // exclusive minimum of 3 gives 4, and 2.5 gives 3.
      low = std::max(low, std::floor(*m) + 1);
    }
    if (const auto m = boundOf(rule->maximum)) {
      high = std::min(high, std::floor(*m));
    }
    if (const auto m = boundOf(rule->exclusiveMaximum)) {
      // The mirror of the exclusive minimum: 10 gives 9, and 9.5 also gives 9.
      high = std::min(high, std::ceil(*m) - 1);
    }
  }
  // A bound beyond the type's range (a rule that refuses every value, which
  // the lint says) is stated as the type's end it passes.
  const long double typeLow = isUnsigned(type) ? 0 : -2147483648.0L;
  const long double typeHigh = isUnsigned(type) ? 4294967295.0L : 2147483647.0L;
  // Clamping also keeps the casts below defined, as converting a floating value outside Int64, or
  // a NaN, is undefined behaviour. NaN needs its own test because clamp's comparisons are all
  // false for it and would let it through. With a signed code, a minimum of 5000000000 is stated
  // as 2147483647.
  low = std::isnan(low) ? typeLow : std::clamp(low, typeLow, typeHigh);
  high = std::isnan(high) ? typeHigh : std::clamp(high, typeLow, typeHigh);
  // JsonCpp keeps a StaticString key by pointer instead of copying it, which suits string literals
  // because they outlive every value.
  params[Json::StaticString("minimum")] = static_cast<Json::Int64>(low);
  params[Json::StaticString("maximum")] = static_cast<Json::Int64>(high);
}

// Code 3's form: its bounds, the tighter of each pair, as the rule set wrote
// them.
std::string realForm(const RuleWords* rule, Json::Value& params) {
  // The form is a key into the catalogue, built from one optional suffix per end: a minimum of 0
  // with an exclusive maximum of 1 gives "wrong_type.3.min.below". Only the bounds named in the
  // form are put in `params`.
  std::string form = "wrong_type.3";
  if (rule == nullptr) {
    return form;
  }
  // This form names no bounds, so it returns before any are added to `params`.
  if (rule->numeral) {
    return form + ".numeral";
  }
  const auto min = boundOf(rule->minimum);
  const auto above = boundOf(rule->exclusiveMinimum);
  // A tie goes to the exclusive bound, which is the stricter: with both at 0, the value 0 is
  // refused, so "above 0" is the true statement. Dereferencing the rule's pointer is sound here
  // because boundOf() gives a number only for a pointer that is not null.
  if (above && (!min || *above >= *min)) {
    form += ".above";
    params[Json::StaticString("exclusiveMinimum")] = *rule->exclusiveMinimum;
  } else if (min) {
    form += ".min";
    params[Json::StaticString("minimum")] = *rule->minimum;
  }
  const auto max = boundOf(rule->maximum);
  const auto below = boundOf(rule->exclusiveMaximum);
  if (below && (!max || *below <= *max)) {
    form += ".below";
    params[Json::StaticString("exclusiveMaximum")] = *rule->exclusiveMaximum;
  } else if (max) {
    form += ".max";
    params[Json::StaticString("maximum")] = *rule->maximum;
  }
  return form;
}

// The form and params of the failures whose site leaves them to the report:
// the kinds of value, a missing key or group, the rule set's own faults of
// type.
std::string formOf(const Failure& failure, const CheckFailure& record,
                   Json::Value& params) {
  // Reads the code, key, names and type code from the record, so makeRecord() must have filled
  // those in first. Besides choosing the form it adds to `params` the values that the form's text
  // may refer to.
  const auto type = static_cast<RuleType>(record.typeCode);
  const std::string code = std::to_string(record.typeCode);
  switch (record.code) {
    case FailureCode::MissingKey:
      return "missing_key";
    case FailureCode::NoType:
      return "no_type";
    case FailureCode::UnknownType:
      params[Json::StaticString("type")] = record.typeCode;
      return "unknown_type";
    case FailureCode::NoRequest:
      return "no_request";
    case FailureCode::MissingGroup: {
      Json::Value& names = params[Json::StaticString("names")] =
          Json::Value(Json::arrayValue);
      for (const std::string& name : record.names) {
        names.append(name);
      }
      params[Json::StaticString("count")] =
          internal::countValue(record.names.size());
      // An empty group has no names to list and so takes a form of its own. Otherwise the key
      // decides: it is empty for a group at the top level and names the enclosing value for a
      // nested one.
      if (record.names.empty()) {
        return "missing_group.empty";
      }
      return record.key.empty() ? "missing_group" : "missing_group.nested";
    }
    // These five share the steps after the switch. Every other code brings its form from the place
    // that found the failure, or an empty one, on which makeRecord() falls back to the failure's
    // own message.
    case FailureCode::WrongType:
    case FailureCode::BadElement:
    case FailureCode::EmptyString:
    case FailureCode::NonDigit:
    case FailureCode::NotANumber:
      break;
    default:
      return failure.form != nullptr ? failure.form : "";
  }
  params[Json::StaticString("type")] = record.typeCode;
  // In a query "id=1&id=2" arrives as an array, so the message speaks of a repeated key with a
  // count of 2 rather than of an array the client never wrote. Returning here also leaves out the
  // integer range.
  if (record.code == FailureCode::WrongType && failure.location == "query" &&
      failure.value != nullptr && failure.value->isArray() &&
      takesOneValue(type)) {
    params[Json::StaticString("found")] = Json::StaticString("array");
    params[Json::StaticString("count")] =
        internal::countValue(failure.value->size());
    return "wrong_type.repeated";
  }
  switch (record.code) {
    case FailureCode::EmptyString:
      params[Json::StaticString("found")] = Json::StaticString("empty_string");
      break;
    case FailureCode::NonDigit:
      params[Json::StaticString("found")] =
          Json::StaticString("non_digit_string");
      break;
    case FailureCode::NotANumber:
      params[Json::StaticString("found")] =
          Json::StaticString("numeral_string");
      // Leaves before the integer range is added, as this form is the same for every type.
      return "not_a_number";
    default:
      // foundOf() must go on returning string literals: StaticString holds only the pointer, and
      // the params outlive this call.
      params[Json::StaticString("found")] =
          Json::StaticString(foundOf(failure.value, failure.got, type));
      break;
  }
  // Runs for bad elements, empty strings and non-digit strings as well as wrong types, so each of
  // them can state the range the integer code takes.
  if (wantsInteger(type)) {
    integerRange(type, failure.rule, params);
  }
  if (record.code == FailureCode::EmptyString) {
    return "empty_string";
  }
  if (record.code == FailureCode::NonDigit) {
    return "non_digit";
  }
  if (record.code == FailureCode::BadElement) {
    return "bad_element." + code;
  }
  return type == RuleType::Real ? realForm(failure.rule, params)
                                : "wrong_type." + code;
}

// The rule's own words, in place of the library's: {key} (and any param)
// filled in, the key put first when the text does not place it.
std::string ownWords(std::string_view text, const Json::Value& params,
                     const std::string& subject) {
  // The search below looks at the raw text and not at the filled one, so a param whose value
  // happens to contain "{key}" cannot change the outcome. With the subject "n", "must be even"
  // becomes "n must be even", while "{key} must be even" is left in its own order.
  std::string filled = words::fill(words::english(), text, params, subject);
  if (text.find("{key}") != std::string_view::npos) {
    return filled;
  }
  return subject + ' ' + filled;
}

}  // namespace

namespace internal {

// Builds the record in a fixed order: key, index, pointer and names first, since formOf() reads
// them, then the form and params, and last the message made from both. `failure` is used up, as
// its params are moved out; `shared` may be null, which leaves the location empty.
CheckFailure makeRecord(Failure&& failure, std::string logLine,
                        const FailureExtra* shared) {
  CheckFailure record;
  record.code = failure.code;
  const KeyPath* key = failure.key;
  record.hasIndex = failure.hasIndex;
  record.index = failure.index;
  if (key != nullptr && key->isIndex && key->parent != nullptr) {
    // An element's own failure: the record names the array's key and the
    // element's index, as a BadElement record does.
    record.hasIndex = true;
    // The index is read before `key` moves up to the parent. For the element tags[2] the record
    // ends with key "tags", index 2 and pointer "/tags/2".
    record.index = key->index;
    key = key->parent;
  }
  // A failure without a key, such as one about the whole request, keeps an empty key and pointer.
  if (key != nullptr) {
    record.key = displayOf(*key);
    appendPointer(record.pointer, *key);
  }
  if (record.hasIndex) {
    appendPointerStep(record.pointer, std::to_string(record.index));
  }
  // Names given outright win over the rule's group. The group's names are copied as strings, so
  // the record does not depend on the rule set staying alive; asString() throws on an array or
  // object, so the members must be plain values.
  if (!failure.names.empty()) {
    record.names = failure.names;
  } else if (failure.group != nullptr) {
    const Json::Value& group = *failure.group;
    record.names.reserve(group.size());
    for (Json::ArrayIndex i = 0; i < group.size(); ++i) {
      record.names.push_back(group[i].asString());
    }
  }
  record.typeCode = failure.typeCode;
  record.got = failure.got;
  record.logLine = std::move(logLine);

  // What {key} stands for: the value judged, an element of an array as
  // "tags[2]".
  std::string subject;
  // Uses the failure's full key and not the local `key`, which may have moved up to the array; an
  // element's own failure therefore already shows as "tags[2]".
  if (failure.key != nullptr) {
    appendShown(subject, displayOf(*failure.key), kShownNameBytes);
  }
  // Here the key names the array alone, so the index is added by hand. It comes after the cut at
  // kShownNameBytes and so stays visible however long the name is.
  if (failure.code == FailureCode::BadElement) {
    subject += '[' + std::to_string(record.index) + ']';
  }
  auto extra = std::make_shared<FailureExtra>();
  if (shared != nullptr) {
    extra->location = shared->location;
  }
  // The failure is the record's to take: its params move, not copied.
  if (failure.params.isNull()) {
    extra->params = Json::Value(Json::objectValue);
  } else {
    extra->params.swap(failure.params);
  }
  extra->form = formOf(failure, record, extra->params);
  // The order of preference is the rule's own message, then the library's words for the form, then
  // the text the failure came with. `ownWords` is kept so that problem() does not replace the
  // rule's text when it uses another catalogue.
  if (failure.rule != nullptr && failure.rule->message != nullptr &&
      failure.rule->message->isString()) {
    record.message =
        ownWords(failure.rule->message->asString(), extra->params, subject);
    extra->ownWords = true;
  } else if (!extra->form.empty()) {
    record.message =
        words::render(words::english(), extra->form, extra->params, subject);
  } else {
    record.message = failure.message;
  }
  // Moved only now that both ways of making the message have used it. It is kept because problem()
  // needs it to say the same failure in another language.
  extra->subject = std::move(subject);
  RecordAccess::setExtra(record, std::move(extra));
  return record;
}

}  // namespace internal

namespace {

// `text` with each byte sequence that is not UTF-8 replaced by U+FFFD, so
// that the problem details are UTF-8 whatever a rule set's names hold.
std::string utf8Of(std::string_view text) {
  // Text that is valid throughout is copied whole; only the rest is rebuilt piece by piece.
  if (internal::rulevalues::codePoints(text)) {
    return std::string(text);
  }
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = internal::rulevalues::sequenceLength(text, at);
    // A length of 0 marks a byte that starts no valid sequence. Skipping just that byte keeps the
    // loop moving and lets the next sequence be read afresh, so each bad byte gets a replacement
    // of its own.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

// A pointer as a URI fragment: "#" then each byte that a fragment may hold
// as it is, and every other byte percent-encoded.
std::string fragmentOf(std::string_view pointer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const char c : pointer) {
    // char may be signed, and a negative value shifted for the lookup below would index outside
    // kHex.
    const auto byte = static_cast<unsigned char>(c);
    // "~" and "/" stay as they are, so the pointer's own escapes survive, while "%" is encoded:
    // "/a b" becomes "#/a%20b" and "/50%" becomes "#/50%25".
    const bool plain = (byte >= 'a' && byte <= 'z') ||
                       (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/?").find(c) !=
                           std::string_view::npos;
    if (byte != 0 && plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    }
  }
  return out;
}

}  // namespace

namespace internal {

// `limit` counts bytes of `name`, not of what is written. The output can be longer, since a
// control byte takes up to six characters, a bad byte three, and the closing dots come on top.
void appendShown(std::string& out, std::string_view name, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::size_t at = 0;
  while (at < name.size()) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length =
        byte < 0x80 ? 1 : internal::rulevalues::sequenceLength(name, at);
    // Tested before anything is written, so a character is shown whole or not at all. With a limit
    // of 120, a two-byte character starting at byte 119 is replaced by the dots, while a name of
    // exactly 120 bytes ends the loop without them.
    if (at + (length == 0 ? 1 : length) > limit) {
      out += "...";
      return;
    }
    if (byte >= 0x80) {
      if (length == 0) {
        out += kReplacement;
        ++at;
      } else {
        out.append(name, at, length);
        at += length;
      }
      continue;
    }
    ++at;
    // Quotes and backslashes pass unchanged: the result is text for reading, not the inside of a
    // JSON string.
    if (byte >= 0x20) {
      out += static_cast<char>(byte);
      continue;
    }
    switch (byte) {
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4U];
        out += kHex[byte & 0xFU];
    }
  }
}

// Recurses to the root and adds the steps on the way back, giving for example "user.tags[2]". The
// root is shown by its name without a look at isIndex. A key that itself holds a dot is not
// marked, so the pointer is the form to use where steps must be told apart.
std::string displayOf(const KeyPath& key) {
  if (key.parent == nullptr) {
    return std::string(key.name);
  }
  std::string out = displayOf(*key.parent);
  if (key.isIndex) {
    out += '[';
    out += std::to_string(key.index);
    out += ']';
  } else {
    out += '.';
    out += key.name;
  }
  return out;
}

// Parents go first, so the steps come out from the root down: the path shown as "user.tags[2]"
// gives "/user/tags/2". It appends, so `out` should be empty when a whole pointer is wanted.
void appendPointer(std::string& out, const KeyPath& key) {
  if (key.parent != nullptr) {
    appendPointer(out, *key.parent);
  }
  if (key.isIndex) {
    appendPointerStep(out, std::to_string(key.index));
  } else {
    appendPointerStep(out, key.name);
  }
}

}  // namespace internal

// The switch has no default, so a compiler that checks enum switches can point out a code without
// a name. The null for a value outside the list matters too: isLibraryCode() stops on it. These
// names reach clients as "code" in the problem details, so changing one changes the API.
const char* failureCodeName(FailureCode code) {
  switch (code) {
    case FailureCode::MissingKey:
      return "missing_key";
    case FailureCode::NoType:
      return "no_type";
    case FailureCode::UnknownType:
      return "unknown_type";
    case FailureCode::WrongType:
      return "wrong_type";
    case FailureCode::BadElement:
      return "bad_element";
    case FailureCode::EmptyString:
      return "empty_string";
    case FailureCode::NonDigit:
      return "non_digit";
    case FailureCode::MissingGroup:
      return "missing_group";
    case FailureCode::NoRequest:
      return "no_request";
    case FailureCode::BelowMinimum:
      return "below_minimum";
    case FailureCode::AboveMaximum:
      return "above_maximum";
    case FailureCode::NotMultiple:
      return "not_multiple";
    case FailureCode::TooShort:
      return "too_short";
    case FailureCode::TooLong:
      return "too_long";
    case FailureCode::NoMatch:
      return "no_match";
    case FailureCode::NotInEnum:
      return "not_in_enum";
    case FailureCode::TooFewItems:
      return "too_few_items";
    case FailureCode::TooManyItems:
      return "too_many_items";
    case FailureCode::DuplicateItem:
      return "duplicate_item";
    case FailureCode::UnknownKey:
      return "unknown_key";
    case FailureCode::InvalidUtf8:
      return "invalid_utf8";
    case FailureCode::BadRule:
      return "bad_rule";
    case FailureCode::Custom:
      return "custom";
    case FailureCode::WrongFormat:
      return "wrong_format";
    case FailureCode::NotANumber:
      return "not_a_number";
    case FailureCode::TooFewKeys:
      return "too_few_keys";
    case FailureCode::TooManyKeys:
      return "too_many_keys";
    case FailureCode::MissingDependency:
      return "missing_dependency";
    case FailureCode::ConflictingKeys:
      return "conflicting_keys";
    case FailureCode::MoreFailures:
      return "more_failures";
    case FailureCode::NotJson:
      return "not_json";
    case FailureCode::NotAnObject:
      return "not_an_object";
    case FailureCode::BadQuery:
      return "bad_query";
  }
  return nullptr;
}

// One failure that blames the rule set or a missing request is enough, even among failures of the
// client's own. A handler's Custom failure does not count.
bool CheckReport::serverFault() const {
  for (const CheckFailure& failure : failures) {
    switch (failure.code) {
      case FailureCode::NoType:
      case FailureCode::UnknownType:
      case FailureCode::NoRequest:
      case FailureCode::BadRule:
        return true;
      default:
        break;
    }
  }
  return false;
}

Json::Value CheckReport::problem(int status) const {
  return problem(status, Catalogue::english());
}

Json::Value CheckReport::problem(int status, const Catalogue& catalogue) const {
  const words::Words& words = *catalogue.words_;
  Json::Value problem(Json::objectValue);
  problem["type"] = "about:blank";
  // A status for which the catalogue has no title leaves the member out instead of writing an
  // empty one.
  if (const std::optional<std::string> title = words::title(words, status)) {
    problem["title"] = *title;
  }
  problem["status"] = status;
  problem["detail"] = words::detail(words, failures.size());
  Json::Value& errors = problem["errors"] = Json::Value(Json::arrayValue);
  for (const CheckFailure& failure : failures) {
    Json::Value error(Json::objectValue);
    // A failure about the whole input has an empty pointer, which comes out as "#" alone.
    error["pointer"] = fragmentOf(failure.pointer);
    error["code"] = failure.codeName();
    const internal::FailureExtra* extra =
        internal::RecordAccess::extraOf(failure);
    // The stored message is already English, so it is used as it is for the English words,
    // recognised by address. It also stays when there is nothing to translate from (no extra part
    // or no form) or when the text belongs to the rule or the handler. Otherwise the sentence is
    // made anew from the form, params and subject that makeRecord() kept.
    if (&words == &words::english() || extra == nullptr ||
        extra->form.empty() || extra->ownWords ||
        failure.code == FailureCode::Custom) {
      error["detail"] = failure.message;
    } else {
      error["detail"] =
          words::render(words, extra->form, extra->params, extra->subject);
    }
    if (!failure.location().empty()) {
      error["in"] = failure.location();
    }
    // Only the codes that concern several keys get "names", and they get it even when the list is
    // empty, so a client can count on the member being there.
    if (failure.code == FailureCode::MissingGroup ||
        failure.code == FailureCode::MissingDependency ||
        failure.code == FailureCode::ConflictingKeys) {
      Json::Value& names = error["names"] = Json::Value(Json::arrayValue);
      for (const std::string& member : failure.names) {
        names.append(utf8Of(member));
      }
    }
    // Null when a handler called add() without params; the member is then left out.
    if (!failure.params().isNull()) {
      error["params"] = failure.params();
    }
    errors.append(std::move(error));
  }
  return problem;
}

namespace {

// The four places a parameter can come from, as problem() names them.
bool isLocation(const std::string& location) {
  // Empty passes as well: it means that no place was given, and problem() then writes no "in".
  return location.empty() || location == "path" || location == "query" ||
         location == "body" || location == "header";
}

// Longest name a handler may give its own failure.
constexpr std::size_t kMaxCodeName = 64;

// True iff `code` is a name of the library's own codes. Walks the codes
// once: 30 comparisons at most.
bool isLibraryCode(const std::string& code) {
  // The loop has no bound but the null name, so the enum's values must run from 0 without a gap; a
  // code after a gap would not be found here, and a handler could then take its name.
  for (int value = 0;; ++value) {
    const char* name = failureCodeName(static_cast<FailureCode>(value));
    if (name == nullptr) {
      return false;
    }
    if (code == name) {
      return true;
    }
  }
}

// [a-z][a-z0-9_]*, at most kMaxCodeName bytes.
bool isCodeName(const std::string& code) {
  // The empty test comes before code[0] is judged. The first byte has the narrower rule: "x2"
  // passes, while "2x" and "_x" do not.
  if (code.empty() || code.size() > kMaxCodeName || code[0] < 'a' ||
      code[0] > 'z') {
    return false;
  }
  for (const char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

// RFC 6901: empty, or "/" steps in which "~" is only "~0" or "~1".
bool isPointer(const std::string& pointer) {
  if (!pointer.empty() && pointer[0] != '/') {
    return false;
  }
  for (std::size_t at = 0; at < pointer.size(); ++at) {
    // A "~" in the last place fails, having no digit after it: "/a~1b" passes, "/a~" and "/a~2" do
    // not.
    if (pointer[at] == '~' &&
        (at + 1 == pointer.size() ||
         (pointer[at + 1] != '0' && pointer[at + 1] != '1'))) {
      return false;
    }
  }
  return true;
}

// location() returns a reference, so its empty answer has to be an object that outlives the call.
const std::string kNoLocation;

}  // namespace

namespace internal {

bool isHandlerCode(const std::string& code) {
  return isCodeName(code) && !isLibraryCode(code);
}

bool RecordAccess::beginCheck(CheckReport& report,
                              const CheckOptions& options) {
  // Checked before the report is touched, so a bad location throws with the earlier failures still
  // in place.
  if (!isLocation(options.location)) {
    throw std::invalid_argument(
        "CheckOptions::location must be empty, \"path\", \"query\", "
        "\"body\" or \"header\"");
  }
  report.failures.clear();
#if defined(PARAMETERCHECKER_ABI_PROBE)
  // The grown library gives every record and report a private part, so
  // that a handler built without the member copies and frees them all.
  const bool located = true;
#else
  const bool located = !options.location.empty();
#endif
  if (!located) {
    // A report may be used again, so the location of an earlier check is dropped and does not show
    // up in failures added later.
    report.extra_.reset();
    return false;
  }
  // A new part is made instead of changing the old one, which copies of this report may share;
  // they keep the location they were made with.
  auto reportExtra = std::make_shared<ReportExtra>();
  reportExtra->location = options.location;
  report.extra_ = std::move(reportExtra);
  return true;
}

}  // namespace internal

// For a handler's code the pointer leads into the record's extra part, so it must not be kept
// longer than the record. The result is never null: a Custom record without that part reads
// "custom", and a value outside the enum reads "unknown".
const char* CheckFailure::codeName() const {
  if (code == FailureCode::Custom && extra_ != nullptr) {
    return extra_->codeName.c_str();
  }
  const char* name = failureCodeName(code);
  return name != nullptr ? name : "unknown";
}

const std::string& CheckFailure::location() const {
  return extra_ != nullptr ? extra_->location : kNoLocation;
}

const Json::Value& CheckFailure::params() const {
  return extra_ != nullptr ? extra_->params : Json::Value::nullSingleton();
}

void CheckReport::add(const std::string& code, const std::string& pointer,
                      const std::string& message) {
  // Null params make problem() leave out "params", whereas an empty object would be written.
  add(code, pointer, message, Json::Value());
}

void CheckReport::add(const std::string& code, const std::string& pointer,
                      const std::string& message, const Json::Value& params) {
  // Both arguments are checked before a record is made, so a throw leaves the report as it was.
  if (!internal::isHandlerCode(code)) {
    throw std::invalid_argument(
        "CheckReport::add: a code is [a-z][a-z0-9_]*, at most 64 bytes, and "
        "no name of the library's own codes");
  }
  if (!isPointer(pointer)) {
    throw std::invalid_argument(
        "CheckReport::add: a pointer is empty or starts with \"/\", and "
        "writes \"~\" only as \"~0\" or \"~1\"");
  }
  CheckFailure record;
  record.code = FailureCode::Custom;
  record.pointer = pointer;
  // The message is repaired because problem() writes it out as it stands. The pointer needs no
  // such step, as fragmentOf() percent-encodes every byte beyond ASCII.
  record.message = utf8Of(message);
  auto extra = std::make_shared<internal::FailureExtra>();
  extra->codeName = code;
  extra->params = params;
  // The location is taken from the report at this moment, so add() belongs after the check:
  // beginCheck() sets the location and clears the failures added before it.
  if (extra_ != nullptr) {
    extra->location = extra_->location;
  }
  internal::RecordAccess::setExtra(record, std::move(extra));
  failures.push_back(std::move(record));
}

void CheckReport::merge(const CheckReport& other) {
  if (&other == this) {
    // Appending a vector to itself would read what it is reallocating.
    const std::vector<CheckFailure> copy = failures;
    failures.insert(failures.end(), copy.begin(), copy.end());
    return;
  }
  failures.insert(failures.end(), other.failures.begin(), other.failures.end());
  // The records keep their own locations, but the report takes over the other's, which later add()
  // calls then use: after merging a "body" report into a "query" one, an added failure says
  // "body". A report without a location changes nothing here.
  if (other.extra_ != nullptr) {
    extra_ = other.extra_;
  }
}

}  // namespace paramcheck
