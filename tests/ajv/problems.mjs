// Validates problem()'s output against the problem component of the OpenAPI
// document that describes it:
//   node problems.mjs PROBLEMS_BINARY CATALOGUE
// The binary prints the document and the problems: those of a fixed set of
// reports, of a table that makes every failure code, and of every failing
// check of the constraint cases, which it reads from its standard input.
// Each problem must validate, and a problem with a code no route lists must
// not; every params member the library writes must be one the component
// describes, every kind of value found one the catalogue (CATALOGUE,
// messages/en.json) puts into words, and every code and every kind must
// appear. Exits 1 on any failure.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";
import { constraintCases } from "./constraint-cases.mjs";

const [binary, cataloguePath] = process.argv.slice(2);
const input = constraintCases
  .map((c) => JSON.stringify({ rules: c.rules, params: c.params }))
  .join("\n") + "\n";
const run = spawnSync(binary, ["--cases"], { input, encoding: "utf8", maxBuffer: 1 << 30 });
if (run.status !== 0) {
  console.error(run.stderr);
  process.exit(1);
}
const { document, problems, unlisted } = JSON.parse(run.stdout);
const component = document.components.schemas.ParameterProblem;
const ajv = new Ajv2020({ strict: true, allErrors: true });
const valid = ajv.compile(component);
const catalogue = JSON.parse(readFileSync(cataloguePath, "utf8"));

let failures = 0;
function fail(what) {
  failures += 1;
  if (failures <= 30) console.error("FAIL: " + what);
}

const errorSchema = component.properties.errors.items;
const codes = errorSchema.properties.code.enum;
const handlerCodes = ["price_range", "id_exists"];
// "custom" names the handlers' records in the C++ API; a record carries the
// handler's own name instead.
const libraryCodes = codes.filter((c) => !handlerCodes.includes(c) && c !== "custom");
const declared = new Set(Object.keys(errorSchema.properties.params.properties));
const kinds = new Set(Object.keys(catalogue.found));

let records = 0;
const seenCodes = new Set();
const seenKinds = new Set();
const undeclared = new Set();
for (const problem of problems) {
  records += problem.errors.length;
  if (!valid(problem)) {
    fail(JSON.stringify(valid.errors) + " for " + JSON.stringify(problem).slice(0, 2000));
  }
  for (const error of problem.errors) {
    seenCodes.add(error.code);
    // A handler's own record carries what it gave; the library's only the
    // members the component names.
    if (!libraryCodes.includes(error.code) || !error.params) continue;
    for (const name of Object.keys(error.params)) {
      if (!declared.has(name) && !undeclared.has(name)) {
        undeclared.add(name);
        fail(`${error.code} writes params.${name}, which the component does not describe`);
      }
    }
    const found = error.params.found;
    if (found !== undefined && !seenKinds.has(found)) {
      seenKinds.add(found);
      if (!kinds.has(found)) fail(`${error.code} names the kind ${found}, which the catalogue lacks`);
    }
  }
}
for (const code of libraryCodes) {
  if (!seenCodes.has(code)) fail("no record of " + code);
}
for (const kind of kinds) {
  if (!seenKinds.has(kind)) fail("no record found " + kind);
}
for (const code of [...handlerCodes, "wrong_type"]) {
  if (!codes.includes(code)) fail("the code enum lacks " + code);
}
if (codes.indexOf("price_range") !== codes.lastIndexOf("price_range")) {
  fail("a code two routes list is named twice");
}
if (valid(unlisted)) {
  fail("a code no route lists passed the component");
}
const seen = new Set(problems.flatMap((p) => p.errors.map((e) => e.in)));
for (const location of ["path", "query", "body", "header"]) {
  if (!seen.has(location)) fail("no record in " + location);
}
console.log(`${problems.length} problems (${records} records, every one of the ` +
            `${libraryCodes.length} library codes and ${kinds.size} kinds of value found, ` +
            `${constraintCases.length} constraint cases) checked against the problem ` +
            `component: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
