// parameterchecker/catalogue.h - the words a client reads, in its language.
//
// Declares paramcheck::Catalogue, as part of libwebapi-ParameterChecker. A
// service loading a German catalogue when it starts, refusing to start on
// an error, and answering in German where the client asks for it:
//
//   std::vector<paramcheck::RuleSetFinding> findings;
//   static const paramcheck::Catalogue kGerman =
//       paramcheck::Catalogue::load("messages/de.json", &findings);
//   if (!kGerman.ok()) {
//     return EXIT_FAILURE;
//   }
//   ...
//   const paramcheck::Catalogue& words =
//       wantsGerman ? kGerman : paramcheck::Catalogue::english();
//   reply(400, report.problem(400, words));  // Content-Language:
//   words.language()
//
// A catalogue is a JSON object: "language" (a tag such as "de"), "messages"
// (a template for each message form, such as "too_short" or "wrong_type.15",
// with placeholders named as the records' params: {key}, {minimum},
// {maxLength}, {found}, ...; a form a count decides is an object
// {"count": PLACEHOLDER, "one": ..., "other": ...}), "found" (the words for
// each kind of value found: "negative_integer", "fraction", "string", ...),
// "titles" (a problem's title by status) and "detail" (the sentence that
// counts the failures). The built-in English is the reference:
// Catalogue::englishText(), shipped as share/ParameterChecker/messages/en.json.
// What a catalogue lacks is said in the built-in English.
//
// Threads: a Catalogue is immutable; copies share one reading, and any
// number of threads may use it at once.

#ifndef PARAMETERCHECKER_CATALOGUE_H
#define PARAMETERCHECKER_CATALOGUE_H

#include <parameterchecker/export.h>
#include <parameterchecker/lint.h>
// CheckReport, the friend below, as it is declared there (with its string
// ABI), so that this header may come first.
#include <parameterchecker/report.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace paramcheck {

namespace internal::words {
struct Words;
}  // namespace internal::words

/// The words of problem details in one language: a message template for
/// each failure, the kinds of value found, the titles and the sentence that
/// counts the failures.
class PARAMETERCHECKER_EXPORT Catalogue {
 public:
  /// The built-in English.
  Catalogue();

  /// Reads `text` as JSON (strict: no comments, no trailing commas, no name
  /// given twice) and lints it; every problem is appended to `findings` when
  /// given, and the result is ok() iff none is an error. Errors: a member of
  /// the wrong shape, a placeholder no message has, a text that is not
  /// UTF-8. Warnings: a form, kind or member the library does not know.
  static Catalogue parse(std::string_view text,
                         std::vector<RuleSetFinding>* findings = nullptr);

  /// As parse(), on the contents of the file at `path`; a file that cannot
  /// be read gives one error finding.
  static Catalogue load(const std::string& path,
                        std::vector<RuleSetFinding>* findings = nullptr);

  /// The built-in English, which every check's records are written in.
  static const Catalogue& english();

  /// The built-in English as a catalogue file writes it: where a
  /// translation starts.
  static std::string englishText();

  /// True iff the text was read with no error. A catalogue that is not ok
  /// gives the built-in English.
  bool ok() const;

  /// The language tag the catalogue gives ("en" for the built-in one).
  const std::string& language() const;

 private:
  friend struct CheckReport;
  explicit Catalogue(std::shared_ptr<const internal::words::Words> words);
  std::shared_ptr<const internal::words::Words> words_;
};

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_CATALOGUE_H
