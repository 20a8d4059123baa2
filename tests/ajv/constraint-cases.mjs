// The value constraints' cases: rule sets that use every member, each with
// parameters around its boundaries, for every code it applies to. Shared by
// compare.mjs, which holds the checker's verdicts against Ajv's, and
// problems.mjs, which holds every problem() they give against the OpenAPI
// problem component. Each case is { name, rules (text), params (texts) }.

const codes = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15];

export const constraintCases = [];
function constrained(name, rules, values, { wrap = true } = {}) {
  const params = wrap ? values.map((v) => `{"k": ${v}}`) : values;
  constraintCases.push({ name, rules: typeof rules === "string" ? rules : JSON.stringify(rules),
                         params: ["{}", ...params] });
}
const q = (text) => JSON.stringify(text);
const around = (b) => [b - 1, b, b + 1];
const boundSets = [
  { minimum: -2147483648, maximum: 2147483647 },
  { minimum: 0, maximum: 4294967295 },
  { minimum: 5, maximum: 10 },
  { exclusiveMinimum: 5, exclusiveMaximum: 10 },
  { minimum: -3, exclusiveMaximum: 0 },
  { exclusiveMinimum: 2147483646 },
  { maximum: 4294967294 },
  { minimum: 1, maximum: 1 },
];
function numberTexts(bounds, code) {
  const texts = new Set(["0", "-1", "2147483647", "-2147483648", "2147483648", "4294967295",
                         "4294967296", "5.5", "1.0"]);
  for (const b of Object.values(bounds)) for (const x of around(b)) texts.add(String(x));
  const list = [...texts];
  if (code === 10 || code === 11) return [...list, ...list.map((t) => `[${t}]`), `[${list.join(", ")}]`];
  if (code === 15) {
    const digits = list.filter((t) => /^[0-9]+$/.test(t));
    return [...list, ...digits.map(q), ...digits.map((t) => q("000" + t)),
            q("1" + "0".repeat(39)), q(""), q("-5")];
  }
  return list;
}
for (const code of [1, 2, 3, 10, 11, 15]) {
  for (const bounds of boundSets) {
    constrained(`code ${code} bounds ${JSON.stringify(bounds)}`, { field: { k: { type: code, ...bounds } } },
                numberTexts(bounds, code));
  }
}
constrained("code 3 real bounds", { field: { k: { type: 3, exclusiveMinimum: 0.5, maximum: 2.5 } } },
            ["0.5", "0.50000001", "2.5", "2.5000001", "1", "-1", "3"]);
constrained("code 15 bound beyond the int", { field: { k: { type: 15, minimum: 1e30 } } },
            [q("1" + "0".repeat(30)), q("1000000000000000019884624838656"),
             q("1000000000000000019884624838657"), q("0" + "9".repeat(31)), "2147483647"]);
// Code 15's bounds beyond 2^64 - 1: doubles whose neighbours a long double
// cannot hold. An exclusive bound leaves itself out of the digit strings.
const big = "100000000000000000000"; // 1e20
const around1e20 = [q(big), q("0" + big), q("99999999999999999999"), q("100000000000000000001"),
  q("99999999999999983616"), q("100000000000000016384"), "5", q("5")];
for (const bounds of [{ exclusiveMaximum: 1e20 }, { exclusiveMinimum: 1e20 }, { maximum: 1e20 },
  { minimum: 1e20 }, { exclusiveMinimum: 99999999999999983616, exclusiveMaximum: 100000000000000016384 },
  { exclusiveMinimum: 18446744073709551615 }, { exclusiveMaximum: 18446744073709551616 }]) {
  constrained(`code 15 bounds ${JSON.stringify(bounds)}`, { field: { k: { type: 15, ...bounds } } },
              [...around1e20, q("18446744073709551615"), q("18446744073709551616"), q("18446744073709551617")]);
}
// The same written as JSON numbers bigger than 2^64, which JsonCpp reads as
// doubles, as JSON.parse does.
constrained("code 15 exclusive bounds written in full",
            `{"field": {"k": {"type": 15, "exclusiveMaximum": 100000000000000000000}}}`, around1e20);
for (const bound of ["exclusiveMinimum", "exclusiveMaximum", "minimum", "maximum"]) {
  constrained(`code 15 ${bound} 2^64 - 1, a uint`,
              `{"field": {"k": {"type": 15, "${bound}": 18446744073709551615}}}`,
              [q("18446744073709551614"), q("18446744073709551615"), q("018446744073709551615"),
               q("18446744073709551616"), "5"]);
}
// Fractional bounds on integer codes: the whole numbers next to them.
for (const code of [1, 2, 10, 11, 15]) {
  for (const bounds of [{ minimum: 0.5 }, { exclusiveMinimum: 0.5, exclusiveMaximum: 3.5 },
    { maximum: 2.5 }, { exclusiveMinimum: -1.5, maximum: -0.5 }]) {
    constrained(`code ${code} fractional bounds ${JSON.stringify(bounds)}`,
                { field: { k: { type: code, ...bounds } } },
                [...["-2", "-1", "0", "1", "2", "3", "4"].flatMap((t) =>
                  code === 15 ? [t, ...(t.startsWith("-") ? [] : [q(t), q("00" + t)])]
                    : code === 10 || code === 11 ? [t, `[${t}]`] : [t])]);
  }
}
// Digit-string members of code 15's enum: those bytes only, beside numbers
// that match every spelling of their value.
constrained("code 15 enum of digit strings", { field: { k: { type: 15, enum: ["0042", "7", "123456789012345678901234567890"] } } },
            ['"0042"', '"42"', '"042"', "42", '"7"', '"07"', "7", q("123456789012345678901234567890"),
             q("0123456789012345678901234567890"), '"0"']);
constrained("code 15 enum of digit strings and numbers, bounded",
            { field: { k: { type: 15, enum: ["0042", 7, "00500"], maximum: 100 } } },
            ['"0042"', '"42"', "42", "7", '"007"', '"00500"', '"500"', "500"]);
for (const code of [1, 2, 10, 11, 15]) {
  for (const multipleOf of [1, 3, 7]) {
    const texts = ["0", "3", "6", "7", "21", "-21", "22", "4294967295", "2147483647"];
    const extra = code === 15 ? ['"21"', '"0021"', '"22"', '"0"', q("7".repeat(40))]
      : code === 10 || code === 11 ? ["[3, 6]", "[3, 7]", "[]"] : [];
    constrained(`code ${code} multipleOf ${multipleOf}`, { field: { k: { type: code, multipleOf } } },
                [...texts, ...extra]);
  }
}

// Lengths count code points: astral characters (two UTF-16 units, one code
// point) and combining marks (a code point each).
const strings = ["", "a", "ab", "abc", "abcd", "\u{1F600}", "\u{1F600}\u{1F600}",
  "\u{1F600}\u{1F600}\u{1F600}\u{1F600}", "e\u0301", "e\u0301\u0301", "\u00e9", "\u{1D49C}\u{1D49C}"];
const stringTexts = strings.map(q);
for (const code of [4, 8, 9]) {
  const values = code === 4 ? stringTexts
    : [...(code === 9 ? stringTexts : []), ...stringTexts.map((t) => `[${t}]`),
       `[${stringTexts.join(", ")}]`, "[]"];
  for (const lengths of [{ minLength: 2, maxLength: 3 }, { minLength: 0, maxLength: 0 },
    { minLength: 4 }, { maxLength: 4294967295 }]) {
    constrained(`code ${code} lengths ${JSON.stringify(lengths)}`,
                { field: { k: { type: code, ...lengths } } }, values);
  }
}
// Patterns from the syntax both engines read alike.
const patterns = ["^[a-z]+$", "^\\d{3}$", "^\\p{Lu}\\p{Ll}*$", "^(?:ab|cd)+$", "^[^\\n\\r]*$",
  "^a{2,3}$", "b", "^\\w+@\\w+$", "^\u{1F600}+$", "^[\\x41-\\x5a]$", "^\\p{L}{2}$",
  "^[ \\t\\n\\r\\f\\v]+$", "^\\D\\W$", "\\bcat\\b", "^(?:a|b)*?c$", "^[\\-+]?[0-9]+$"];
const patternValues = ["abc", "ABC", "Abc", "123", "1234", "abab", "abcd", "x\ny", "aa", "aaa",
  "aaaa", "a@b", "\u{1F600}\u{1F600}", "A", "\u00e9", "\u{1D49C}\u{1D49C}", "", " \t", "b", "x b y",
  "a cat.", "concat", "-12", "+7", "\u00e9\u00e9", "aabc", "e\u0301"].map(q);
for (const pattern of patterns) {
  constrained(`code 4 pattern ${pattern}`, { field: { k: { type: 4, pattern } } }, patternValues);
  constrained(`code 9 pattern ${pattern}`, { field: { k: { type: 9, pattern } } },
              [...patternValues.slice(0, 6), `[${patternValues.slice(0, 3).join(", ")}]`, "[]"]);
}
// Enums: numbers by value (1 equals 1.0), strings by bytes; under 15 a
// number matches the int and the digit string.
constrained("code 1 enum of 1 and 2", '{"field": {"k": {"type": 1, "enum": [1, 2]}}}',
            ["1", "1.0", "2", "3", '"1"', "-1"]);
constrained("code 1 enum of 1.0", '{"field": {"k": {"type": 1, "enum": [1.0]}}}', ["1", "1.0", "2"]);
constrained("code 3 enum", '{"field": {"k": {"type": 3, "enum": [1.5, 2, -0.25]}}}',
            ["1.5", "2", "2.0", "-0.25", "1", "0"]);
constrained("code 4 enum", { field: { k: { type: 4, enum: ["open", "paid", "\u00e9", ""] } } },
            ['"open"', '"Open"', '"open "', '"paid"', '"\u00e9"', '"e\u0301"', '""', "1"]);
constrained("code 8 enum", { field: { k: { type: 8, enum: ["a", "b"] } } },
            ['["a"]', '["a", "b", "a"]', '["c"]', '[]', '"a"']);
constrained("code 9 enum", { field: { k: { type: 9, enum: ["a", "b"] } } },
            ['"a"', '"c"', '["a", "b"]', '["a", "c"]']);
constrained("code 10 enum", '{"field": {"k": {"type": 10, "enum": [1, 2.0]}}}',
            ["1", "2", "3", "[1, 2]", "[1, 3]", "[]"]);
constrained("code 11 enum", { field: { k: { type: 11, enum: [0, 4294967295] } } },
            ["0", "4294967295", "1", "[0, 4294967295]", "[1]"]);
constrained("code 15 enum", { field: { k: { type: 15, enum: [7, 42, 12345678901, -3] } } },
            ["7", '"7"', '"007"', "42", '"0042"', '"12345678901"', "12345678901", '"8"', "-3", '"-3"',
             '"0"', "8"]);
constrained("code 15 enum and bounds", { field: { k: { type: 15, enum: [0, 5, 50], maximum: 10 } } },
            ["0", '"0"', '"000"', "5", '"05"', '"50"', "50"]);
// Item counts on the array form; a single value of an "X or list" code is
// not counted. uniqueItems by JSON equality.
const elementOf = { 6: "1", 8: '"a"', 9: '"a"', 10: "1", 11: "1", 12: "{}", 13: "{}" };
for (const code of [6, 8, 9, 10, 11, 12, 13]) {
  const e = elementOf[code];
  const arrays = ["[]", `[${e}]`, `[${e}, ${e}]`, `[${e}, ${e}, ${e}]`, e];
  for (const counts of [{ minItems: 1, maxItems: 2 }, { minItems: 2 }, { maxItems: 0 }]) {
    constrained(`code ${code} items ${JSON.stringify(counts)}`,
                { field: { k: { type: code, ...counts } } }, arrays);
  }
}
for (const code of [8, 9, 10, 11]) {
  const [a, b] = code <= 9 ? ['"a"', '"b"'] : ["1", "2"];
  constrained(`code ${code} uniqueItems`, { field: { k: { type: code, uniqueItems: true } } },
              [`[${a}, ${b}]`, `[${a}, ${a}]`, `[${a}, ${b}, ${a}]`, "[]", a,
               ...(code >= 10 ? ["[1, 1.0]"] : ['["a", "a "]'])]);
  constrained(`code ${code} uniqueItems false`, { field: { k: { type: code, uniqueItems: false } } },
              [`[${a}, ${a}]`]);
}
// Unknown keys: additionalProperties on the rule set; group names are known.
const unknownKeyParams = ["{}", '{"a": "x"}', '{"b": 1}', '{"c": 1}', '{"a": "x", "c": 1}',
  '{"__proto__": 1}', '{"constructor": 1}', '{"": 1}', "[]", "5", "null"];
for (const additionalProperties of [false, true]) {
  constrained(`additionalProperties ${additionalProperties}, a group`,
              { field: { a: { type: 4 } }, has_one: [["a", "b"]], additionalProperties },
              unknownKeyParams, { wrap: false });
  constrained(`additionalProperties ${additionalProperties}, nothing necessary`,
              { field: { a: { type: 4 }, __proto__x: { type: 1 } }, additionalProperties },
              unknownKeyParams, { wrap: false });
  constrained(`additionalProperties ${additionalProperties}, no field`, { additionalProperties },
              unknownKeyParams, { wrap: false });
}
// Nested rule sets two deep, under codes 7, 12 and 13.
const inner = { type: 7, field: { w: { type: 1, minimum: 1 } }, additionalProperties: false };
for (const code of [7, 12, 13]) {
  const rule = { type: code, field: { sku: { type: 4, necessary: true, maxLength: 3 }, dims: inner },
                 has_one: [["sku", "id"]], additionalProperties: false };
  if (code !== 7) Object.assign(rule, { minItems: 1 });
  const objects = ['{"sku": "ab"}', '{"sku": "abcd"}', "{}", '{"id": 1}', '{"sku": "a", "x": 1}',
    '{"sku": "a", "dims": {"w": 0}}', '{"sku": "a", "dims": {"w": 2}}',
    '{"sku": "a", "dims": {"w": 2, "h": 1}}', '{"sku": "a", "dims": 5}', '{"sku": 5}'];
  constrained(`code ${code} nested two deep`, { field: { items: rule } },
              [...objects, ...objects.map((o) => `[${o}]`), `[${objects[0]}, ${objects[6]}]`, "[]"]
                .map((v) => `{"items": ${v}}`), { wrap: false });
}
// Code 12 nested as deep as the checker reads (32 rule sets): one schema per
// level under $defs, referenced from the object branch and the array's.
{
  let rule = { type: 4, maxLength: 2 };
  for (let level = 1; level < 32; level += 1) {
    rule = { type: 12, field: { o: rule, n: { type: 1, minimum: level } },
             has_one: [["o", "n"]], additionalProperties: false };
  }
  const deep = (leaf, wrapAt) => {
    let value = leaf;
    for (let level = 1; level < 32; level += 1) {
      const object = { o: value, n: level };
      value = level === wrapAt ? [object] : object;
    }
    return JSON.stringify({ o: value });
  };
  constrained("code 12 nested 32 deep", { field: { o: rule } },
              [deep('"ab"', 0), deep('"abc"', 0), deep('"ab"', 5), deep('"abc"', 30), deep("7", 17),
               deep('"ab"', 31), '{"o": {"n": 1}}', '{"o": [{"n": 0}]}', '{"o": [{"x": 1, "n": 31}]}', '{"o": []}'],
              { wrap: false });
}
// --- The optional members: formats, numerals, multipleOf on reals,
// nullable, defaults, references, key counts, dependencies and exclusive
// groups; each with values on both sides of what it says.
const formatValues = {
  date: ["2024-02-29", "2023-02-29", "2024-13-01", "2024-1-01", "20240101", "2024-12-31"],
  time: ["12:30:00Z", "23:59:60Z", "12:30:00+02:00", "12:30:00", "24:00:00Z", "12:30:00.5z"],
  "date-time": ["2024-02-29T12:30:00Z", "2024-02-29t12:30:00z", "2024-02-29 12:30:00Z",
                "2024-02-30T00:00:00Z", "2024-02-29T12:30:00"],
  email: ["a@example.com", "a.b@example.com", "a..b@example.com", "@example.com", "a@b",
          "a@[192.0.2.1]", "a b@example.com", "\"a\"@example.com"],
  uuid: ["123e4567-e89b-12d3-a456-426614174000", "123E4567-E89B-12D3-A456-426614174000",
         "123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400"],
  uri: ["https://example.com/a?b#c", "urn:isbn:0451450523", "/relative", "http://[::1]/",
        "http://exa mple.com/", "http://example.com/%zz"],
  ipv4: ["192.0.2.1", "192.0.2.256", "192.0.2.01", "192.0.2", "0.0.0.0"],
  ipv6: ["::1", "2001:db8::1", "2001:db8::192.0.2.1", "2001:db8:::1", "1:2:3:4:5:6:7:8:9", "::"],
  hostname: ["example.com", "a-b.example", "-a.example", "a_b.example", "example.com.",
             "x".repeat(64) + ".example"],
};
for (const [format, texts] of Object.entries(formatValues)) {
  const strings = texts.map(q);
  constrained(`code 4 format ${format}`, { field: { k: { type: 4, format } } }, [...strings, "5"]);
  constrained(`code 8 format ${format}`, { field: { k: { type: 8, format } } },
              [`[${strings.join(", ")}]`, `[${strings[0]}]`, "[]"]);
  constrained(`code 9 format ${format}`, { field: { k: { type: 9, format } } },
              [strings[0], strings[strings.length - 1], `[${strings[0]}, ${strings[1]}]`]);
}
constrained("code 4 format after maxLength", { field: { k: { type: 4, format: "date", maxLength: 5 } } },
            ['"2024-02-29"', '"x"']);
const numerals = ["0", "-0", "19.99", "1e3", "1E+3", "-2.5e-7", "01", "+1", ".5", "5.", "1e",
  " 1", "1\n", "0x10", "", "NaN", "1e10001", "1e-10001"].map(q);
constrained("code 3 numeral", { field: { k: { type: 3, numeral: true } } },
            [...numerals, "1", "2.5", "true", "null", "[1]"]);
constrained("code 3 numeral false", { field: { k: { type: 3, numeral: false } } }, ['"1"', "1"]);
constrained("code 3 numeral bounded", { field: { k: { type: 3, numeral: true, minimum: 0, maximum: 10 } } },
            ['"5"', '"11"', '"-1"', "5", "11", '"1e1"', '"1.0e1"']);
constrained("code 3 numeral enum", { field: { k: { type: 3, numeral: true, enum: [1.5, 2] } } },
            ['"1.5"', '"1.50"', '"3"', "1.5", "3"]);
for (const multipleOf of [0.01, 0.1, 0.5, 3]) {
  constrained(`code 3 multipleOf ${multipleOf}`, { field: { k: { type: 3, multipleOf } } },
              ["0", "19.99", "0.3", "0.7", "1.5", "3", "6", "7", "-0.02", "1e-3", "1e300"]);
}
for (const code of [1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15]) {
  constrained(`code ${code} nullable`, { field: { k: { type: code, nullable: true } } },
              ["null", '"x"', "1", "[]", "{}", "[null]", "true"]);
  constrained(`code ${code} nullable, an enum`, { field: { k: { type: code, nullable: true,
                                                                  enum: code === 4 || code === 8 || code === 9 ? ["a"] : [1] } } },
              ["null", '"a"', "1", "[1]", '["a"]']);
}
constrained("nullable and necessary", { field: { k: { type: 4, nullable: true, necessary: true } } },
            ["null", '"x"'], { wrap: true });
constrained("nullable false", { field: { k: { type: 4, nullable: false } } }, ["null", '"x"']);
constrained("code 7 nullable, a group", { field: { k: { type: 7, nullable: true, has_one: [["a"]] } } },
            ["null", "{}", '{"a": 1}']);
constrained("a default is never read", { field: { k: { type: 1, default: "x" } } }, ["1", '"x"']);
const refRules = {
  definitions: {
    money: { type: 3, minimum: 0, description: "An amount." },
    code: { type: 4, maxLength: 3, necessary: true },
    alias: { ref: "money", maximum: 100 },
    node: { type: 7, field: { v: { type: 1 }, kids: { type: 13, field: { n: { ref: "node" } } } },
            additionalProperties: false },
  },
  field: {
    price: { ref: "money" }, cap: { ref: "alias" }, over: { ref: "money", minimum: 5 },
    cur: { ref: "code" }, opt: { ref: "code", necessary: false }, tree: { ref: "node" },
  },
};
constrained("references", refRules,
            ['{"cur": "EUR"}', "{}", '{"cur": "EURO"}', '{"cur": "EUR", "price": -1}',
             '{"cur": "EUR", "price": 1e9}', '{"cur": "EUR", "cap": 101}', '{"cur": "EUR", "cap": 99}',
             '{"cur": "EUR", "over": 4}', '{"cur": "EUR", "opt": "ABCD"}',
             '{"cur": "EUR", "tree": {"v": 1, "kids": [{"n": {"v": 2, "kids": []}}]}}',
             '{"cur": "EUR", "tree": {"v": 1, "kids": [{"n": {"v": "x"}}]}}',
             '{"cur": "EUR", "tree": {"v": 1, "kids": [{"n": {"w": 1}}]}}'], { wrap: false });
const countParams = ["{}", '{"a": 1}', '{"a": 1, "b": 2}', '{"a": 1, "b": 2, "c": 3}', '{"x": 1}',
  "[]", "5", "null"];
for (const counts of [{ minProperties: 1 }, { maxProperties: 1 }, { minProperties: 2, maxProperties: 2 },
  { minProperties: 0 }]) {
  constrained(`key counts ${JSON.stringify(counts)}`,
              { field: { a: { type: 1 }, b: { type: 1 } }, ...counts }, countParams, { wrap: false });
  constrained(`nested key counts ${JSON.stringify(counts)}`,
              { field: { k: { type: 7, field: { a: { type: 1 } }, ...counts } } },
              countParams.map((p) => `{"k": ${p}}`), { wrap: false });
}
const groupParams = ["{}", '{"a": 1}', '{"b": 1}', '{"a": 1, "b": 1}', '{"a": 1, "c": 1}',
  '{"a": 1, "b": 1, "c": 1}', '{"c": 1}', "[]", "5"];
for (const members of [
  { dependentRequired: { a: ["b"] } }, { dependentRequired: { a: ["b", "c"], c: ["a"] } },
  { at_most_one: [["a", "b"]] }, { at_most_one: [["a", "b", "c"]] }, { at_most_one: [["a", "b"], ["b", "c"]] },
  { at_most_one: [["a", "b"]], has_one: [["a", "b"]] },
  { at_most_one: [["a", "b"]], dependentRequired: { c: ["a"] }, maxProperties: 2 },
]) {
  const field = { a: { type: 1 }, b: { type: 1 }, c: { type: 1 } };
  constrained(`groups ${JSON.stringify(members)}`, { field, ...members }, groupParams, { wrap: false });
  constrained(`nested groups ${JSON.stringify(members)}`, { field: { k: { type: 12, field, ...members } } },
              groupParams.flatMap((p) => [`{"k": ${p}}`, `{"k": [${p}]}`]), { wrap: false });
}

// Descriptions are never judged; an unknown member is ignored.
for (const code of codes) {
  constrained(`code ${code} with a description and an unknown member`,
              { field: { k: { type: code, description: "d\u00e9j\u00e0 vu", unit: "cm" } } },
              ['"x"', "1", "[]", "{}", '["a"]', "[1]"]);
}

// A rule's own message is a client's words, never judged; the export
// carries it as an annotation, which strict mode must accept.
for (const code of codes) {
  constrained(`code ${code} with a message of its own`,
              { field: { k: { type: code, message: "must be {minimum} or more, not {found} ({colour})" } } },
              ['"x"', "1", "[]", "{}", '["a"]', "[1]"]);
}
constrained("a message on a definition and on a key rule that refers to it",
            { definitions: { n: { type: 1, minimum: 0, message: "must not be negative" } },
              field: { a: { ref: "n" }, b: { ref: "n", message: "{key}: at least {minimum}" } } },
            ["{}", '{"a": -1}', '{"b": -1, "a": 1}', '{"b": "x"}'], { wrap: false });

