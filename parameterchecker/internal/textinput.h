// The input readers' refusals and documents, without a Json::Value: what a
// check straight from the text walks. Private: it names the parser.
#ifndef PARAMETERCHECKER_INTERNAL_TEXTINPUT_H
#define PARAMETERCHECKER_INTERNAL_TEXTINPUT_H

#include <json/json.h>
#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parameterchecker/input.h"

namespace paramcheck::internal {

// Reads a body exactly as ParameterInput::parseBody does (the same
// refusals, in the same order, worded alike) without building its value.
// On success `root` is the document, held by this thread's parser: valid
// until the thread reads the next body. Linear in the text.
bool readBody(std::string_view text, BodyLimits limits,
              simdjson::dom::element& root, std::string& error);

// The value parseBody gives for a document readBody accepted: whole, or
// (for an object) only the members named in `only`, each built as parseBody
// builds it. Linear in what is built.
void buildBody(simdjson::dom::element root, Json::Value& out);
void buildMembers(simdjson::dom::element root,
                  const std::vector<std::string_view>& only, Json::Value& out);

// A query read as ParameterInput::parseQuery reads it, the pairs decoded
// into `text` and grouped by name: `names` holds each name once, sorted as
// JsonCpp sorts an object's members, with its values (in the query's order)
// at values[first, first + count). A name given once is a string; given
// more often, an array of strings.
struct QueryText {
  struct Span {
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  struct Name {
    std::string_view name;
    std::size_t first = 0;
    std::size_t count = 0;
  };
  std::string text;         // every decoded name and value, back to back
  std::vector<Span> spans;  // name, value, name, value... in query order
  std::vector<std::string_view> values;  // grouped by name
  std::vector<Name> names;
  std::vector<std::size_t> order;  // room for the grouping

  void clear() {
    text.clear();
    spans.clear();
    values.clear();
    names.clear();
  }
};

// False with parseQuery's error where parseQuery refuses the text. n log n
// in the pairs (the grouping sorts them), linear in the text.
bool readQuery(std::string_view text, QueryText& out, std::string& error,
               std::size_t maxPairs = 1000);

}  // namespace paramcheck::internal

#endif  // PARAMETERCHECKER_INTERNAL_TEXTINPUT_H
