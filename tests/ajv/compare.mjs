// Holds the exported JSON Schemas and the rule-set schema against Ajv, an
// independent validator:
//   node compare.mjs ORACLE RULESET_SCHEMA CORPUS_DIR FIXTURES_DIR EXAMPLES_DIR
// ORACLE is the ajv_oracle binary, which gives the checker's and the lint's
// answers for the same texts. Fails (exit 1) on any disagreement outside the
// places the schemas document; prints how many inputs were compared.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import Ajv2020 from "ajv/dist/2020.js";
import ajvFormats from "ajv-formats";
import { constraintCases } from "./constraint-cases.mjs";

const addFormats = ajvFormats.default ?? ajvFormats;

const [oracle, rulesetSchemaPath, corpusDir, fixturesDir, examplesDir] =
  process.argv.slice(2);
// The export's annotations: keywords of no vocabulary, which strict mode
// refuses unless they are named.
const annotations = ["x-paramcheck-refuses", "x-paramcheck-accepts", "x-paramcheck-message"];

// Options as the exported schemas are meant to be used.
function newAjv(options = {}) {
  const ajv = new Ajv2020({
    strict: true, // strictTypes too: properties, required need type: object
    strictRequired: false, // groups put required beneath anyOf
    ownProperties: true, // "constructor", "toString" are not members of {}
    ...options,
  });
  ajv.addVocabulary(annotations);
  addFormats(ajv); // full mode, ajv-formats' default
  return ajv;
}
const ajv = newAjv();
const rulesetValid = ajv.compile(JSON.parse(readFileSync(rulesetSchemaPath, "utf8")));

let failures = 0;
function fail(what) {
  failures += 1;
  if (failures <= 30) console.error("FAIL: " + what);
}

// Text as JSON.parse sees it: UTF-8 and strict JSON (JsonCpp also reads
// comments), or null.
const utf8 = new TextDecoder("utf-8", { fatal: true });
function strictJson(bytes) {
  try {
    const text = typeof bytes === "string" ? bytes : utf8.decode(bytes);
    return { text, value: JSON.parse(text) };
  } catch {
    return null;
  }
}

function askOracle(cases) {
  const input = cases
    .map((c) => JSON.stringify({ rules: c.rules, params: c.params }))
    .join("\n") + "\n";
  const run = spawnSync(oracle, [], { input, maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    throw new Error("oracle failed: " + run.stderr.toString());
  }
  return run.stdout.toString().trim().split("\n").map((l) => JSON.parse(l));
}

// The value constraints are compared once the checker enforces them; until
// then PARAMCHECK_AJV_CONSTRAINTS=0 leaves their generated cases out.
const constraintsCompared = process.env.PARAMCHECK_AJV_CONSTRAINTS !== "0";

// Lint errors that no JSON Schema can state, so the rule-set schema lets
// them through: bounds that leave nothing, lengths or counts that cross,
// patterns outside the portable syntax or refused by RE2, names that are
// not UTF-8, nesting beyond 32, misspelt members (an edit distance).
function beyondSchema(finding) {
  const m = finding.message;
  return /^no value can pass between /.test(m) ||
    /^outside what code \d+ can hold/.test(m) ||
    /^greater than "max(Length|Items)"/.test(m) ||
    (/\.pattern$/.test(finding.path) && m !== "not a string" && !m.startsWith("not a string ") &&
     !m.startsWith("does not apply")) ||
    /not valid UTF-8/.test(m) ||
    /^a rule set nested deeper than/.test(m) ||
    /^did you mean /.test(m) ||
    // What a rule set's members say of each other, or of the checker's
    // own judgement, beyond any one member's shape.
    /^refused by its own key rule /.test(m) ||
    /^refers to no definition/.test(m) ||
    /^refers to a definition that is not a key rule/.test(m) ||
    /^a cycle: the refs come back/.test(m) ||
    /^a chain of more than \d+ refs/.test(m) ||
    /^greater than "maxProperties"/.test(m) ||
    /^names a key the rule set does not know/.test(m);
}

const counts = {
  lintOnly: 0, // rule sets whose only errors no JSON Schema can state
  ruleSets: 0, // rule sets held against the rule-set schema
  exported: 0, // schemas compiled under strict mode
  params: 0, // parameter inputs whose verdicts were compared
  wholeReals: 0, // inputs in the code 11 place, set aside from the above
  digitMultiples: 0, // digit strings under code 15's multipleOf, set aside
  classed: 0, // inputs in one of the named skipped classes, set aside
  notExported: 0, // inputs under a rule set with lint errors
  skipped: 0, // inputs JSON.parse or JsonCpp does not read
};

// A number written with a fraction or an exponent, outside strings.
function hasRealLiteral(text) {
  const outsideStrings = text.replace(/"(?:[^"\\]|\\.)*"/g, '""');
  return /[0-9][.eE]/.test(outsideStrings);
}
// A code 15 rule with a multipleOf other than 1, anywhere in the rule set:
// JSON Schema cannot say it of a digit string, and the export says so.
function hasDigitMultiple(rules) {
  const fields = rules && typeof rules === "object" ? rules.field : null;
  return Object.values(fields || {}).some((rule) => rule && typeof rule === "object" &&
    ((rule.type === 15 && rule.multipleOf !== undefined && rule.multipleOf !== 1) ||
     hasDigitMultiple(rule)));
}
function hasCode11(rules) {
  const fields = rules && rules.field;
  return Object.values(fields || {}).some((rule) => rule && rule.type === 11);
}

// The places where the exported schema, read by Ajv with ajv-formats, cannot
// say what the checker does: each a named class with its reason, matched by
// the rule set and the parameters, and counted. An input is set aside only
// when the verdicts differ the way the class says (checker, Ajv); anything
// else is a failure. docs/json-schema.md lists the same classes.
function keyRules(rules, out = []) {
  const fields = rules && typeof rules === "object" ? rules.field : null;
  for (const rule of Object.values(fields && typeof fields === "object" ? fields : {})) {
    if (rule && typeof rule === "object") {
      out.push(rule);
      keyRules(rule, out);
    }
  }
  const definitions = rules && typeof rules === "object" ? rules.definitions : null;
  for (const rule of Object.values(definitions && typeof definitions === "object" ? definitions : {})) {
    if (rule && typeof rule === "object") {
      out.push(rule);
      keyRules(rule, out);
    }
  }
  return out;
}
const numeralValued = (r) => r.numeral === true &&
  ["minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "enum"]
    .some((m) => r[m] !== undefined);
const formatted = (name) => (rules) => keyRules(rules).some((r) => r.format === name);
const skippedClasses = [
  { name: "numeral-value", checker: false, ajv: true,
    reason: "a numeral string is judged by its exact decimal value against the bounds, enum " +
            "and multipleOf; JSON Schema compares only numbers by value, so the string branch " +
            "takes any numeral",
    applies: (rules, text) => keyRules(rules).some(numeralValued) && /"-?[0-9]/.test(text) },
  { name: "numeral-exponent", checker: false, ajv: true,
    reason: "a numeral string whose exponent is beyond 10000 either way is no number to the " +
            "checker; the pattern cannot bound the exponent once the digits are counted",
    applies: (rules, text) => keyRules(rules).some((r) => r.numeral === true) && /"[^"]*[eE]/.test(text) },
  { name: "float-multipleOf", checker: true, ajv: false,
    reason: "Ajv divides doubles (no multipleOfPrecision option is set): 19.99 / 0.01 is " +
            "1998.9999999999998, no integer, while the checker divides exact decimals",
    applies: (rules) => keyRules(rules).some((r) => typeof r.multipleOf === "number" &&
                                                   !Number.isInteger(r.multipleOf)) },
  ...[["email", "ajv-formats' full email pattern is not RFC 5321's Mailbox (address " +
                "literals, the 254-byte bound, dots in the local part)"],
      ["uri", "ajv-formats' full uri pattern is not RFC 3986's absolute-URI grammar in every " +
              "corner (IP literals, percent-encodings, empty components)"],
      ["hostname", "ajv-formats' hostname pattern is not RFC 1123's (a trailing dot, all-digit " +
                   "labels, the 253-byte bound)"],
      ["time", "ajv-formats' full time takes a leap second only at 23:59:60 in UTC and reads " +
               "offsets otherwise than RFC 3339's full-time"],
      ["date-time", "as time, within an RFC 3339 date-time"]]
    .flatMap(([format, reason]) => [true, false].map((checker) => ({
      name: `format-${format}`, checker, ajv: !checker, reason,
      applies: formatted(format),
    }))),
];
const skippedCounts = new Map();
function skippedClass(rules, text, verdict, ajvVerdict) {
  const found = skippedClasses.find((k) => k.checker === verdict && k.ajv === ajvVerdict &&
                                            k.applies(rules, text));
  if (found) skippedCounts.set(found.name, (skippedCounts.get(found.name) || 0) + 1);
  return found;
}

const compiled = new Map();
function compile(schema, name) {
  const key = JSON.stringify(schema);
  if (!compiled.has(key)) {
    try {
      compiled.set(key, ajv.compile(schema));
      counts.exported += 1;
    } catch (e) {
      fail(`${name}: the exported schema does not compile: ${e.message}`);
      compiled.set(key, null);
    }
  }
  return compiled.get(key);
}

// The general comparison: lint vs the rule-set schema, checker vs Ajv.
function compare(cases, label) {
  const before = { ...counts };
  const answers = askOracle(cases);
  cases.forEach((c, i) => {
    const answer = answers[i];
    const rules = strictJson(c.rules);
    if (!rules || !answer.parsed) {
      counts.skipped += 1 + c.params.length;
      return;
    }
    counts.ruleSets += 1;
    const clean = answer.errors === 0;
    const schemaValid = rulesetValid(rules.value);
    if (schemaValid && !clean && answer.errorFindings.every(beyondSchema)) {
      counts.lintOnly += 1;
    } else if (schemaValid !== clean) {
      fail(`${c.name}: the rule-set schema says ${!clean ? "valid" : "invalid"}, ` +
           `lint finds ${answer.errors} errors ` +
           `(${answer.errorFindings.map((f) => f.path + ": " + f.message).join("; ")}): ${c.rules}`);
    }
    if (!clean) {
      counts.notExported += c.params.length;
      return;
    }
    const validate = compile(answer.schema, c.name);
    if (!validate) return;
    c.params.forEach((text, j) => {
      const params = strictJson(text);
      const verdict = answer.verdicts[j];
      if (!params || verdict === "unparsed") {
        counts.skipped += 1;
        return;
      }
      if (verdict === "throws") {
        fail(`${c.name}: check() throws on a rule set without lint errors`);
        return;
      }
      const ajvVerdict = validate(params.value);
      if (ajvVerdict === verdict) {
        counts.params += 1;
      } else if (!verdict && ajvVerdict && hasCode11(rules.value) &&
                 hasRealLiteral(text)) {
        counts.wholeReals += 1;
      } else if (!verdict && ajvVerdict && hasDigitMultiple(rules.value) &&
                 /"[0-9]+"/.test(text)) {
        counts.digitMultiples += 1;
      } else if (skippedClass(rules.value, text, verdict, ajvVerdict)) {
        counts.classed += 1;
      } else {
        fail(`${c.name}: checker ${verdict}, Ajv ${ajvVerdict}: ` +
             `rules ${c.rules} params ${text}`);
      }
    });
  });
  const d = (k) => counts[k] - before[k];
  console.log(`${label}: ${cases.length} cases, ${d("ruleSets")} rule sets against lint, ` +
              `${d("params")} parameter inputs with equal verdicts, ${d("wholeReals")} in the ` +
              `code 11 place, ${d("notExported")} under rule sets with lint errors, ` +
              `${d("skipped")} not strict JSON`);
}

// --- The fuzz corpus: rule set, NUL, parameters ({} when there is no NUL).
const corpus = readdirSync(corpusDir).sort().map((name) => {
  const bytes = readFileSync(join(corpusDir, name));
  const nul = bytes.indexOf(0);
  const rules = nul < 0 ? bytes : bytes.subarray(0, nul);
  const params = nul < 0 ? Buffer.from("{}") : bytes.subarray(nul + 1);
  const r = strictJson(rules);
  const p = strictJson(params);
  return { name: "corpus " + name, rules: r ? r.text : "\u0001", params: [p ? p.text : "\u0001"] };
});
// Each corpus rule set also against every other input's parameters.
const corpusParams = [...new Set(corpus.map((c) => c.params[0]))];
for (const c of corpus) c.params = corpusParams;

// --- Generated: every code against values of every kind, the key present
// (with another necessary key given a passing value) or absent.
const values = [
  "0", "7", "-7", "2147483647", "2147483648", "-2147483648", "-2147483649",
  "4294967295", "4294967296", "9007199254740993", "18446744073709551615",
  "18446744073709551616", "3.0", "1E2", "2.5", "-2.5", "1e308", "-0", "\"\"", "\"5\"",
  "\"0042\"", "\"-42\"", "\"4.0\"", "\"1e3\"", "\" 1\"", "\"1\\n\"",
  "\"123456789012345678901234567890\"", "\"\\u0661\"", "\"1\\u00002\"",
  "\"true\"", "\"false\"", "\"True\"", "\"true \"", "\"x\"", "true", "false",
  "null", "[]", "[1, 2]", "[1, \"2\"]", "[-1]", "[4294967296]", "[2147483648]",
  "[\"a\", \"b\"]", "[\"a\", 2]", "[\"\"]", "[null]", "[[1]]", "[true]", "{}",
  "{\"a\": 1}", "[{}, {}]", "[{}, []]", "[[{}]]",
];
const codes = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15];
const generated = [];
for (const code of codes) {
  for (const necessary of [undefined, false, true]) {
    const rule = necessary === undefined ? { type: code } : { type: code, necessary };
    const rules = JSON.stringify({ field: { k: rule, other: { type: 4, necessary: true } } });
    generated.push({
      name: `code ${code}, necessary ${necessary}`,
      rules,
      params: ['{"other": "x"}', "{}", ...values.map((v) => `{"other": "x", "k": ${v}}`)],
    });
  }
}
// Names that are traps for validators built on JavaScript objects, or for
// patterns: each as a key rule, as a necessary key and as a group name.
const trapNames = ["constructor", "toString", "__proto__", "hasOwnProperty",
  "a.b", "$ref", "", "a\u0000b", "^x$", "(", "\u00e9", "1"];
for (const name of trapNames) {
  const present = (v) => `{${JSON.stringify(name)}: ${v}}`;
  const params = ["{}", "[]", "5", "null", present('"x"'), present("5"), present("null")];
  generated.push(
    { name: `key ${JSON.stringify(name)}, optional`,
      rules: JSON.stringify({ field: { [name]: { type: 4 } } }), params },
    { name: `key ${JSON.stringify(name)}, necessary`,
      rules: JSON.stringify({ field: { [name]: { type: 4, necessary: true } } }), params },
    { name: `key ${JSON.stringify(name)} in a group`,
      rules: JSON.stringify({ has_one: [[name, "other"]] }), params: [...params, '{"other": 1}'] });
}
// Group shapes, against every subset of the keys a, b, c and non-objects.
const groupShapes = [
  [["a"]], [["a", "b"]], [["a", "a"]], [["a"], ["b", "c"]], [["a", "b"], ["b", "c"]],
  [["x"]], [],
];
const subsets = ["{}", '{"a": 1}', '{"b": 1}', '{"c": 1}', '{"a": 1, "b": 1}',
  '{"b": 1, "c": 1}', '{"a": 1, "c": 1}', '{"a": 1, "b": 1, "c": 1}', "[]", "\"a\"", "1", "null"];
for (const groups of groupShapes) {
  for (const field of [{}, { a: { type: 1 } }, { a: { type: 1, necessary: true } }]) {
    generated.push({ name: `groups ${JSON.stringify(groups)}, field ${JSON.stringify(field)}`,
      rules: JSON.stringify({ field, has_one: groups }), params: subsets });
  }
}
// Rule sets of every format error and warning lint knows, for the rule-set
// schema: type codes, necessary flags, groups, odd shapes.
const typeTexts = ["1", "3.0", "1E1", "15", "14", "0", "-1", "16", "14.0", "3.5",
  "-0.0", "1e20", "18446744073709551615", "\"4\"", "true", "null", "[1]", "{}"];
const necessaryTexts = ["true", "false", "1", "0", "\"yes\"", "null", "[]"];
const shapes = [];
for (const t of typeTexts) shapes.push(`{"field": {"k": {"type": ${t}}}}`);
for (const n of necessaryTexts) shapes.push(`{"field": {"k": {"type": 4, "necessary": ${n}}}}`);
for (const s of ['{}', '[]', '5', 'null', '"x"', '{"field": null}', '{"field": []}',
  '{"field": {"k": null}}', '{"field": {"k": 4}}', '{"field": {"k": {}}}',
  '{"field": {"k": {"necessary": true}}}', '{"field": {"k": {"type": 4, "necesary": true}}}',
  '{"has_one": null}', '{"has_one": {}}', '{"has_one": [[]]}', '{"has_one": ["a"]}',
  '{"has_one": [[1]]}', '{"has_one": [[null]]}', '{"has_one": [["a", {}]]}',
  '{"$schema": "x", "version": 2}', '{"$schema": 5}', '{"field": {"__proto__": {"type": 14}}}',
  '{"field": {"__proto__": {"type": 4}}}', '{"field": {"constructor": {"type": "4"}}}']) shapes.push(s);
for (const rules of shapes) generated.push({ name: `shape ${rules}`, rules, params: ["{}"] });

// Lint's fixtures and the shipped examples, as rule sets.
const files = [
  // Files only: a folder of fixtures (the tool's catalogues) holds no rule set.
  ...readdirSync(fixturesDir, { withFileTypes: true }).filter((d) => d.isFile())
    .map((d) => join(fixturesDir, d.name)),
  ...readdirSync(examplesDir).filter((f) => f.endsWith(".rules.json")).map((f) => join(examplesDir, f)),
].sort();
for (const file of files) {
  const r = strictJson(readFileSync(file));
  generated.push({ name: file, rules: r ? r.text : "\u0001", params: [] });
}

compare(corpus, "fuzz corpus");
compare(generated, "generated cases, lint fixtures and examples");
if (constraintsCompared) {
  compare(constraintCases, "value constraints");
} else {
  console.log(`value constraints: ${constraintCases.length} cases NOT compared ` +
              "(PARAMCHECK_AJV_CONSTRAINTS=0)");
}

// --- The documented places, each on its own.
function verdicts(rules, params) {
  const [answer] = askOracle([{ rules, params }]);
  const validate = ajv.compile(answer.schema);
  return params.map((p, i) => ({ text: p, checker: answer.verdicts[i], ajv: validate(JSON.parse(p)) }));
}
function place(name, rules, params, expected) {
  for (const v of verdicts(rules, params)) {
    if (v.checker !== expected.checker || v.ajv !== expected.ajv) {
      fail(`${name}: ${v.text}: checker ${v.checker}, Ajv ${v.ajv}`);
    }
  }
  console.log(`place "${name}": ${params.length} inputs, checker ${expected.checker}, Ajv ${expected.ajv}`);
}
// Code 11 refuses a number written as a real, whole or not; JSON Schema
// counts 3.0 as the integer 3.
place("code 11 refuses whole reals", '{"field": {"k": {"type": 11}}}',
  ['{"k": 3.0}', '{"k": 1E2}', '{"k": -0.0}', '{"k": 0.0}', '{"k": [3.0]}', '{"k": [1, 2e0]}',
   '{"k": 4294967295.0}'],
  { checker: false, ajv: true });
// Codes 1, 2, 10 and 15 accept a real whose double is whole; JSON Schema's
// exact arithmetic would refuse it, Ajv's doubles agree with the checker.
for (const code of [1, 2, 10, 15]) {
  place(`code ${code} accepts reals that round to whole`, `{"field": {"k": {"type": ${code}}}}`,
    ['{"k": 1.00000000000000001}', '{"k": 7.0000000000000000001}', '{"k": 2147483646.99999999999}'],
    { checker: true, ajv: true });
}
// Code 15's multipleOf on a digit string: the checker divides the decimal
// value; a JSON Schema cannot, and the export says so beside the pattern.
place("code 15 refuses digit strings that are no multiple", '{"field": {"k": {"type": 15, "multipleOf": 3}}}',
  ['{"k": "22"}', '{"k": "0007"}', '{"k": "' + "7".repeat(40) + '"}'],
  { checker: false, ajv: true });
place("code 15 takes digit strings that are a multiple", '{"field": {"k": {"type": 15, "multipleOf": 3}}}',
  ['{"k": "21"}', '{"k": "0000"}', '{"k": "' + "3".repeat(40) + '"}'],
  { checker: true, ajv: true });
// Ajv's own traps, which the exported schemas avoid: shown by the schema a
// naive export would give.
{
  const naive = newAjv().compile({ type: "object", properties: { __proto__: { type: "string" } } });
  if (naive(JSON.parse('{"__proto__": 5}')) !== true) fail("Ajv no longer skips __proto__ under properties");
  const inherited = newAjv({ ownProperties: false }).compile({ type: "object", required: ["constructor"] });
  if (inherited({}) !== true) fail("Ajv without ownProperties no longer finds inherited names");
  let duplicate = null;
  try { newAjv().compile({ type: "object", required: ["a", "a"] }); } catch (e) { duplicate = e; }
  if (!duplicate) fail("Ajv no longer refuses a name twice in required");
  const empty = newAjv().compile({ type: "object", required: [""] });
  if (empty({}) !== true) fail('Ajv no longer takes required [""] as met by {}');
  console.log("Ajv traps: __proto__ under properties skipped, inherited names without ownProperties, " +
              'a name twice in required refused, required [""] met by {}: the exports avoid all four');
}

console.log(`rule sets held against the rule-set schema and lint: ${counts.ruleSets}`);
console.log(`of them with lint errors no JSON Schema can state: ${counts.lintOnly}`);
console.log(`exported schemas compiled in strict mode: ${counts.exported} (and the rule-set schema)`);
console.log(`parameter inputs with equal verdicts, checker and Ajv: ${counts.params}`);
console.log(`inputs in the documented code 11 place, set aside: ${counts.wholeReals}`);
console.log(`digit strings in the documented multipleOf place, set aside: ${counts.digitMultiples}`);
for (const k of skippedClasses.filter((c, i, all) => all.findIndex((d) => d.name === c.name) === i)) {
  console.log(`skipped class ${k.name}: ${skippedCounts.get(k.name) || 0} inputs set aside: ${k.reason}`);
}
console.log(`inputs under rule sets with lint errors (not exported): ${counts.notExported}`);
console.log(`inputs JSON.parse or JsonCpp does not read, skipped: ${counts.skipped}`);
if (failures > 0) {
  console.error(`${failures} disagreements`);
  process.exit(1);
}
