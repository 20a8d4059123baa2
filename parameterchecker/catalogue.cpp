// catalogue.cpp - catalogues of the report's words: read, linted, and the
// built-in English.

#include "parameterchecker/catalogue.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "parameterchecker/internal/words.h"

namespace paramcheck {

namespace {

namespace words = internal::words;

// The deleter does nothing because the object belongs to `words::english()`. Sharing it through a
// `shared_ptr` lets a built-in catalogue and a parsed one use the same member.
std::shared_ptr<const words::Words> builtIn() {
  // The built-in English outlives every catalogue that shares it.
  static const std::shared_ptr<const words::Words> kEnglish(
      &words::english(), [](const words::Words*) {});
  return kEnglish;
}

void append(std::vector<RuleSetFinding>&& found,
            std::vector<RuleSetFinding>* findings) {
  if (findings != nullptr) {
    // Adds after what the caller already holds, so one vector can gather the findings of several
    // catalogues.
    findings->insert(findings->end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
  }
}

}  // namespace

Catalogue::Catalogue() : words_(builtIn()) {}

// `words` must not be null: `ok()` and `language()` dereference it unchecked.
Catalogue::Catalogue(std::shared_ptr<const internal::words::Words> words)
    : words_(std::move(words)) {}

Catalogue Catalogue::parse(std::string_view text,
                           std::vector<RuleSetFinding>* findings) {
  Json::CharReaderBuilder builder;
  // The settings must be in place before `newCharReader()`, which takes them from the builder.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value json;
  std::string errors;
  auto out = std::make_shared<words::Words>();
  std::vector<RuleSetFinding> found;
  if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors)) {
    // The reader's own words: a line and a column, never more of the text.
    const std::string first = errors.substr(0, errors.find('\n', 2));
    found.push_back(
        {RuleSetFinding::Severity::Error, "", "not strict JSON: " + first, -1});
    out->ok = false;
  } else {
    words::read(json, *out, found);
    // Only this text's findings count, not errors already in the caller's vector, and warnings
    // alone leave the catalogue ok. This must run before `append` moves `found` away.
    out->ok = std::none_of(
        found.begin(), found.end(), [](const RuleSetFinding& finding) {
          return finding.severity == RuleSetFinding::Severity::Error;
        });
  }
  append(std::move(found), findings);
  if (!out->ok) {
    // Whatever was read before the error is dropped with `out`, so a failed catalogue never mixes
    // languages: it carries English's tag and `ok` false.
    auto fallback = std::make_shared<words::Words>();
    fallback->ok = false;
    fallback->language = words::english().language;
    return Catalogue(std::move(fallback));
  }
  return Catalogue(std::move(out));
}

Catalogue Catalogue::load(const std::string& path,
                          std::vector<RuleSetFinding>* findings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Saved first, since building the message below may change `errno`. A zero is reported as
    // ENOENT, because `strerror(0)` would describe success.
    const int error = errno;
    append({{RuleSetFinding::Severity::Error, "",
             std::string("cannot read the file: ") +
                 std::strerror(error != 0 ? error : ENOENT),
             -1}},
           findings);
    auto fallback = std::make_shared<words::Words>();
    fallback->ok = false;
    fallback->language = words::english().language;
    return Catalogue(std::move(fallback));
  }
  std::ostringstream text;
  // An empty file leaves `text` empty, which `parse` then reports as not strict JSON.
  text << in.rdbuf();
  return parse(text.str(), findings);
}

const Catalogue& Catalogue::english() {
  // Built once, on first use, even when threads race; the reference stays valid until static
  // destruction.
  static const Catalogue kEnglish;
  return kEnglish;
}

std::string Catalogue::englishText() { return words::englishText(); }

bool Catalogue::ok() const { return words_->ok; }

const std::string& Catalogue::language() const { return words_->language; }

}  // namespace paramcheck
