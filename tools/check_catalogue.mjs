#!/usr/bin/env node
// Checks the message tables of web/locales and the page sources that use
// them. Every table present must hold English's keys in English's order,
// the plural keys with exactly the plural categories of its language, the
// same placeholders as English and no markup; every key a page names must
// exist; and no page source may write HTML into the document.
//
// Usage: node tools/check_catalogue.mjs   (exit status 1 with a list of
// problems, 0 when everything holds)

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ONE_OTHER = ["one", "other"];

// The languages and the cardinal plural categories their plural entries hold.
export const PLURAL_CATEGORIES = Object.freeze({
  cs: ["one", "few", "many", "other"],
  da: ONE_OTHER,
  de: ONE_OTHER,
  el: ONE_OTHER,
  en: ONE_OTHER,
  es: ONE_OTHER,
  fi: ONE_OTHER,
  fr: ["one", "many", "other"],
  hu: ONE_OTHER,
  id: ["other"],
  it: ONE_OTHER,
  ja: ["other"],
  ko: ["other"],
  nb: ONE_OTHER,
  nl: ONE_OTHER,
  pl: ["one", "few", "many", "other"],
  "pt-BR": ONE_OTHER,
  "pt-PT": ONE_OTHER,
  ro: ["one", "few", "other"],
  ru: ["one", "few", "many", "other"],
  sk: ["one", "few", "many", "other"],
  sv: ONE_OTHER,
  th: ["other"],
  tr: ONE_OTHER,
  uk: ["one", "few", "many", "other"],
  vi: ["other"],
  "zh-Hans": ["other"],
  "zh-Hant": ["other"],
});

export const LANGUAGES = Object.freeze(Object.keys(PLURAL_CATEGORIES));

// The keys that are plural entries in every table, and no others.
export const PLURAL_KEYS = Object.freeze([
  "list.count",
  "list.selected",
  "time.secondsAgo",
  "time.minutesAgo",
  "time.hoursAgo",
  "size.characters",
  "size.lines",
  "files.label",
  "files.count",
  "history.cleared",
  "retention.days",
  "maxSize.chars",
]);

// The placeholders the texts may use.
export const PLACEHOLDER_NAMES = Object.freeze([
  "app",
  "code",
  "count",
  "date",
  "duration",
  "email",
  "error",
  "first",
  "key",
  "kind",
  "language",
  "last",
  "name",
  "names",
  "percent",
  "query",
  "seconds",
  "time",
  "version",
]);

// The number of keys of the English table.
export const KEY_COUNT = 387;

// A JSON object's members in their written order, repeated keys included
// (JSON.parse keeps only the last of them). Strict JSON; throws on bad text.
export function parseMembers(text) {
  let at = 0;
  const fail = (what) => {
    throw new Error(`${what} at offset ${at}`);
  };
  const space = () => {
    while (at < text.length && " \t\r\n".includes(text[at])) at++;
  };
  const string = () => {
    const start = at;
    if (text[at] !== '"') fail("string expected");
    at++;
    while (at < text.length && text[at] !== '"') at += text[at] === "\\" ? 2 : 1;
    if (at >= text.length) fail("unterminated string");
    at++;
    return JSON.parse(text.slice(start, at));
  };
  const value = () => {
    space();
    if (text[at] === "{") return object();
    if (text[at] === '"') return string();
    const m = /^(-?\d+(\.\d+)?([eE][+-]?\d+)?|true|false|null)/.exec(text.slice(at, at + 40));
    if (!m) fail("value expected");
    at += m[0].length;
    return JSON.parse(m[0]);
  };
  const object = () => {
    const members = [];
    at++;
    space();
    if (text[at] === "}") {
      at++;
      return { members };
    }
    for (;;) {
      space();
      const key = string();
      space();
      if (text[at] !== ":") fail("colon expected");
      at++;
      members.push([key, value()]);
      space();
      if (text[at] === ",") {
        at++;
        continue;
      }
      if (text[at] === "}") {
        at++;
        return { members };
      }
      fail("comma or closing brace expected");
    }
  };
  space();
  if (text[at] !== "{") fail("a table is an object");
  const top = object();
  space();
  if (at !== text.length) fail("text after the table");
  return top.members;
}

const PLACEHOLDER = /\{([^{}]*)\}/g;

function placeholders(text) {
  return new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]));
}

const sameSet = (a, b) => a.size === b.size && [...a].every((x) => b.has(x));
const show = (set) => `{${[...set].sort().join(", ")}}`;

// Markup in a text: a tag, a comment or a character reference.
const MARKUP = /<\s*[/!?A-Za-z]|&(#\d+|#x[0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);/;

function isPlural(value) {
  return value !== null && typeof value === "object" && Array.isArray(value.members);
}

// Problems of one table (members as parseMembers answers them) against
// English's members.
export function checkTable(code, members, englishMembers) {
  const problems = [];
  const say = (text) => problems.push(`${code}: ${text}`);
  if (!Object.hasOwn(PLURAL_CATEGORIES, code)) {
    say("not one of the languages of the program");
    return problems;
  }
  const seen = new Set();
  for (const [key] of members) {
    if (seen.has(key)) say(`key ${key} appears twice`);
    seen.add(key);
  }
  const english = new Map(englishMembers);
  const keys = members.map(([k]) => k);
  const englishKeys = englishMembers.map(([k]) => k);
  for (const k of englishKeys) if (!seen.has(k)) say(`key ${k} is missing`);
  for (const k of seen) if (!english.has(k)) say(`key ${k} is not an English key`);
  const common = keys.filter((k) => english.has(k));
  const englishCommon = englishKeys.filter((k) => seen.has(k));
  const firstOff = common.findIndex((k, i) => k !== englishCommon[i]);
  if (firstOff >= 0) say(`keys out of English's order from ${common[firstOff]} on`);

  const categories = PLURAL_CATEGORIES[code];
  for (const [key, value] of members) {
    if (!english.has(key)) continue;
    const plural = PLURAL_KEYS.includes(key);
    const texts = [];
    if (plural) {
      if (!isPlural(value)) {
        say(`${key} must be a plural entry`);
        continue;
      }
      const names = value.members.map(([c]) => c);
      if (names.length !== categories.length || !categories.every((c) => names.includes(c))) {
        say(`${key} has the categories ${names.join(", ")} instead of ${categories.join(", ")}`);
      }
      for (const [category, text] of value.members) {
        if (typeof text !== "string") say(`${key}.${category} is not a text`);
        else texts.push([`${key}.${category}`, text]);
      }
    } else if (typeof value !== "string") {
      say(`${key} must be a text`);
      continue;
    } else {
      texts.push([key, value]);
    }
    for (const [where, text] of texts) {
      if (MARKUP.test(text)) say(`${where} contains markup`);
      for (const name of placeholders(text)) {
        if (!PLACEHOLDER_NAMES.includes(name)) say(`${where} has the unknown placeholder {${name}}`);
      }
    }
    // The same placeholders as English: a text exactly; a plural entry
    // across its categories, each category using only English's.
    const englishValue = english.get(key);
    const englishTexts = isPlural(englishValue) ? englishValue.members.map(([, t]) => t) : [englishValue];
    const wanted = new Set(englishTexts.filter((t) => typeof t === "string").flatMap((t) => [...placeholders(t)]));
    const found = new Set(texts.flatMap(([, t]) => [...placeholders(t)]));
    if (!sameSet(found, wanted)) say(`${key} has the placeholders ${show(found)} instead of ${show(wanted)}`);
  }
  for (const [key, value] of members) {
    if (isPlural(value) && !PLURAL_KEYS.includes(key)) say(`${key} must be a text, not a plural entry`);
  }
  return problems;
}

// Message keys named in page sources: first arguments of translate, and
// `key:` and `reason:` properties. A template argument names the keys that
// begin with its fixed part.
export function keysUsed(source) {
  const exact = [];
  const prefixes = [];
  for (const m of source.matchAll(/\btranslate\(\s*(["'`])((?:(?!\1)[^\\])*)\1/g)) {
    const [, quote, text] = m;
    const dollar = quote === "`" ? text.indexOf("${") : -1;
    if (dollar >= 0) prefixes.push(text.slice(0, dollar));
    else exact.push(text);
  }
  for (const m of source.matchAll(/\b(?:key|reason):\s*"([a-z][A-Za-z]*\.[A-Za-z0-9_.]+)"/g)) exact.push(m[1]);
  return { exact, prefixes };
}

// Ways of putting text into the document as HTML.
const HTML_WRITERS = /\b(innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML|createContextualFragment)\b|document\.write/;

export function checkSources(files, englishKeys) {
  const problems = [];
  const keys = new Set(englishKeys);
  for (const [name, source] of files) {
    const { exact, prefixes } = keysUsed(source);
    for (const k of exact) if (!keys.has(k)) problems.push(`${name}: uses the unknown key ${k}`);
    for (const p of prefixes) {
      if (!englishKeys.some((k) => k.startsWith(p))) problems.push(`${name}: no key begins with ${p}`);
    }
    const writer = HTML_WRITERS.exec(source);
    if (writer) problems.push(`${name}: writes HTML into the document (${writer[0]})`);
  }
  return problems;
}

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(ts|tsx|js|mjs|html)$/.test(entry)) out.push(path);
  }
  return out.sort();
}

// Every check over the tables and sources under `web`.
export function checkCatalogue(web) {
  const localesDir = join(web, "locales");
  const problems = [];
  const tables = new Map();
  for (const file of readdirSync(localesDir).sort()) {
    if (!file.endsWith(".json")) continue;
    try {
      tables.set(file.slice(0, -5), parseMembers(readFileSync(join(localesDir, file), "utf8")));
    } catch (e) {
      problems.push(`${file}: ${e.message}`);
    }
  }
  const english = tables.get("en");
  if (!english) return [...problems, "en: the English table is missing"];
  if (english.length !== KEY_COUNT) problems.push(`en: ${english.length} keys instead of ${KEY_COUNT}`);
  for (const [code, members] of tables) problems.push(...checkTable(code, members, english));
  const files = sourceFiles(join(web, "src")).map((f) => [relative(web, f), readFileSync(f, "utf8")]);
  problems.push(...checkSources(files, english.map(([k]) => k)));
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const web = resolve(dirname(fileURLToPath(import.meta.url)), "..", "web");
  const problems = checkCatalogue(web);
  for (const p of problems) console.error(p);
  if (problems.length > 0) {
    console.error(`check_catalogue: ${problems.length} problem(s)`);
    process.exit(1);
  }
  console.log("check_catalogue: every table holds");
}
