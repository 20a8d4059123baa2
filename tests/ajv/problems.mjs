// Validates problem()'s output against the problem component of the OpenAPI
// document that describes it:
//   node problems.mjs PROBLEMS_BINARY
// The binary prints the document and the problems; each must validate, and a
// problem with a code no route lists must not. Exits 1 on any failure.
import { spawnSync } from "node:child_process";
import Ajv2020 from "ajv/dist/2020.js";

const [binary] = process.argv.slice(2);
const run = spawnSync(binary, [], { encoding: "utf8" });
if (run.status !== 0) {
  console.error(run.stderr);
  process.exit(1);
}
const { document, problems, unlisted } = JSON.parse(run.stdout);
const component = document.components.schemas.ParameterProblem;
const ajv = new Ajv2020({ strict: true, allErrors: true });
const valid = ajv.compile(component);

let failures = 0;
let records = 0;
for (const problem of problems) {
  records += problem.errors.length;
  if (!valid(problem)) {
    failures += 1;
    console.error("FAIL: " + JSON.stringify(valid.errors) + " for " +
                  JSON.stringify(problem));
  }
}
const codes = component.properties.errors.items.properties.code.enum;
for (const code of ["price_range", "id_exists", "wrong_type"]) {
  if (!codes.includes(code)) {
    failures += 1;
    console.error("FAIL: the code enum lacks " + code);
  }
}
if (codes.indexOf("price_range") !== codes.lastIndexOf("price_range")) {
  failures += 1;
  console.error("FAIL: a code two routes list is named twice");
}
if (valid(unlisted)) {
  failures += 1;
  console.error("FAIL: a code no route lists passed the component");
}
const seen = new Set(problems.flatMap((p) => p.errors.map((e) => e.in)));
for (const location of ["path", "query", "body"]) {
  if (!seen.has(location)) {
    failures += 1;
    console.error("FAIL: no record in " + location);
  }
}
console.log(`${problems.length} problems (${records} records) checked against ` +
            `the problem component: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
