// words.cpp - the report's words: reading a catalogue and filling in its
// templates.

#include "parameterchecker/internal/words.h"

#include <cstdint>
#include <set>
#include <utility>

#include "parameterchecker/internal/failure.h"
#include "parameterchecker/internal/rulevalues.h"

namespace paramcheck::internal::words {

namespace {

// The built-in English: the same text as messages/en.json, which a test
// holds equal to this, for translators to start from.
constexpr char kEnglish[] = R"words({
  "language": "en",
  "titles": {
    "400": "Bad Request", "401": "Unauthorized", "402": "Payment Required",
    "403": "Forbidden", "404": "Not Found", "405": "Method Not Allowed",
    "406": "Not Acceptable", "407": "Proxy Authentication Required",
    "408": "Request Timeout", "409": "Conflict", "410": "Gone",
    "411": "Length Required", "412": "Precondition Failed",
    "413": "Content Too Large", "414": "URI Too Long",
    "415": "Unsupported Media Type", "416": "Range Not Satisfiable",
    "417": "Expectation Failed", "421": "Misdirected Request",
    "422": "Unprocessable Content", "426": "Upgrade Required",
    "428": "Precondition Required", "429": "Too Many Requests",
    "431": "Request Header Fields Too Large", "500": "Internal Server Error",
    "501": "Not Implemented", "502": "Bad Gateway", "503": "Service Unavailable",
    "504": "Gateway Timeout", "505": "HTTP Version Not Supported"
  },
  "detail": {"count": "count", "zero": "The parameters had no problems.",
             "one": "The parameters had 1 problem.",
             "other": "The parameters had {count} problems."},
  "messages": {
    "missing_key": "{key} is required",
    "no_type": "the rule for {key} gives no type",
    "unknown_type": "the rule for {key} gives the unknown type code {type}",

    "wrong_type.1": "{key} must be an integer from {minimum} to {maximum}, not {found}",
    "wrong_type.2": "{key} must be an integer from {minimum} to {maximum}, not {found}",
    "wrong_type.3": "{key} must be a number, not {found}",
    "wrong_type.3.min": "{key} must be a number of at least {minimum}, not {found}",
    "wrong_type.3.above": "{key} must be a number greater than {exclusiveMinimum}, not {found}",
    "wrong_type.3.max": "{key} must be a number of at most {maximum}, not {found}",
    "wrong_type.3.below": "{key} must be a number less than {exclusiveMaximum}, not {found}",
    "wrong_type.3.min.max": "{key} must be a number from {minimum} to {maximum}, not {found}",
    "wrong_type.3.min.below": "{key} must be a number of at least {minimum} and less than {exclusiveMaximum}, not {found}",
    "wrong_type.3.above.max": "{key} must be a number greater than {exclusiveMinimum} and at most {maximum}, not {found}",
    "wrong_type.3.above.below": "{key} must be a number greater than {exclusiveMinimum} and less than {exclusiveMaximum}, not {found}",
    "wrong_type.3.numeral": "{key} must be a number, or a string that writes one, not {found}",
    "wrong_type.4": "{key} must be a string, not {found}",
    "wrong_type.5": "{key} must be a boolean, or the string true or false, not {found}",
    "wrong_type.6": "{key} must be an array, not {found}",
    "wrong_type.7": "{key} must be an object, not {found}",
    "wrong_type.8": "{key} must be an array of strings, not {found}",
    "wrong_type.9": "{key} must be a string or an array of strings, not {found}",
    "wrong_type.10": "{key} must be an integer from {minimum} to {maximum} or an array of them, not {found}",
    "wrong_type.11": "{key} must be an integer from {minimum} to {maximum} or an array of them, not {found}",
    "wrong_type.12": "{key} must be an object or an array of objects, not {found}",
    "wrong_type.13": "{key} must be an array of objects, not {found}",
    "wrong_type.15": "{key} must be an integer from {minimum} to {maximum}, or a string of its digits, not {found}",
    "wrong_type.repeated": {"count": "count",
                            "one": "{key} was given {count} time; it takes one value",
                            "other": "{key} was given {count} times; it takes one value"},

    "bad_element.8": "{key} must be a string, not {found}",
    "bad_element.9": "{key} must be a string, not {found}",
    "bad_element.10": "{key} must be an integer from {minimum} to {maximum}, not {found}",
    "bad_element.11": "{key} must be an integer from {minimum} to {maximum}, not {found}",
    "bad_element.12": "{key} must be an object, not {found}",
    "bad_element.13": "{key} must be an object, not {found}",

    "empty_string": "{key} must be an integer from {minimum} to {maximum}, or a string of its digits, not an empty string",
    "non_digit": "{key} must be an integer from {minimum} to {maximum}, or a string of its digits, not a string with a character other than 0 to 9",

    "missing_group": {"count": "count",
                      "one": "{names} is required",
                      "other": "one of {names} is required"},
    "missing_group.nested": {"count": "count",
                             "one": "in {key}, {names} is required",
                             "other": "in {key}, one of {names} is required"},
    "missing_group.empty": "a required group of names is empty",
    "names.more": " or {count} more",
    "no_request": "the service gave the check no request",

    "below_minimum": "{key} must be at least {minimum}",
    "below_minimum.exclusive": "{key} must be greater than {exclusiveMinimum}",
    "above_maximum": "{key} must be at most {maximum}",
    "above_maximum.exclusive": "{key} must be less than {exclusiveMaximum}",
    "not_multiple": "{key} must be a multiple of {multipleOf}",
    "too_short": {"count": "minLength",
                  "one": "{key} must be at least {minLength} character long",
                  "other": "{key} must be at least {minLength} characters long"},
    "too_long": {"count": "maxLength",
                 "one": "{key} must be at most {maxLength} character long",
                 "other": "{key} must be at most {maxLength} characters long"},
    "no_match": "{key} must match the pattern {pattern}",
    "not_in_enum": "{key} must be one of {enum}",
    "too_few_items": {"count": "minItems",
                      "one": "{key} must have at least {minItems} item",
                      "other": "{key} must have at least {minItems} items"},
    "too_many_items": {"count": "maxItems",
                       "one": "{key} must have at most {maxItems} item",
                       "other": "{key} must have at most {maxItems} items"},
    "duplicate_item": "{key}[{index}] must not repeat {key}[{repeats}]",
    "unknown_key": "{key} is not a known parameter",
    "unknown_key.unnamed": {"count": "length",
                            "one": "a parameter with a name of {length} byte is not a known parameter",
                            "other": "a parameter with a name of {length} bytes is not a known parameter"},
    "unknown_key.more": {"count": "count",
                         "one": "{count} more parameter is not known",
                         "other": "{count} more parameters are not known"},
    "invalid_utf8": "{key} must be UTF-8 text",

    "bad_rule": "the rule for {key} has a member it cannot use",
    "bad_rule.ref": "the rule for {key} refers to no definition",
    "bad_rule.ref.name": "the rule for {key} has a ref that is not a name",
    "bad_rule.ref.not_a_rule": "the rule for {key} refers to a definition that is not a key rule",
    "bad_rule.ref.cycle": "the rule for {key} refers to definitions that refer back to it",
    "bad_rule.nesting": "the rule for {key} nests rule sets too deep",
    "bad_rule.set": "a rule set's {member} cannot be used",
    "bad_rule.unlisted": "the service's parameters cannot be listed for a rule set that refuses unknown keys",
    "bad_rule.uncounted": "the service's parameters cannot be counted for a rule set that bounds their number",
    "bad_rule.broken": "the service's rule set cannot be used",

    "wrong_format.date": "{key} must be a date",
    "wrong_format.time": "{key} must be a time",
    "wrong_format.date-time": "{key} must be a date and time",
    "wrong_format.email": "{key} must be an e-mail address",
    "wrong_format.uuid": "{key} must be a UUID",
    "wrong_format.uri": "{key} must be an absolute URI",
    "wrong_format.ipv4": "{key} must be an IPv4 address",
    "wrong_format.ipv6": "{key} must be an IPv6 address",
    "wrong_format.hostname": "{key} must be a host name",
    "not_a_number": "{key} must be a number, or a string that writes one",
    "too_few_keys": {"count": "minProperties",
                     "one": "the request must have at least {minProperties} parameter",
                     "other": "the request must have at least {minProperties} parameters"},
    "too_few_keys.nested": {"count": "minProperties",
                            "one": "{key} must have at least {minProperties} member",
                            "other": "{key} must have at least {minProperties} members"},
    "too_many_keys": {"count": "maxProperties",
                      "one": "the request must have at most {maxProperties} parameter",
                      "other": "the request must have at most {maxProperties} parameters"},
    "too_many_keys.nested": {"count": "maxProperties",
                             "one": "{key} must have at most {maxProperties} member",
                             "other": "{key} must have at most {maxProperties} members"},
    "missing_dependency": "{key} is required when {names} is given",
    "conflicting_keys": "only one of {names} may be given",
    "conflicting_keys.nested": "in {key}, only one of {names} may be given",
    "more_failures": {"count": "count",
                      "one": "{count} more element of {key} fails",
                      "other": "{count} more elements of {key} fail"},
    "more_failures.report": {"count": "count",
                             "one": "{count} more failure is not listed",
                             "other": "{count} more failures are not listed"},
    "not_json": "{reason}",
    "not_an_object": "the body must be a JSON object, not {found}",
    "bad_query": "{reason}"
  },
  "found": {
    "null": "null",
    "boolean": "a boolean",
    "string": "a string",
    "other_string": "another string",
    "empty_string": "an empty string",
    "non_digit_string": "a string with a character other than 0 to 9",
    "numeral_string": "a string that writes no number",
    "number": "a number",
    "fraction": "a number with a fraction",
    "negative_integer": "a negative integer",
    "integer_above_int": "an integer above 2147483647",
    "integer_below_int": "an integer below -2147483648",
    "integer_above_uint": "an integer above 4294967295",
    "array": "an array",
    "object": "an object"
  }
}
)words";

// Most members of an enum or names of a group a message lists.
constexpr Json::ArrayIndex kShownMembers = 8;

// The placeholders a template may name: {key} and the params' names.
const std::set<std::string_view>& placeholders() {
  // Built on the first call and kept for the program's life. The set holds views of string
  // literals, so nothing is copied and a lookup needs no allocation. A name absent here makes
  // Reader refuse the text that uses it, so a new params member that catalogues should be able to
  // name has to be added to this list as well.
  static const std::set<std::string_view> kNames = {"key",
                                                    "found",
                                                    "type",
                                                    "minimum",
                                                    "maximum",
                                                    "exclusiveMinimum",
                                                    "exclusiveMaximum",
                                                    "multipleOf",
                                                    "minLength",
                                                    "maxLength",
                                                    "pattern",
                                                    "enum",
                                                    "minItems",
                                                    "maxItems",
                                                    "index",
                                                    "repeats",
                                                    "length",
                                                    "count",
                                                    "names",
                                                    "member",
                                                    "format",
                                                    "minProperties",
                                                    "maxProperties",
                                                    "reason"};
  return kNames;
}

// Declared early because append() and appendList() call each other. The recursion stops after one
// level: appendList() hands back only strings and numbers, so an array inside an array is never
// walked.
void append(const Words& words, std::string& out, const Json::Value& value,
            std::string_view name);

// An array as a message lists it: at most kShownMembers, then "..." for an
// enum's members, or how many more for names ("or 2 more", in the
// catalogue's words). Strings of an enum are quoted; names are not.
void appendList(const Words& words, std::string& out, const Json::Value& list,
                bool quoted) {
  Json::ArrayIndex shown = 0;
  for (const Json::Value& member : list) {
    // Tested before a member is written, so the tail appears only when there is a ninth member. A
    // list of exactly 8 ends without one.
    if (shown == kShownMembers) {
      if (quoted) {
        out += ", \xE2\x80\xA6";  // U+2026
      } else {
        // Of 10 names, 8 are written and the count is 10 - 8 = 2, which the English turns into "
        // or 2 more". These params hold nothing but the count, so the nested render() cannot come
        // back to a list.
        Json::Value count(Json::objectValue);
        count["count"] = countValue(list.size() - shown);
        out += render(words, "names.more", count, "");
      }
      break;
    }
    // The test sees the number of members written before this one, so the first gets no comma; the
    // increment then counts this one.
    if (shown++ > 0) {
      out += ", ";
    }
    // Only an enum's strings take quotes, which tell the string "5" from the number 5 in the same
    // list. Reading by begin and end pointers keeps a string that has a NUL byte inside it whole.
    if (member.isString() && quoted) {
      out += '"';
      const char* begin = nullptr;
      const char* end = nullptr;
      member.getString(&begin, &end);
      appendShown(
          out, std::string_view(begin, static_cast<std::size_t>(end - begin)),
          40);
      out += '"';
    } else if (member.isString() || (member.isNumeric() && !member.isBool())) {
      // Names, and numbers in either sort of list. Booleans were kept out by the condition, so in
      // a list they fall to the phrase below, although append() would write a lone one as true or
      // false.
      append(words, out, member, "");
    } else {
      // Booleans, nulls, arrays and objects still take a place in the list, so the count of those
      // left over stays right.
      out += "a value of another kind";
    }
  }
}

void append(const Words& words, std::string& out, const Json::Value& value,
            std::string_view name) {
  // The JSON type of the value decides how it is written; the placeholder's name matters only for
  // an array.
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      out += rulevalues::numberText(value);
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      appendShown(
          out, std::string_view(begin, static_cast<std::size_t>(end - begin)));
      break;
    }
    case Json::arrayValue:
      // {enum} is the one placeholder whose strings are quoted. An array under another name, such
      // as {names}, is listed bare.
      appendList(words, out, value, name == "enum");
      break;
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      break;
    // A null or an object adds nothing, so its placeholder simply disappears from the message.
    default:
      break;
  }
}

// Gives a pointer into the map, good for as long as the catalogue lives and the entry stays in it,
// or null so that the caller can try another catalogue. The map's std::less<> lets a string_view
// be looked up without building a string.
const Entry* findEntry(const std::map<std::string, Entry, std::less<>>& entries,
                       std::string_view form) {
  const auto found = entries.find(form);
  return found == entries.end() ? nullptr : &found->second;
}

// The form of an entry that the count in `params` picks.
const std::string& pick(const Entry& entry, const Json::Value& params) {
  // An empty `count` marks an entry of one form, so params are not looked at. The result refers
  // into the entry itself and must not outlive it.
  if (entry.count.empty()) {
    return entry.text;
  }
  // The object test comes first because JsonCpp's find() accepts only an object or a null. It
  // takes the name as two pointers and gives null for a missing member without adding one.
  const Json::Value* count =
      params.isObject() ? params.find(entry.count.data(),
                                      entry.count.data() + entry.count.size())
                        : nullptr;
  // A count that is missing, or that wholeCount() gives no number for, leaves `n` empty and so
  // ends in the "other" form.
  const std::optional<std::uint64_t> n =
      count != nullptr ? rulevalues::wholeCount(*count) : std::nullopt;
  // Without a "zero" form, 0 falls through to "other", which in English reads naturally: "0
  // items".
  if (n && *n == 0 && entry.zero) {
    return *entry.zero;
  }
  // For too_short the count is minLength: 1 gives "at least 1 character long", 5 gives "at least 5
  // characters long".
  return n && *n == 1 ? entry.one : entry.other;
}

}  // namespace

// Fills `text`'s placeholders: one pass over it.
std::string fill(const Words& words, std::string_view text,
                 const Json::Value& params, std::string_view subject) {
  std::string out;
  // Only a guess that saves reallocations; the result may grow past it.
  out.reserve(text.size() + subject.size() + 32);
  std::size_t at = 0;
  // `at` only moves forward over the template and what is written to `out` is never read again. A
  // value that itself contains "{key}" or another braced name therefore appears as it is and
  // cannot pull in further text.
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // With no opening brace left, `close` becomes npos too, so the single test below covers both a
    // plain tail and a brace that is never closed.
    const std::size_t close =
        open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      // The rest is copied as it stands, an unclosed brace included. Reader refuses such a text in
      // a catalogue, but fill() may be handed a text that did not come from one.
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    // In "{key} is required" the braces are at 0 and 4, so the name is the 3 characters from 1 and
    // the scan goes on at 5. With the subject "age" the result is "age is required".
    const std::string_view name = text.substr(open + 1, close - open - 1);
    at = close + 1;
    // The subject is copied without going through append(), since it is already in the form a
    // message shows. It also wins over a params member that happens to be called "key".
    if (name == "key") {
      out.append(subject);
      continue;
    }
    // Params that are not an object hold no names, so every placeholder except {key} is then
    // dropped.
    const Json::Value* value =
        params.isObject() ? params.find(name.data(), name.data() + name.size())
                          : nullptr;
    // A name without a value goes, braces and all, and the text around it closes up.
    if (value == nullptr) {
      continue;
    }
    // `found` holds a token, not words for a reader: "integer_above_int" becomes "an integer above
    // 2147483647". The phrase comes from the catalogue, then from the English, and failing both
    // the token itself is shown. It goes in as written, so braces inside a phrase are not filled.
    if (name == "found" && value->isString()) {
      const std::string token = value->asString();
      const auto own = words.found.find(token);
      if (own != words.found.end()) {
        out += own->second;
        continue;
      }
      const auto built = english().found.find(token);
      out += built != english().found.end() ? built->second : token;
      continue;
    }
    // The rest is written by its JSON type, including a `found` that is not a string.
    append(words, out, *value, name);
  }
  return out;
}

namespace {

// Which placeholders `text` names that no message has; empty when none.
std::string unknownPlaceholder(std::string_view text) {
  // Walks the braces the same way fill() does, so what passes here is what fill() will recognise.
  // It stops at the first bad name: "{kee} is required" gives "{kee}".
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = text.find('}', open);
    // An unclosed brace counts as unknown, and everything from it onward is returned. Since "{}"
    // is refused as well, a catalogue text has no way to write a literal opening brace; a lone
    // closing one passes.
    if (close == std::string_view::npos) {
      return std::string(text.substr(open));
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (!isPlaceholder(name)) {
      return "{" + std::string(name) + "}";
    }
    at = close + 1;
  }
  return "";
}

// "messages.too_short": a member's path.
std::string member(const std::string& path, const std::string& name) {
  // Dots inside a name are not escaped: the form "wrong_type.3" under "messages" gives the path
  // "messages.wrong_type.3".
  std::string out = path;
  out += '.';
  out += name;
  return out;
}

// Walks one catalogue and copies into the Words only what passes its checks. A bad member is
// reported and skipped and the reading goes on, so one run lists the problems of the whole
// catalogue. What is skipped stays absent from the Words, and render(), fill(), title() and
// detail() then turn to the English.
class Reader {
 public:
  // `built` is the built-in English a catalogue is held to; null while it
  // is the one read.
  Reader(Words& out, std::vector<RuleSetFinding>& findings, const Words* built)
      : out_(out), findings_(findings), built_(built) {}

  void read(const Json::Value& json) {
    if (!json.isObject()) {
      error(json, "", "not an object; a catalogue is a JSON object");
      return;
    }
    // JsonCpp keeps an object's members sorted by name, so findings come in that order, not in the
    // order written. Each finding's offset leads back to its place in the text.
    for (auto it = json.begin(); it != json.end(); ++it) {
      const std::string name = it.name();
      if (name == "language") {
        // A bad tag leaves `language` as it was; the check after the loop does not report it a
        // second time.
        if (!it->isString() || it->asString().empty()) {
          error(*it, name, "not a language tag such as \"de\"");
        } else {
          out_.language = it->asString();
        }
      } else if (name == "messages") {
        entries(*it, name);
      } else if (name == "found") {
        kinds(*it, name);
      } else if (name == "titles") {
        titles(*it, name);
      } else if (name == "detail") {
        // Read into a local first, because readEntry() may fill part of an entry before it fails.
        // Only a complete one replaces the detail sentence.
        Entry entry;
        if (readEntry(*it, name, entry)) {
          out_.detail = std::move(entry);
        }
      } else {
        warning(*it, name, "ignored: not a member of a catalogue");
      }
    }
    // Asked only after the loop has had its chance to set the tag. A member that is present but
    // wrong has had its own error, and a tag already in the Words given by the caller also
    // satisfies it.
    if (out_.language.empty() && json.isObject() &&
        !json.isMember("language")) {
      error(json, "", "no \"language\"");
    }
  }

 private:
  void entries(const Json::Value& messages, const std::string& path) {
    if (!messages.isObject()) {
      error(messages, path, "not an object of messages");
      return;
    }
    for (auto it = messages.begin(); it != messages.end(); ++it) {
      const std::string form = it.name();
      const std::string where = member(path, form);
      // A translation may only reword forms the built-in English has, so a misspelt one is
      // reported rather than silently never used. Its text is not checked any further. While the
      // English itself is being read there is nothing to compare with, and every form is taken.
      if (built_ != nullptr && built_->messages.count(form) == 0) {
        warning(*it, where, "ignored: no message of the library has this form");
        continue;
      }
      Entry entry;
      if (readEntry(*it, where, entry)) {
        // Replaces an entry of the same form already in the Words. After a failed read the
        // assignment is skipped, and the earlier entry, if there was one, stays.
        out_.messages[form] = std::move(entry);
      }
    }
  }

  void kinds(const Json::Value& found, const std::string& path) {
    if (!found.isObject()) {
      error(found, path, "not an object of the kinds of value found");
      return;
    }
    for (auto it = found.begin(); it != found.end(); ++it) {
      const std::string token = it.name();
      const std::string where = member(path, token);
      // The same rule as for messages: the English fixes the set of tokens, and a catalogue
      // supplies only their phrases.
      if (built_ != nullptr && built_->found.count(token) == 0) {
        warning(*it, where, "ignored: not a kind of value the library names");
        continue;
      }
      if (text(*it, where)) {
        out_.found[token] = it->asString();
      }
    }
  }

  void titles(const Json::Value& titles, const std::string& path) {
    if (!titles.isObject()) {
      error(titles, path, "not an object of titles by status");
      return;
    }
    for (auto it = titles.begin(); it != titles.end(); ++it) {
      const std::string status = it.name();
      const std::string where = member(path, status);
      // Titles are not held to the English list: any three digits will do, so a catalogue can add
      // 418, which the English lacks. Keys such as "40" or "4xx" are skipped with a warning.
      // title() looks up the plain decimal digits of a status, so the key has to be just those.
      if (status.size() != 3 ||
          status.find_first_not_of("0123456789") != std::string::npos) {
        warning(*it, where, "ignored: not a status code");
        continue;
      }
      if (text(*it, where)) {
        out_.titles[status] = it->asString();
      }
    }
  }

  // Accepts the two shapes of an entry: a plain string, or an object with a form for each count.
  // On false, `entry` may be partly filled and the caller has to throw it away.
  bool readEntry(const Json::Value& value, const std::string& path,
                 Entry& entry) {
    if (value.isString()) {
      if (!text(value, path)) {
        return false;
      }
      entry.text = value.asString();
      return true;
    }
    if (!value.isObject()) {
      error(value, path, "neither a text nor an object of forms by count");
      return false;
    }
    // JsonCpp gives a null value for a member that a const object lacks, so a missing "count"
    // fails the string test below and needs no separate check.
    const Json::Value& count = value["count"];
    // The name must be one a template could use, because pick() looks it up in the same params
    // that fill the text. Without a usable name no form could be chosen, so the forms are not
    // examined.
    if (!count.isString() || !isPlaceholder(count.asString())) {
      error(count, member(path, "count"),
            "not the name of the placeholder whose value picks the form");
      return false;
    }
    entry.count = count.asString();
    // Kept as a flag instead of returning at the first bad form, so that "one", "other" and "zero"
    // are all checked in a single run.
    bool ok = true;
    for (const char* form : {"one", "other"}) {
      // This local hides the function member(), which is why the calls in this loop are written
      // words::member().
      const Json::Value& member = value[form];
      // Tested here, ahead of text(), so that an absent form is reported as missing and gets one
      // finding, not two.
      if (!member.isString()) {
        error(member, words::member(path, form), "missing, or not a text");
        ok = false;
      } else if (text(member, words::member(path, form))) {
        (std::string_view(form) == "one" ? entry.one : entry.other) =
            member.asString();
      } else {
        ok = false;
      }
    }
    // The only form that may be absent; pick() then uses "other" for 0. If it is present but bad,
    // the whole entry fails, even when the other forms are good.
    if (value.isMember("zero")) {
      if (text(value["zero"], member(path, "zero"))) {
        entry.zero = value["zero"].asString();
      } else {
        ok = false;
      }
    }
    // An additional form, say "few", earns a warning only: the entry still stands, since `ok` is
    // not touched.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string name = it.name();
      if (name != "count" && name != "one" && name != "other" &&
          name != "zero") {
        warning(*it, member(path, name), "ignored: not a form of a count");
      }
    }
    return ok;
  }

  // A text for a client: a string of UTF-8 whose placeholders are known.
  bool text(const Json::Value& value, const std::string& path) {
    // The gate that message forms, kinds and titles all pass through before they are stored. It
    // adds at most one finding for each text.
    if (!value.isString()) {
      error(value, path, "not a text");
      return false;
    }
    const std::string text = value.asString();
    // Checked before the placeholders because the next error quotes a piece of the text. That
    // piece is cut at braces, which are single bytes in UTF-8, so the finding's message stays
    // valid too.
    if (!rulevalues::codePoints(text)) {
      error(value, path, "not valid UTF-8");
      return false;
    }
    // Only the first unknown name is reported; a second one shows up once the first is corrected.
    const std::string unknown = unknownPlaceholder(text);
    if (!unknown.empty()) {
      error(value, path, "names " + unknown + ", which no message fills in");
      return false;
    }
    return true;
  }

  // Records the problem and nothing more: the caller decides what is skipped. The offset is where
  // JsonCpp found the value in the parsed text.
  void error(const Json::Value& at, const std::string& path,
             const std::string& message) {
    findings_.push_back(
        {RuleSetFinding::Severity::Error, path, message, at.getOffsetStart()});
  }
  // For members that are passed over without spoiling what surrounds them; the rest of the
  // catalogue is still used.
  void warning(const Json::Value& at, const std::string& path,
               const std::string& message) {
    findings_.push_back({RuleSetFinding::Severity::Warning, path, message,
                         at.getOffsetStart()});
  }

  // Both references belong to the caller and must outlive the Reader. This file creates a Reader
  // only as a temporary, for a single read() call.
  Words& out_;
  std::vector<RuleSetFinding>& findings_;
  // Not owned. Outside the building of the English it points at the static that english() keeps.
  const Words* built_;
};

}  // namespace

bool isPlaceholder(std::string_view name) {
  // An exact match, case included: "minLength" is a placeholder, "minlength" is not.
  return placeholders().count(name) != 0;
}

const char* englishText() { return kEnglish; }

const Words& english() {
  // Built by the first caller and never changed afterwards; C++ makes other threads wait until it
  // is done. The reference stays good for the rest of the program, so findEntry() and pick() can
  // hand out pointers and references into it.
  static const Words kWords = [] {
    Words words;
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::string errors;
    // newCharReader() gives its caller ownership of the reader, hence the unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // `sizeof` counts the literal's closing NUL, which is not part of the JSON, so the end is one
    // byte earlier.
    reader->parse(kEnglish, kEnglish + sizeof kEnglish - 1, &json, &errors);
    std::vector<RuleSetFinding> findings;
    // The null is essential: calling english() for a catalogue to compare with would enter this
    // initialisation again while it is still running, which C++ leaves undefined. For the same
    // reason Reader must not call render() or fill(), which can call english().
    Reader(words, findings, nullptr).read(json);
    return words;
  }();
  return kWords;
}

void read(const Json::Value& json, Words& out,
          std::vector<RuleSetFinding>& findings) {
  // Findings already in the vector are kept, and the new ones go after them.
  Reader(out, findings, &english()).read(json);
}

std::string render(const Words& words, std::string_view form,
                   const Json::Value& params, std::string_view subject) {
  // The fallback is made for each form separately, so one report can mix translated messages with
  // English ones.
  const Entry* entry = findEntry(words.messages, form);
  if (entry == nullptr) {
    entry = findEntry(english().messages, form);
  }
  // A form neither catalogue has still gives a message that names the key, instead of an error.
  if (entry == nullptr) {
    return std::string(subject);
  }
  // The same params choose the form and fill it, so the grammar agrees with the number shown. Even
  // an English template takes its {found} phrase from `words` first.
  return fill(words, pick(*entry, params), params, subject);
}

std::optional<std::string> title(const Words& words, int status) {
  // The catalogue's keys are strings of digits, so the status is looked up as text.
  const std::string key = std::to_string(status);
  const auto own = words.titles.find(key);
  if (own != words.titles.end()) {
    return own->second;
  }
  const auto built = english().titles.find(key);
  if (built != english().titles.end()) {
    return built->second;
  }
  // No title in either catalogue, as for 418 when the catalogue adds none; the caller has to
  // handle the empty result.
  return std::nullopt;
}

std::string detail(const Words& words, std::size_t count) {
  // The entry is taken whole from one catalogue, so forms of two languages are never mixed. The
  // second dereference relies on the built-in text having a well-formed "detail" member: without
  // one there would be nothing to refer to.
  const Entry& entry = words.detail ? *words.detail : *english().detail;
  Json::Value params(Json::objectValue);
  // StaticString lets JsonCpp keep the pointer to the key instead of copying it, which suits a
  // literal that lives as long as the program.
  params[Json::StaticString("count")] = countValue(count);
  // In English a count of 0 takes the "zero" form, "The parameters had no problems.", and 3 gives
  // "The parameters had 3 problems." The subject is empty, so a {key} in this sentence would leave
  // nothing behind.
  return fill(words, pick(entry, params), params, "");
}

}  // namespace paramcheck::internal::words
