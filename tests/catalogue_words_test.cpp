// The shipped catalogues: messages/en.json is the built-in English as the
// library holds it, both catalogues lint clean, and the German one answers
// every failure of the library in German; a catalogue's lint; the words a
// catalogue never replaces.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <parameterchecker/catalogue.h>
#include <parameterchecker/fromtext.h>
#include <parameterchecker/ruleset.h>
#include <zul5/apirequest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Only to read which message form each record was given, so that the table
// below is seen to reach every form.
#include "parameterchecker/internal/failure.h"
#include "support.h"

// The library's names, used throughout.
using namespace paramcheck;  // NOLINT(google-build-using-namespace)

namespace {

using testing_support::json;

// Reads in binary, so that the comparison with the built-in text is byte for byte, line ends
// included. A file that does not open fails the expectation and gives an empty text.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file.good() || file.eof()) << path;
  return text.str();
}

std::string shippedPath(const std::string& language) {
  return std::string(PARAMETERCHECKER_SOURCE_DIR) + "/messages/" + language +
         ".json";
}

// Loaded on first use and shared by the tests below. No findings are asked for here: a catalogue
// with errors would answer in English, and it is the ShippedCatalogues tests that show what is
// wrong with the file.
const Catalogue& german() {
  static const Catalogue kGerman = Catalogue::load(shippedPath("de"));
  return kGerman;
}

std::string describe(const std::vector<RuleSetFinding>& findings) {
  std::string out;
  for (const RuleSetFinding& finding : findings) {
    out += (finding.severity == RuleSetFinding::Severity::Error ? "error "
                                                                : "warning ") +
           finding.path + ": " + finding.message + "\n";
  }
  return out;
}

// The names of each member of the catalogue's `part` ("messages", ...).
std::set<std::string> namesOf(const Json::Value& catalogue, const char* part) {
  const std::vector<std::string> names = catalogue[part].getMemberNames();
  return {names.begin(), names.end()};
}

TEST(ShippedCatalogues, TheEnglishFileIsTheBuiltInText) {
  // A change to the built-in English, even of white space, needs the same change in
  // messages/en.json.
  EXPECT_EQ(readFile(shippedPath("en")), Catalogue::englishText());
}

TEST(ShippedCatalogues, LintCleanAndTheGermanOneHasEveryText) {
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    std::vector<RuleSetFinding> findings;
    const Catalogue catalogue =
        Catalogue::load(shippedPath(language), &findings);
    EXPECT_TRUE(catalogue.ok());
    EXPECT_TRUE(findings.empty()) << describe(findings);
    EXPECT_EQ(catalogue.language(), language);
  }
  const Json::Value en = json(readFile(shippedPath("en")));
  const Json::Value de = json(readFile(shippedPath("de")));
  // The names are compared as sets, so a text that the German file lacks fails just as one that
  // only it has.
  for (const char* part : {"messages", "found", "titles"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(namesOf(de, part), namesOf(en, part));
  }
  // A plural is a plural in both, with the same count.
  for (const std::string& form : en["messages"].getMemberNames()) {
    SCOPED_TRACE(form);
    const Json::Value& english = en["messages"][form];
    const Json::Value& translated = de["messages"][form];
    // Fatal, because the next lines look members up by name, which JsonCpp refuses for a string.
    ASSERT_EQ(translated.isObject(), english.isObject());
    if (english.isObject()) {
      EXPECT_EQ(translated["count"], english["count"]);
    }
  }
  EXPECT_TRUE(de["detail"].isObject());
  EXPECT_TRUE(de["detail"].isMember("zero"));
}

// The words of a text: runs of letters, digits and non-ASCII bytes, ASCII
// letters in lower case, placeholders left out.
std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> out;
  std::string word;
  bool inPlaceholder = false;
  // The added blank ends the last word, which would otherwise not reach the insert below.
  for (const char c : text + " ") {
    // isalnum() and tolower() are undefined for a negative char, and the bytes of an umlaut are
    // negative where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '{') inPlaceholder = true;
    // The flag is set before this test and cleared after it, so neither the braces nor what stands
    // between them joins a word. "{key} takes 16 names, not utf8" gives names, not, takes and
    // utf8: a run of digits alone is dropped below, since a number says nothing about the
    // language.
    if (!inPlaceholder && (std::isalnum(byte) != 0 || byte >= 0x80)) {
      word += static_cast<char>(std::tolower(byte));
      continue;
    }
    if (c == '}') inPlaceholder = false;
    if (!word.empty() &&
        word.find_first_not_of("0123456789") != std::string::npos) {
      out.insert(word);
    }
    word.clear();
  }
  return out;
}

// Every word of the built-in English's messages and kinds found, but those
// German writes the same: names of formats and encodings, JSON's literals,
// and the loanwords a German text uses as they are.
std::set<std::string> englishWords() {
  const Json::Value en = json(Catalogue::englishText());
  std::set<std::string> out;
  const auto add = [&out](const std::string& text) {
    for (const std::string& word : wordsOf(text)) out.insert(word);
  };
  for (const Json::Value& entry : en["messages"]) {
    // A form is either one text or a plural with the texts one and other; both of these go in, as
    // a reply may use either.
    if (entry.isString()) {
      add(entry.asString());
    } else {
      add(entry["one"].asString());
      add(entry["other"].asString());
    }
  }
  for (const Json::Value& found : en["found"]) add(found.asString());
  // A word that the English and German texts share has to be listed here, or a German reply that
  // uses it is taken for English. Words are listed as wordsOf() splits them: E-Mail becomes e and
  // mail, and UTF-8 only utf, as 8 is a mere number.
  for (const char* shared :
       {"in", "null", "true", "false", "uuid", "uri", "ipv4", "ipv6", "utf",
        "e", "mail", "byte", "parameter", "definition", "definitions",
        "negative"}) {
    out.erase(shared);
  }
  return out;
}

// A source that cannot list its keys, as a caller's own may be.
class Unlisted : public Argument {
 public:
  explicit Unlisted(Json::Value params) : params_(std::move(params)) {}
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  bool has(std::string key) override { return params_.isMember(key); }
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  Json::Value get(std::string key) override { return params_[key]; }

 private:
  Json::Value params_;
};

// Tells reportOf() which call to make for a case. For the two text sources, params is not JSON to
// be parsed first but the very text under test.
enum class Source {
  kBody,       // a JSON object, judged as a body
  kQuery,      // a JSON object of texts, judged as a query string
  kUnlisted,   // a source that cannot list its keys
  kBroken,     // the rule set, read with lint errors, then checked
  kNoRequest,  // the request overload, given no request
  kBodyText,   // the params are a body's text, checked straight from it
  kQueryText   // the params are a query's text, checked straight from it
};

// Builds what a text would spell out at length (deep nesting, many keys,
// bytes that are not UTF-8).
using Grow = std::function<void(Json::Value& rules, Json::Value& params)>;

struct Case {
  // The defaults let a plain body case leave out the last two arguments. A null growth leaves grow
  // empty, which its users test for before they call it.
  Case(const char* what, std::string ruleText, std::string paramText,
       Source from = Source::kBody, Grow growth = nullptr)
      : description(what),
        rules(std::move(ruleText)),
        params(std::move(paramText)),
        source(from),
        grow(std::move(growth)) {}

  const char* description;
  std::string rules;
  std::string params;
  Source source;
  Grow grow;
};

// A chain of `depth` objects, each the only key of the one above it.
void nest(Json::Value& rules, Json::Value& params, int depth) {
  // Walks both trees in step: indexing a non-const value creates the member, and the pointers move
  // onto it. A depth of 1 gives the rules {"deep": {"type": 7, "field": {"deep": {"type": 2}}}}
  // under field, and the parameters {"deep": {"deep": 1}}.
  Json::Value* rule = &rules["field"]["deep"];
  Json::Value* value = &params["deep"];
  for (int i = 0; i < depth; ++i) {
    (*rule)["type"] = 7;
    rule = &(*rule)["field"]["deep"];
    value = &(*value)["deep"];
  }
  (*rule)["type"] = 2;
  *value = 1;
}

// The table behind EveryFailureAndEveryFormInGerman. Each row must fail at least once, and
// together the rows must produce each failure code but Custom and each message form of the English
// catalogue but names.more. A code or form added to the library therefore needs a key or a row
// here, or that test fails.
std::vector<Case> everyFailure() {
  return {
      {"keys and types",
       R"({"field": {
         "absent": {"type": 1, "necessary": true},
         "untyped": {}, "badtype": {"type": 99},
         "t1": {"type": 1}, "t2": {"type": 2}, "t3": {"type": 3},
         "t3min": {"type": 3, "minimum": 0},
         "t3above": {"type": 3, "exclusiveMinimum": 0},
         "t3max": {"type": 3, "maximum": 5},
         "t3below": {"type": 3, "exclusiveMaximum": 5},
         "t3minmax": {"type": 3, "minimum": 0, "maximum": 5},
         "t3minbelow": {"type": 3, "minimum": 0, "exclusiveMaximum": 5},
         "t3abovemax": {"type": 3, "exclusiveMinimum": 0, "maximum": 5},
         "t3abovebelow": {"type": 3, "exclusiveMinimum": 0,
                          "exclusiveMaximum": 5},
         "t3numeral": {"type": 3, "numeral": true},
         "t4": {"type": 4}, "t5": {"type": 5}, "t6": {"type": 6},
         "t7": {"type": 7}, "t8": {"type": 8}, "t9": {"type": 9},
         "t10": {"type": 10}, "t11": {"type": 11}, "t12": {"type": 12},
         "t13": {"type": 13}, "t15": {"type": 15},
         "e8": {"type": 8}, "e9": {"type": 9}, "e10": {"type": 10},
         "e11": {"type": 11}, "e12": {"type": 12}, "e13": {"type": 13},
         "empty": {"type": 15}, "letters": {"type": 15},
         "numeral": {"type": 3, "numeral": true}}})",
       R"({"untyped": 1, "badtype": 1, "t1": "x", "t2": -1, "t3": "x",
           "t3min": "x", "t3above": null, "t3max": true, "t3below": [],
           "t3minmax": {}, "t3minbelow": "x", "t3abovemax": "x",
           "t3abovebelow": "x", "t3numeral": true, "t4": 1, "t5": [],
           "t6": {}, "t7": [], "t8": "s", "t9": 1, "t10": {}, "t11": 1.5,
           "t12": 1, "t13": {}, "t15": 4294967296,
           "e8": [1], "e9": [true], "e10": ["x"], "e11": [-1],
           "e12": [1], "e13": [[]], "empty": "", "letters": "12a",
           "numeral": "twelve"})"},
      {"bounds and shapes",
       R"({"field": {
         "min": {"type": 2, "minimum": 5},
         "minx": {"type": 2, "exclusiveMinimum": 5},
         "max": {"type": 2, "maximum": 5},
         "maxx": {"type": 2, "exclusiveMaximum": 5},
         "mult": {"type": 2, "multipleOf": 3},
         "short1": {"type": 4, "minLength": 1},
         "short2": {"type": 4, "minLength": 2},
         "long1": {"type": 4, "maxLength": 1},
         "long2": {"type": 4, "maxLength": 2},
         "pattern": {"type": 4, "pattern": "^[0-9]+$"},
         "choice": {"type": 4, "enum": ["low", "high"]},
         "few1": {"type": 8, "minItems": 1}, "few2": {"type": 8, "minItems": 2},
         "many1": {"type": 8, "maxItems": 1},
         "many2": {"type": 8, "maxItems": 2},
         "unique": {"type": 8, "uniqueItems": true},
         "text": {"type": 4, "maxLength": 10},
         "date": {"type": 4, "format": "date"},
         "time": {"type": 4, "format": "time"},
         "stamp": {"type": 4, "format": "date-time"},
         "email": {"type": 4, "format": "email"},
         "uuid": {"type": 4, "format": "uuid"},
         "uri": {"type": 4, "format": "uri"},
         "ipv4": {"type": 4, "format": "ipv4"},
         "ipv6": {"type": 4, "format": "ipv6"},
         "host": {"type": 4, "format": "hostname"},
         "weird": {"type": 2, "maximum": "5"},
         "dangling": {"ref": "nowhere"}, "unnamed": {"ref": 5},
         "scalar": {"ref": "five"}, "loop": {"ref": "ping"}},
         "definitions": {"five": 5, "ping": {"ref": "pong"},
                         "pong": {"ref": "ping"}}})",
       R"({"min": 1, "minx": 5, "max": 9, "maxx": 5, "mult": 4,
           "short1": "", "short2": "a", "long1": "ab", "long2": "abc",
           "pattern": "x", "choice": "mid", "few1": [], "few2": ["a"],
           "many1": ["a", "b"], "many2": ["a", "b", "c"],
           "unique": ["a", "a"], "date": "x", "time": "x", "stamp": "x",
           "email": "x", "uuid": "x", "uri": "x", "ipv4": "x", "ipv6": "x",
           "host": "-", "weird": 1, "dangling": 1, "unnamed": 1,
           "scalar": 1, "loop": 1})",
       Source::kBody,
       [](Json::Value&, Json::Value& params) {
         // Two bytes that are not UTF-8. With a maxLength of 10 on this key, their length is no
         // ground for the failure.
         params["text"] = std::string("\xff\xfe");
       }},
      {"groups",
       R"({"field": {"inner": {"type": 7, "field": {},
                               "has_one": [["p", "q"]]},
                     "single": {"type": 7, "field": {}, "has_one": [["p"]]},
                     "pair": {"type": 7, "field": {},
                              "at_most_one": [["p", "q"]]},
                     "needs": {"type": 2}, "needed": {"type": 2},
                     "x": {"type": 2}, "z": {"type": 2}},
           "has_one": [["g1", "g2"], ["g3"], [],
                       ["n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8",
                        "n9", "n10"]],
           "at_most_one": [["x", "z"]],
           "dependentRequired": {"needs": ["needed"]}})",
       R"({"inner": {}, "single": {}, "pair": {"p": 1, "q": 2}, "needs": 1,
           "x": 1, "z": 2})"},
      {"unknown keys and counts",
       R"({"field": {"known": {"type": 2},
                     "few": {"type": 7, "field": {}, "minProperties": 2},
                     "one": {"type": 7, "field": {}, "minProperties": 1},
                     "lots": {"type": 7, "field": {}, "maxProperties": 1},
                     "lots2": {"type": 7, "field": {}, "maxProperties": 2}},
           "additionalProperties": false, "minProperties": 100})",
       R"({"known": 1, "few": {"a": 1}, "one": {}, "lots": {"a": 1, "b": 2},
           "lots2": {"a": 1, "b": 2, "c": 3}})",
       Source::kBody,
       [](Json::Value&, Json::Value& params) {
         // An overlong name and 20 more that no rule has. With the 5 keys of the row's text they
         // make 26, still below the 100 that minProperties asks for, so the unknown keys and the
         // count fail in one report.
         params[std::string(300, 'a')] = 1;
         for (int i = 0; i < 20; ++i) params["extra" + std::to_string(i)] = i;
       }},
      {"one key too many", R"({"field": {}, "maxProperties": 1})",
       R"({"a": 1, "b": 2})"},
      {"one key too few", R"({"field": {}, "minProperties": 1})", "{}"},
      {"a shape the rule set cannot use",
       R"({"field": {}, "additionalProperties": "no"})", "{}"},
      {"a key given twice in a query", R"({"field": {"status": {"type": 4}}})",
       R"({"status": ["a", "b"]})", Source::kQuery},
      {"elements past the ones recorded",
       R"({"field": {"ids": {"type": 10, "minimum": 5}}})", "{}", Source::kBody,
       [](Json::Value&, Json::Value& params) {
         // Each element is 1, below the minimum of 5, so all 20 fail: more than are recorded one
         // by one.
         for (int i = 0; i < 20; ++i) params["ids"].append(1);
       }},
      {"records past the report's", R"({"field": {}})", "{}", Source::kBody,
       [](Json::Value& rules, Json::Value&) {
         // These are 300 necessary keys that the empty parameters lack, so each one is a failure
         // and the report runs out of records.
         for (int i = 0; i < 300; ++i) {
           rules["field"]["k" + std::to_string(i)] =
               json(R"({"type": 2, "necessary": true})");
         }
       }},
      {"rule sets nested too deep", R"({"field": {}})", "{}", Source::kBody,
       [](Json::Value& rules, Json::Value& params) {
         nest(rules, params, 40);
       }},
      {"unknown keys of a source that cannot list them",
       R"({"field": {}, "additionalProperties": false})", "{}",
       Source::kUnlisted},
      {"counts of a source that cannot list them",
       R"({"field": {}, "minProperties": 1})", "{}", Source::kUnlisted},
      {"a rule set read with errors", R"({"field": {"a": {"type": 14}}})", "{}",
       Source::kBroken},
      {"no request", R"({"field": {}})", "{}", Source::kNoRequest},
      {"a body that is not JSON", R"({"field": {}})",
       "{\"a\": ", Source::kBodyText},
      {"a body that is not an object", R"({"field": {}})", "[1, 2]",
       Source::kBodyText},
      {"a query that does not read", R"({"field": {}})", "a=%zz",
       Source::kQueryText},
  };
}

CheckReport reportOf(const Case& row) {
  Json::Value rules = json(row.rules);
  // These cases go straight from the text to the library and return early: json() below is for
  // texts that parse, and an unfinished body or a bad escape is the very point here.
  if (row.source == Source::kBodyText || row.source == Source::kQueryText) {
    const RuleSet prepared = RuleSet::fromJson(rules);
    CheckReport report;
    CheckOptions options(true, false);
    if (row.source == Source::kBodyText) {
      paramcheck::checkBody(row.params, prepared, report, options);
    } else {
      options.location = "query";
      paramcheck::checkQuery(row.params, prepared, report, options);
    }
    return report;
  }
  Json::Value params = json(row.params);
  // Grows the copies parsed for this call, so the row stays as it was and the test can grow its
  // rules a second time.
  if (row.grow) row.grow(rules, params);
  CheckReport report;
  CheckOptions options(true, false);
  // The location is all that sets kQuery apart from kBody here: it makes the array ["a", "b"] for
  // status count as a key given twice.
  options.location = row.source == Source::kQuery ? "query" : "body";
  switch (row.source) {
    case Source::kBody:
    case Source::kQuery:
      ParameterChecker::check(params, rules, report, options);
      break;
    case Source::kUnlisted: {
      Unlisted source(params);
      ParameterChecker::check(source, rules, report, options);
      break;
    }
    case Source::kBroken: {
      const RuleSet broken = RuleSet::fromJson(rules);
      // The row's type 14 is what the reader objects to. The check below then has to report the
      // rule set itself, as the parameters are empty and break nothing.
      EXPECT_FALSE(broken.ok());
      ParameterChecker::check(params, broken, report, options);
      break;
    }
    case Source::kNoRequest:
      ParameterChecker::check(static_cast<KEST::APIRequest*>(nullptr), rules,
                              report, options);
      break;
    case Source::kBodyText:
    case Source::kQueryText:
      break;  // judged above
  }
  return report;
}

// What the rule set names: the keys, which a reply may show as they are.
void addNames(const Json::Value& rules, std::set<std::string>& names) {
  // The recursion ends here for a definition that is no object, such as the 5 named five, which
  // could not be indexed by name.
  if (!rules.isObject()) return;
  for (const char* part : {"field", "definitions"}) {
    const Json::Value& keys = rules[part];
    if (!keys.isObject()) continue;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      // Names go through wordsOf() just as the replies do, or a key in mixed case or with a hyphen
      // would not match the words found there.
      for (const std::string& word : wordsOf(it.name())) names.insert(word);
      addNames(*it, names);
    }
  }
}

// Runs every row through the checker and reads its report in both languages, then looks at what
// the rows have reached together: a code or form that no row yields would be a German text that
// this test never saw in use.
TEST(GermanReplies, EveryFailureAndEveryFormInGerman) {
  const std::set<std::string> english = englishWords();
  std::set<FailureCode> codes;
  std::set<std::string> forms;
  bool countedNames = false;
  for (const Case& row : everyFailure()) {
    SCOPED_TRACE(row.description);
    const CheckReport report = reportOf(row);
    ASSERT_FALSE(report.failures.empty());
    Json::Value rules = json(row.rules);
    Json::Value unused;
    // The rules are grown as reportOf() grew its own copy, so that the names added there are
    // allowed too. The parameters are not needed, but a growth must cope with a value that starts
    // out null.
    if (row.grow) row.grow(rules, unused);
    std::set<std::string> allowed;
    addNames(rules, allowed);
    // Names that stand in the table's groups, which addNames() does not read, and json, which is
    // spelled alike in both languages.
    for (const std::string& word : wordsOf("g1 g2 g3 n1 p q x z json")) {
      allowed.insert(word);
    }

    const Json::Value inEnglish = report.problem(400);
    const Json::Value inGerman = report.problem(400, german());
    EXPECT_EQ(inGerman["title"], "Ungültige Anfrage");
    EXPECT_NE(inGerman["detail"], inEnglish["detail"]);
    EXPECT_EQ(inGerman["errors"].size(), report.failures.size());
    for (Json::ArrayIndex i = 0; i < report.failures.size(); ++i) {
      const CheckFailure& failure = report.failures[i];
      codes.insert(failure.code);
      // A form is the name of an entry under the catalogue's messages; the last loop of this test
      // compares the two.
      forms.insert(internal::RecordAccess::extraOf(failure)->form);
      const std::string detail = inGerman["errors"][i]["detail"].asString();
      SCOPED_TRACE(detail);
      EXPECT_EQ(inEnglish["errors"][i]["detail"], failure.message);
      // Equal texts would mean that the German catalogue left the English standing.
      EXPECT_NE(detail, failure.message);
      // A brace left over is a placeholder that was not filled.
      EXPECT_EQ(detail.find('{'), std::string::npos);
      for (const std::string& word : wordsOf(detail)) {
        // Catches a reply that is German only in part, such as one whose kind of value found was
        // left in English.
        EXPECT_TRUE(english.count(word) == 0 || allowed.count(word) != 0)
            << "an English word: " << word;
      }
      // The group n1 to n10 has ten names; a list that ends in "oder 2 weitere" has named eight of
      // them and counted the other two. One such text in the whole table is enough, so the flag
      // stays set.
      countedNames =
          countedNames || detail.find(" oder 2 weitere") != std::string::npos;
    }
  }
  EXPECT_TRUE(countedNames) << "no group long enough to count its names";
  // Goes by number from 0, so it relies on the codes having no gaps and on BadQuery being the
  // last; a code placed after it would not be asked for.
  for (int code = 0; code <= static_cast<int>(FailureCode::BadQuery); ++code) {
    if (static_cast<FailureCode>(code) == FailureCode::Custom) continue;
    EXPECT_EQ(codes.count(static_cast<FailureCode>(code)), 1u)
        << "no record of " << failureCodeName(static_cast<FailureCode>(code));
  }
  const Json::Value en = json(Catalogue::englishText());
  for (const std::string& form : en["messages"].getMemberNames()) {
    if (form == "names.more") continue;  // a part of a list, seen above
    EXPECT_EQ(forms.count(form), 1u) << "no record of the form " << form;
  }
}

// The counts that pick a German plural, and the kinds of value found.
TEST(GermanReplies, PluralsAndKindsFound) {
  // The rows set counts of 1 beside a count of 3, since German may change the noun: 1 Eintrag, 3
  // Einträge. The 1.5 of a rule keeps its point in the German text and is not written 1,5.
  const struct {
    const char* rules;
    const char* params;
    const char* detail;
  } rows[] = {
      {R"({"field": {"name": {"type": 4, "minLength": 1}}})", R"({"name": ""})",
       "name muss mindestens 1 Zeichen lang sein"},
      {R"({"field": {"tags": {"type": 8, "minItems": 1}}})", R"({"tags": []})",
       "tags muss mindestens 1 Eintrag haben"},
      {R"({"field": {"tags": {"type": 8, "minItems": 3}}})", R"({"tags": []})",
       "tags muss mindestens 3 Einträge haben"},
      {R"({"field": {"n": {"type": 2}}})", R"({"n": -3})",
       "n muss eine ganze Zahl von 0 bis 4294967295 sein, ist aber eine "
       "negative ganze Zahl"},
      {R"({"field": {"n": {"type": 3, "minimum": 1.5}}})", R"({"n": "1"})",
       "n muss eine Zahl von mindestens 1.5 sein, ist aber eine "
       "Zeichenkette"},
      {R"({"field": {"o": {"type": 7, "field": {}, "maxProperties": 1}}})",
       R"({"o": {"a": 1, "b": 2}})", "o darf höchstens 1 Feld haben"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    CheckReport report;
    ParameterChecker::check(json(row.params), json(row.rules), report,
                            CheckOptions(true, false));
    ASSERT_EQ(report.failures.size(), 1u);
    const Json::Value problem = report.problem(422, german());
    EXPECT_EQ(problem["errors"][0]["detail"], row.detail);
    // The title follows the status: 422 gives this one, where 400 gives "Ungültige Anfrage" in the
    // test above.
    EXPECT_EQ(problem["title"], "Nicht verarbeitbarer Inhalt");
    EXPECT_EQ(problem["detail"], "Bei den Parametern wurde 1 Fehler gefunden.");
  }
}

TEST(CatalogueLint, FindsWhatATranslatorGetsWrong) {
  // Each text has a single thing wrong, so one finding is expected, with the path of the entry
  // concerned. The path is empty when the finding is about the text as a whole, as for a comment
  // or a missing language. An error puts the entire catalogue out of use, a warning does not.
  const struct {
    const char* description;
    const char* text;
    RuleSetFinding::Severity severity;
    const char* path;  // of the finding
  } rows[] = {
      {"an unknown placeholder",
       R"({"language": "de", "messages": {"missing_key": "{name} fehlt"}})",
       RuleSetFinding::Severity::Error, "messages.missing_key"},
      {"an unknown form",
       R"({"language": "de", "messages": {"missing_keys": "{key} fehlt"}})",
       RuleSetFinding::Severity::Warning, "messages.missing_keys"},
      {"a plural without other",
       R"({"language": "de", "messages": {"too_short":
           {"count": "minLength", "one": "{key} ist zu kurz"}}})",
       RuleSetFinding::Severity::Error, "messages.too_short.other"},
      {"not strict JSON",
       R"({"language": "de", "messages": {"missing_key": "{key} fehlt",}})",
       RuleSetFinding::Severity::Error, ""},
      {"a comment", "// Deutsch\n{\"language\": \"de\"}",
       RuleSetFinding::Severity::Error, ""},
      {"an unknown kind found",
       R"({"language": "de", "found": {"integer": "eine ganze Zahl"}})",
       RuleSetFinding::Severity::Warning, "found.integer"},
      {"no language", R"({"messages": {"missing_key": "{key} fehlt"}})",
       RuleSetFinding::Severity::Error, ""},
  };
  // One failure is enough to tell which catalogue a reply is written with: id is necessary and the
  // parameters are empty.
  CheckReport report;
  ParameterChecker::check(json("{}"), json(R"({"field": {"id": {"type": 2,
                                    "necessary": true}}})"),
                          report, CheckOptions(true, false));
  ASSERT_EQ(report.failures.size(), 1u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    std::vector<RuleSetFinding> findings;
    const Catalogue catalogue = Catalogue::parse(row.text, &findings);
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    EXPECT_EQ(findings[0].severity, row.severity);
    EXPECT_EQ(findings[0].path, row.path);
    const bool error = row.severity == RuleSetFinding::Severity::Error;
    EXPECT_EQ(catalogue.ok(), !error);
    if (error) {
      // A catalogue with errors says nothing of its own: English throughout.
      EXPECT_EQ(catalogue.language(), "en");
      // The whole problem object is compared, title and detail included, so no part of the refused
      // catalogue may show.
      EXPECT_EQ(report.problem(400, catalogue), report.problem(400));
    }
  }
  // A warning leaves the rest of the catalogue in use.
  const Catalogue warned = Catalogue::parse(
      R"({"language": "de", "messages": {"missing_key": "{key} fehlt",
          "missing_keys": "{key} fehlt"}})");
  EXPECT_EQ(report.problem(400, warned)["errors"][0]["detail"], "id fehlt");
}

TEST(GermanReplies, OwnWordsAreKept) {
  CheckReport report;
  // Words from outside the catalogue come in three ways: a rule's message without a placeholder,
  // one with {key}, and a record that the handler adds. The check makes the first two and add()
  // follows, so the records stand in the order a, b, a_before_b.
  ParameterChecker::check(
      json(R"({"a": "x"})"),
      json(R"({"field": {"a": {"type": 2, "message": "must be a count"},
                         "b": {"type": 2, "necessary": true,
                               "message": "{key} is how many"}}})"),
      report, CheckOptions(true, false));
  report.add("a_before_b", "/a", "a must come before b",
             json(R"({"limit": 3})"));
  ASSERT_EQ(report.failures.size(), 3u);
  const Json::Value problem = report.problem(400, german());
  // This message does not name its key, so the key is put in front of it. The next one holds
  // {key}, which is filled in, and the name is not given twice.
  EXPECT_EQ(problem["errors"][0]["detail"], "a must be a count");
  EXPECT_EQ(problem["errors"][1]["detail"], "b is how many");
  EXPECT_EQ(problem["errors"][2]["detail"], "a must come before b");
  EXPECT_EQ(problem["errors"][2]["params"], json(R"({"limit": 3})"));
  // The sentence on the whole reply still comes from the German catalogue, with "wurden" for 3
  // failures where a single one takes "wurde".
  EXPECT_EQ(problem["detail"], "Bei den Parametern wurden 3 Fehler gefunden.");
}

}  // namespace
