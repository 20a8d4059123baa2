// A handler built against this tree's headers that keeps, copies, merges and
// frees reports, run against a library whose private parts have one more
// member each, as a later 2.x release would have: every record must read
// as it did, and the run must free what it made (the sanitizers and
// valgrind watch). Exits 0 when all is well. argv[1] is the directory the
// library must have been loaded from, so that the run cannot pass against
// the wrong build.

#include <json/json.h>
#include <parameterchecker.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int failures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// The directory the checker's library was loaded from.
std::string loadedFrom() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t at = line.find('/');
    const std::size_t name = line.find("/libwebapi-ParameterChecker.so");
    if (at != std::string::npos && name != std::string::npos) {
      return line.substr(at, name - at);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: grown_consumer LIBRARY_DIRECTORY\n");
    return 2;
  }
  expect(loadedFrom() == argv[1], "the library under test is the one loaded");

  Json::Value rules(Json::objectValue);
  rules["field"]["limit"]["type"] = 2;
  rules["field"]["limit"]["necessary"] = true;
  rules["field"]["id"]["type"] = 1;
  Json::Value params(Json::objectValue);
  params["limit"] = "ten";
  params["id"] = "x";

  paramcheck::CheckOptions options;
  options.allKeys = true;
  options.syslog = false;  // the test has no log daemon
  options.location = "query";
  paramcheck::CheckReport query;
  ParameterChecker::check(params, rules, query, options);
  expect(query.failures.size() == 2, "two records");
  query.add("window", "/limit", "limit must suit the window");

  paramcheck::CheckReport all;
  options = paramcheck::CheckOptions();
  options.syslog = false;
  options.location = "path";
  ParameterChecker::check(params, rules, all, options);
  all.merge(query);
  all.merge(all);  // a report merged into itself doubles
  expect(all.failures.size() == 8, "merged records");

  // Copies, moves and erasures of records that share private parts.
  std::vector<paramcheck::CheckFailure> kept = all.failures;
  paramcheck::CheckReport moved = std::move(all);
  kept.erase(kept.begin());
  expect(kept.size() == 7, "copies kept");
  expect(moved.failures[0].location() == "path", "first location");
  expect(moved.failures[1].location() == "query", "merged location");
  expect(std::string(moved.failures[3].codeName()) == "window",
         "the handler's code");
  expect(std::string(moved.failures[1].codeName()) == "wrong_type",
         "the library's code");
  expect(moved.failures[3].params().isNull(), "no parameters given");

  const Json::Value problem = moved.problem();
  expect(problem["errors"].size() == 8, "every record rendered");
  expect(problem["errors"][0u]["in"] == "path", "in");
  expect(problem["errors"][3u]["code"] == "window", "the handler's code");
  expect(!moved.serverFault(), "the client's fault");
  return failures == 0 ? 0 : 1;
}
