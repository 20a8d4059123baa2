/*
 * Looks up parameters by name in a JSON object; the constructor swaps other input for an empty
 * object, since JsonCpp rejects member lookups on arrays or strings.
 */
#include "zul5/apirequest.h"

namespace KEST {

APIRequest::APIRequest(const Json::Value& params)
    : params_(params.isObject() ? params : Json::Value(Json::objectValue)) {}

bool APIRequest::HasParam(const std::string& name) {
  return params_.isMember(name);
}

Json::Value APIRequest::GetParam(const std::string& name,
                                 const Json::Value& defaultValue) {
  const Json::Value* value =
      params_.find(name.data(), name.data() + name.size());
  // A parameter present as JSON null yields null, not the default.
  return value != nullptr ? *value : defaultValue;
}

}  // namespace KEST
