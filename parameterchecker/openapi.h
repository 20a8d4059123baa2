// parameterchecker/openapi.h - a service's routes and rule sets as one
// OpenAPI 3.1 document, so that the rule sets that guard the endpoints also
// publish the API.
//
// Declares paramcheck::openApiDocument(), as part of
// libwebapi-ParameterChecker. A service serving its own document:
//
//   #include <parameterchecker/openapi.h>
//
//   Json::Value document;
//   std::string error;
//   if (!paramcheck::openApiDocument("/usr/share/orders/orders.service.json",
//   document,
//                        error)) {
//     std::fprintf(stderr, "orders-service: %s\n", error.c_str());
//     return EXIT_FAILURE;
//   }
//   server.get("/openapi.json", [document](Reply& reply) {
//     reply.json(document);
//   });
//
// A service description (SERVICE.json) is a JSON object:
//
//   {
//     "info": {"title": "Orders", "version": "1.2.0"},
//     "servers": [{"url": "http://127.0.0.1:8080"}],
//     "routes": [
//       {"method": "get", "path": "/orders", "in": "query",
//        "rules": "list-orders.rules.json", "operationId": "listOrders",
//        "summary": "List orders"}
//     ]
//   }
//
// "info" (with "title" and "version") and "routes" are required; "servers",
// "security", "tags" and "externalDocs" are copied into the document as
// given. A route names its "method" (get, put, post, delete, options, head,
// patch or trace), its "path" (which may hold "{name}" templates), and its
// rule sets: "in" ("query" or "body") and "rules", a file name relative to
// SERVICE.json, or "rules" an object naming a file for any of "path",
// "query" and "body" (without "in"); each template needs a key of the
// path's rule set and each such key a template. "operationId", "summary",
// "description", "tags" and "responses" are optional and copied into the
// operation. A route may also list the names of its handler's own failures,
// "codes" (each as CheckReport::add() takes it), which join the problem
// component's "code" enum for the whole document.
//
// Each operation gets:
// - for "path", one required Parameter object (in: path) per template, with
//   its key's schema and description;
// - for "query", one Parameter object per key of the rule set's "field"
//   (in: query, required from "necessary", style form, explode true, the
//   schema parametersSchema() gives the key); what a Parameter list cannot
//   state (has_one and at_most_one groups, dependentRequired, the key
//   counts, "additionalProperties": false) is written in the operation's
//   description and in "x-paramcheck-has-one", "x-paramcheck-at_most_one",
//   "x-paramcheck-dependentRequired", "x-paramcheck-minProperties",
//   "x-paramcheck-maxProperties" and "x-paramcheck-additional-parameters";
// - for "body", a required application/json requestBody whose schema is the
//   rule set's parametersSchema() (its "$schema" member dropped: the
//   document's dialect is OpenAPI's own, which is draft 2020-12);
// - the export's "$defs" (nested rule sets under code 12, key rules that
//   refer to a definition) as components of
//   "#/components/schemas", the references pointed at them, so that they
//   resolve from a body and from a query parameter alike;
// - a 400 application/problem+json response whose schema is the shared
//   component "ParameterProblem": CheckReport::problem()'s object, its
//   errors[] with "pointer", "code" (an enum of every failureCodeName(),
//   then the routes' "codes"), "detail", "in" and "names";
// - a 200 response, "The parameters were accepted.", unless the route gives
//   its own "responses".
//
// Threads: openApiDocument keeps no state; calls may run at once.

#ifndef PARAMETERCHECKER_OPENAPI_H
#define PARAMETERCHECKER_OPENAPI_H

#include <json/json.h>
#include <parameterchecker.h>

#include <string>

namespace paramcheck {

/// @file openapi.h
/// @brief A service's routes and rule sets as one OpenAPI 3.1 document.

/// @brief Returns true iff the service description at `servicePath` and the
/// rule sets its routes name make an OpenAPI 3.1 document, then in
/// `document`.
///
/// Reads SERVICE.json and the rule-set files its routes name (relative to
/// SERVICE.json's directory), each as strict JSON: no text after the value,
/// no member name given twice. False, with `document` untouched and `error`
/// a sentence naming the file, when a file cannot be read or parsed, a rule
/// set has lint errors (lintRuleSet()), or the description is not of the
/// form above.
///
/// @throws std::bad_alloc and nothing else.
PARAMETERCHECKER_EXPORT bool openApiDocument(const std::string& servicePath,
                                             Json::Value& document,
                                             std::string& error);

/// @brief As above, on values already read: `service` is the description
/// and `ruleSets` an object that maps each route's "rules" string to its
/// rule set.
///
/// For a service that holds its rule sets itself. False, with `document`
/// untouched and `error` set, when a route's rule set is missing from
/// `ruleSets` or has lint errors, or the description is not of the form
/// above.
///
/// @throws std::bad_alloc and nothing else.
PARAMETERCHECKER_EXPORT bool openApiDocument(const Json::Value& service,
                                             const Json::Value& ruleSets,
                                             Json::Value& document,
                                             std::string& error);

}  // namespace paramcheck

#endif  // PARAMETERCHECKER_OPENAPI_H
