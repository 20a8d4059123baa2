// The reference page's steps and checks, for scripts/test-docs.sh:
//   node page.mjs inline PAGE.html BUNDLE.js   put the Redoc script in the page
//   node page.mjs dom DOCUMENT.json DOM.html   every summary and parameter drawn
//   node page.mjs png PAGE.png                 the screenshot shows a page
// Each prints one line saying what it found, and exits 1 when it fails.
import { readFileSync, writeFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

function fail(message) {
  console.error(`page.mjs: ${message}`);
  process.exit(1);
}

// The page loads Redoc from a CDN; a page that must work offline carries it.
function inline(pagePath, bundlePath) {
  const page = readFileSync(pagePath, "utf8");
  const cdn = /<script src="https:\/\/cdn\.redoc(ly)?\.[a-z]+\/[^"]*redoc\.standalone\.js"><\/script>/;
  if (!cdn.test(page)) fail(`${pagePath}: no Redoc script tag to replace`);
  const bundle = readFileSync(bundlePath, "utf8");
  if (/<\/script/i.test(bundle)) fail(`${bundlePath}: cannot be inlined`);
  const out = page.replace(cdn, () => `<script>${bundle}</script>`);
  if (/<(script|link)\b[^>]*\b(src|href)="https?:/i.test(out)) {
    fail(`${pagePath}: still loads something from the network`);
  }
  writeFileSync(pagePath, out);
  console.log(`inlined ${bundle.length} bytes of Redoc; no remote script or style left`);
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const escapeHtml = (text) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// What Chromium drew: the document's operation summaries as headings and its
// parameter names as property names, outside any script (the page also
// embeds the document as JSON, which proves nothing).
function dom(documentPath, domPath) {
  const document = JSON.parse(readFileSync(documentPath, "utf8"));
  const drawn = readFileSync(domPath, "utf8").replace(/<script\b[^>]*>[\s\S]*?<\/script>/gi, "");
  const summaries = [];
  const names = new Set();
  for (const item of Object.values(document.paths ?? {})) {
    for (const operation of Object.values(item)) {
      if (operation.summary) summaries.push(operation.summary);
      for (const parameter of operation.parameters ?? []) names.add(parameter.name);
      const body = operation.requestBody?.content?.["application/json"]?.schema;
      for (const name of Object.keys(body?.properties ?? {})) names.add(name);
    }
  }
  if (summaries.length === 0 || names.size === 0) fail(`${documentPath}: nothing to look for`);
  const missing = [];
  for (const summary of summaries) {
    const heading = new RegExp(`<h2\\b[^>]*>(<a\\b[^>]*></a>)?\\s*${escapeRegExp(escapeHtml(summary))}\\s*<`);
    if (!heading.test(drawn)) missing.push(`operation heading "${summary}"`);
  }
  for (const name of names) {
    const property = new RegExp(`class="property-name"[^>]*>\\s*${escapeRegExp(escapeHtml(name))}\\s*<`);
    if (!property.test(drawn)) missing.push(`parameter "${name}"`);
  }
  if (missing.length) fail(`${domPath}: not drawn: ${missing.join(", ")}`);
  console.log(`drawn: ${summaries.length} operation headings (${summaries.join(", ")}) and ${names.size} parameter names`);
}

// A PNG's pixels, 8-bit RGB or RGBA, not interlaced: what Chromium writes.
function pixels(path) {
  const png = readFileSync(path);
  if (png.toString("latin1", 1, 4) !== "PNG") fail(`${path}: not a PNG`);
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour] ?? 0;
      if (depth !== 8 || !channels || interlace) fail(`${path}: a PNG form this check does not read`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      if (predictor === undefined) fail(`${path}: unknown PNG filter ${filter}`);
      out[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, out };
}

// Blank, or one colour with a few specks, is what a page that did not render
// looks like.
function png(path) {
  const { width, height, channels, out } = pixels(path);
  const counts = new Map();
  for (let i = 0; i < out.length; i += channels) {
    const colour = (out[i] << 16) | (out[i + 1] << 8) | out[i + 2];
    counts.set(colour, (counts.get(colour) ?? 0) + 1);
  }
  const total = width * height;
  const background = Math.max(...counts.values());
  const drawn = (total - background) / total;
  if (counts.size < 64 || drawn < 0.05) {
    fail(`${path}: looks blank: ${counts.size} colours, ${(100 * drawn).toFixed(1)}% of it off the background`);
  }
  console.log(`${path}: ${width}x${height}, ${counts.size} colours, ${(100 * drawn).toFixed(1)}% off the background`);
}

const [command, ...args] = process.argv.slice(2);
const commands = { inline, dom, png };
if (!commands[command] || args.length !== 2 - (command === "png")) {
  fail("usage: page.mjs inline PAGE BUNDLE | dom DOCUMENT DOM | png PNG");
}
commands[command](...args);
