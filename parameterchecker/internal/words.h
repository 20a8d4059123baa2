// words.h - the words of the report: every message a record gives, as a
// template with named placeholders, in a catalogue that a language may
// replace. The built-in English is compiled in; the library reads no file
// of its own. Private to the library; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_WORDS_H
#define PARAMETERCHECKER_INTERNAL_WORDS_H

#include <json/json.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parameterchecker/lint.h"

namespace paramcheck::internal::words {

// One text, or forms chosen by a count: `count` names the placeholder whose
// value picks "zero" (when given) for 0, "one" for 1, "other" for the rest.
struct Entry {
  std::string text;
  std::string count;  // empty: a text of one form
  std::optional<std::string> zero;
  std::string one;
  std::string other;
};

// A catalogue: the messages by form ("below_minimum", "wrong_type.15"), the
// kinds of value found by token ("negative_integer"), the titles of
// problem details by status, and the sentence that counts the failures.
struct Words {
  bool ok = true;  // read with no error
  std::string language;
  std::map<std::string, Entry, std::less<>> messages;
  std::map<std::string, std::string, std::less<>> found;
  std::map<std::string, std::string, std::less<>> titles;
  std::optional<Entry> detail;
};

// Whether a template may name `name` between braces: "key", or the name of
// a member some record's params hold. A template's other names are left
// out when it is filled.
bool isPlaceholder(std::string_view name);

// The built-in English, as a catalogue file writes it.
const char* englishText();

// The built-in English, read once.
const Words& english();

// Reads a catalogue's JSON into `out`, appending a finding for each problem
// (paths such as messages.too_short.one): a member of the wrong shape, a
// placeholder or kind of value no message of the library has, a text that
// is not UTF-8 (errors); a form or member the library does not know
// (warnings). What the catalogue lacks is left to the built-in English.
void read(const Json::Value& json, Words& out,
          std::vector<RuleSetFinding>& findings);

// The message of `form` in `words` (or, where they lack it, in the built-in
// English), its placeholders filled from `params` and `subject` (what
// {key} stands for, already as a message shows it). Linear in the template
// and what it names.
std::string render(const Words& words, std::string_view form,
                   const Json::Value& params, std::string_view subject);

// `text` with its placeholders filled, as render() fills a form's.
std::string fill(const Words& words, std::string_view text,
                 const Json::Value& params, std::string_view subject);

// The title for a status, or none; the sentence that counts `count`
// failures.
std::optional<std::string> title(const Words& words, int status);
std::string detail(const Words& words, std::size_t count);

}  // namespace paramcheck::internal::words

#endif  // PARAMETERCHECKER_INTERNAL_WORDS_H
