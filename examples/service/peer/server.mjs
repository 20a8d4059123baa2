// POST /orders/search as a fastify service would write it: the body judged
// by Ajv against the JSON Schema that `paramcheck --schema` exports from the
// route's rule set, and the same 200 reply as orders-service. The load run
// (scripts/load-service.sh) measures orders-service against it.
//
//   node server.mjs --schema FILE [--max-seconds N] PORT
//
// Listens on 127.0.0.1 only (port 0 picks a free one) and prints
// `listening on 127.0.0.1:PORT` once it accepts connections. SIGTERM or
// SIGINT stops it, exit 0; so does the end of --max-seconds (default 120),
// so that a run that loses its driver does not leave it behind.
import { readFileSync } from "node:fs";
import { STATUS_CODES } from "node:http";
import Ajv2020 from "ajv/dist/2020.js";
import ajvFormats from "ajv-formats";
import Fastify from "fastify";

const addFormats = ajvFormats.default ?? ajvFormats;
const usage = "usage: node server.mjs --schema FILE [--max-seconds N] PORT";

function die(message, status) {
  process.stderr.write(`orders-peer: ${message}\n`);
  process.exit(status);
}

let schemaPath = null;
let maxSeconds = 120;
let port = null;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  const arg = args[i];
  if (arg === "--schema" && i + 1 < args.length) {
    schemaPath = args[++i];
  } else if (arg === "--max-seconds" && i + 1 < args.length) {
    maxSeconds = Number(args[++i]);
    if (!Number.isInteger(maxSeconds) || maxSeconds < 1 || maxSeconds > 86400) {
      die("--max-seconds takes a whole number from 1 to 86400", 2);
    }
  } else if (/^[0-9]+$/.test(arg) && port === null && Number(arg) <= 65535) {
    port = Number(arg);
  } else {
    die(usage, 2);
  }
}
if (schemaPath === null || port === null) die(usage, 2);

let schema;
try {
  schema = JSON.parse(readFileSync(schemaPath, "utf8"));
} catch (error) {
  die(`${schemaPath}: not a JSON Schema: ${error.message}`, 1);
}
const properties = Object.keys(schema.properties ?? {}).sort();

// The options the exported schemas are meant to be read with, as the
// project's Ajv stage reads them: one validator, whoever calls it.
const ajv = new Ajv2020({
  strict: true, // strictTypes too: properties, required need type: object
  strictRequired: false, // groups put required beneath anyOf
  ownProperties: true, // "constructor", "toString" are not members of {}
});
// The export's annotations: keywords of no vocabulary, which strict mode
// refuses unless they are named.
ajv.addVocabulary(["x-paramcheck-refuses", "x-paramcheck-accepts", "x-paramcheck-message"]);
addFormats(ajv); // full mode, ajv-formats' default

// As orders-service: 4 MiB bodies at most, no log line per request.
const app = Fastify({ bodyLimit: 4 * 1024 * 1024, logger: false });
app.setValidatorCompiler(({ schema: routeSchema }) => ajv.compile(routeSchema));

// Every problem is made from its status alone: neither Ajv's messages nor
// fastify's own (which name the method, the path, the media type) reach the
// client, since they may carry what it sent.
function problem(reply, status) {
  const title = STATUS_CODES[status] ?? "Error";
  return reply.code(status).type("application/problem+json").send({
    type: "about:blank",
    title,
    status,
    detail: status === 400 ? "The parameters were refused." : `${title}.`,
  });
}
app.setErrorHandler((error, request, reply) => {
  const status = Number.isInteger(error.statusCode) && error.statusCode >= 400 &&
    error.statusCode < 600 ? error.statusCode : 500;
  return problem(reply, status);
});
app.setNotFoundHandler((request, reply) => problem(reply, 404));

app.post("/orders/search", { schema: { body: schema } }, (request) => {
  // The names of the rule set's keys the request carried, in name order,
  // never their values: what orders-service answers. O(keys of the schema).
  const body = request.body;
  const isObject = body !== null && typeof body === "object" && !Array.isArray(body);
  return { accepted: isObject ? properties.filter((name) => Object.hasOwn(body, name)) : [] };
});

let stopping = false;
function stop(why) {
  if (stopping) return;
  stopping = true;
  if (why) process.stderr.write(`orders-peer: ${why}\n`);
  // Idle kept-alive connections are closed; a stuck one is not waited for.
  setTimeout(() => process.exit(0), 5000).unref();
  app.close().then(() => process.exit(0), () => process.exit(1));
}
process.on("SIGTERM", () => stop());
process.on("SIGINT", () => stop());

try {
  await app.listen({ host: "127.0.0.1", port });
} catch (error) {
  die(`not started: ${error.message}`, 1);
}
setTimeout(() => stop(`stopping after --max-seconds ${maxSeconds}`), maxSeconds * 1000).unref();
process.stdout.write(`listening on 127.0.0.1:${app.server.address().port}\n`);
