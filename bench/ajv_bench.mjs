// Ajv 8 on the benchmarks' typical workloads, beside the checker's rows:
//   node ajv_bench.mjs SCHEMA.json OUT.json WORKLOAD.json...
//       [--query QUERY_SCHEMA.json QUERY_TEXT]
// SCHEMA.json is paramcheck --schema of the workloads' rule set, compiled
// once with the options of the Ajv stage. Each WORKLOAD.json (its name, less
// ".json", names the workload) is validated as a parsed object ("ajv") and
// from its compact text through JSON.parse ("ajv_text"), with the first
// error only and with allErrors ("ajv_all", "ajv_all_text"). Each case runs
// REPETITIONS times (7) for about 0.2 s; OUT.json holds the median
// nanoseconds per call of each, in the form
//   {"WORKLOAD/CASE": {"ns": N, "valid": BOOL}}.
// With --query, the file QUERY_TEXT (a query string without its '?', such as
// bench/workloads/typical.query, the query of input_bench.cpp) is read as a
// service reads one, through URLSearchParams, a repeated name an array of its
// values, then validated by QUERY_SCHEMA.json (paramcheck --schema of the
// query's rule set) compiled with coerceTypes, as query validators are: the
// case "NAME_query/ajv_query", NAME the file's name less its extension.
import { readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import Ajv2020 from "ajv/dist/2020.js";

const [schemaPath, outPath, ...rest] = process.argv.slice(2);
const queryAt = rest.indexOf("--query");
const workloadPaths = queryAt < 0 ? rest : rest.slice(0, queryAt);
const [querySchemaPath, queryPath] = queryAt < 0 ? [] : rest.slice(queryAt + 1);
const repetitions = Number(process.env.REPETITIONS || 7);
const annotations = ["x-paramcheck-refuses", "x-paramcheck-accepts"];

function compile(allErrors, path = schemaPath, coerceTypes = false) {
  const ajv = new Ajv2020({
    strict: true,
    strictRequired: false,
    ownProperties: true,
    allErrors,
    coerceTypes,
  });
  ajv.addVocabulary(annotations);
  return ajv.compile(JSON.parse(readFileSync(path, "utf8")));
}

// A query's pairs as an object: each value a string, a repeated name an array
// of its values in order. No prototype, so that no name reaches one.
function queryObject(text) {
  const params = Object.create(null);
  for (const [name, value] of new URLSearchParams(text)) {
    const old = params[name];
    if (old === undefined) params[name] = value;
    else if (Array.isArray(old)) old.push(value);
    else params[name] = [old, value];
  }
  return params;
}

// Median ns per call of `body` over the repetitions, each about 0.2 s long.
function time(body) {
  let calls = 1000;
  for (;;) {  // warm up, and find how many calls fill 0.2 s
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) body();
    const ns = Number(process.hrtime.bigint() - start);
    if (ns > 5e7) {
      calls = Math.max(1000, Math.round((calls * 2e8) / ns));
      break;
    }
    calls *= 4;
  }
  const perCall = [];
  for (let r = 0; r < repetitions; ++r) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) body();
    perCall.push(Number(process.hrtime.bigint() - start) / calls);
  }
  perCall.sort((a, b) => a - b);
  return perCall[Math.floor(perCall.length / 2)];
}

const validators = { first: compile(false), all: compile(true) };
const out = {};
let sink = 0;
for (const path of workloadPaths) {
  const workload = basename(path, ".json");
  const value = JSON.parse(readFileSync(path, "utf8"));
  const text = JSON.stringify(value);
  for (const [kind, validate] of Object.entries(validators)) {
    const suffix = kind === "all" ? "_all" : "";
    const valid = validate(value);
    out[`${workload}/ajv${suffix}`] = {
      ns: time(() => { sink += validate(value) ? 1 : 0; }),
      valid,
    };
    out[`${workload}/ajv${suffix}_text`] = {
      ns: time(() => { sink += validate(JSON.parse(text)) ? 1 : 0; }),
      valid,
    };
  }
}
if (queryPath !== undefined) {
  const validate = compile(false, querySchemaPath, true);
  const text = readFileSync(queryPath, "utf8").trim();
  const name = basename(queryPath).replace(/\.[^.]*$/, "");
  out[`${name}_query/ajv_query`] = {
    ns: time(() => { sink += validate(queryObject(text)) ? 1 : 0; }),
    valid: validate(queryObject(text)),
  };
}
writeFileSync(outPath, JSON.stringify(out, null, 2) + "\n");
for (const [name, { ns, valid }] of Object.entries(out)) {
  console.log(`${name.padEnd(36)} ${ns.toFixed(0).padStart(8)} ns  ${valid ? "valid" : "invalid"}`);
}
if (sink < 0) console.log(sink);
