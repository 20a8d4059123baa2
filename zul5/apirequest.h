// zul5/apirequest.h - a web-API request: named parameters with JSON values.
//
// A small stand-in for the host's request library, with just what the
// parameter checker and its tests use.

#ifndef ZUL5_APIREQUEST_H
#define ZUL5_APIREQUEST_H

#include <json/json.h>

#include <string>

#if defined(ZUL5_BUILDING)
#define ZUL5_EXPORT __attribute__((visibility("default")))
#else
#define ZUL5_EXPORT
#endif

namespace KEST {

// A request: the parameters a client sent, by name.
class ZUL5_EXPORT APIRequest {
 public:
  // `params` is a JSON object mapping each parameter name to its value; the
  // request keeps its own copy. Anything but an object means no parameters.
  explicit APIRequest(const Json::Value& params);

  // True iff the request carries a parameter named `name`.
  bool HasParam(const std::string& name);

  // The value of the parameter named `name`, or `defaultValue` when the
  // request carries no such parameter.
  Json::Value GetParam(const std::string& name,
                       const Json::Value& defaultValue);

 private:
  Json::Value params_;
};

}  // namespace KEST

#endif  // ZUL5_APIREQUEST_H
