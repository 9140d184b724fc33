// Languages and translation: the choice of a message table from the user's
// preferred languages, and the translation function with its plural and
// placeholder rules. One plural-rules and one number-format object exist per
// chosen language; every call reuses them.

import { tables } from "tavo:locales";
import type { MessageEntry, MessageKey, MessageParams, MessageTable, PluralEntry } from "./messages";

const english: MessageTable = tables["en"] ?? {};

// The available codes in plain character order.
const codes: readonly string[] = Object.keys(tables).sort();

export function localeCodes(): string[] {
  return [...codes];
}

// The first preferred tag that finds an available code decides: the code
// equal to the tag, else the code equal to its base language, else the first
// code that begins with the base language and "-". Case does not matter.
export function negotiateLocale(preferred: readonly string[], available: readonly string[]): string {
  const lower = available.map((c) => c.toLowerCase());
  for (const tag of preferred) {
    const t = String(tag).toLowerCase();
    const base = t.split("-")[0] ?? "";
    let at = lower.indexOf(t);
    if (at < 0) at = lower.indexOf(base);
    if (at < 0 && base !== "") at = lower.findIndex((c) => c.startsWith(base + "-"));
    if (at >= 0) return available[at] as string;
  }
  return "en";
}

export type Translate = (key: MessageKey, params?: MessageParams) => string;

// `Object.hasOwn`, which the oldest supported WebKit (Safari 15.0) lacks.
export const hasOwn = (object: object, key: PropertyKey): boolean => Object.prototype.hasOwnProperty.call(object, key);

function entryOf(table: MessageTable | undefined, key: string): MessageEntry | undefined {
  if (!table || !hasOwn(table, key)) return undefined;
  const entry = table[key];
  if (typeof entry === "string") return entry;
  if (entry !== null && typeof entry === "object" && !Array.isArray(entry)) return entry;
  return undefined;
}

const PLACEHOLDER = /\{([\p{L}\p{N}_]+)\}/gu;

// A translation function for `code` over `table` (missing: English only),
// falling back to `fallback` and then to the key itself.
export function createTranslator(
  code: string,
  table: MessageTable | undefined,
  fallback: MessageTable = english,
): (key: string, params?: MessageParams) => string {
  const rules = new Intl.PluralRules(code);
  const numbers = new Intl.NumberFormat(code);
  return (key, params = {}) => {
    const entry = entryOf(table, key) ?? entryOf(fallback, key) ?? key;
    let text: string;
    if (typeof entry === "string") {
      text = entry;
    } else {
      const count = typeof params["count"] === "number" ? params["count"] : 0;
      const plural: PluralEntry = entry;
      text = plural[rules.select(count)] ?? plural.other ?? key;
    }
    return text.replace(PLACEHOLDER, (whole, name: string) => {
      if (!hasOwn(params, name)) return whole;
      const value = params[name];
      if (value === undefined) return whole;
      return typeof value === "number" ? numbers.format(value) : String(value);
    });
  };
}

let current = "en";
let translator = createTranslator("en", english);

// Makes `code` the page's language; its table, or English when there is none.
export function setLocale(code: string): void {
  translator = createTranslator(code, tables[code]);
  current = code;
}

export function currentLocale(): string {
  return current;
}

export function isTranslated(): boolean {
  return current !== "en";
}

export const translate: Translate = (key, params) => translator(key, params);

// Upper-cases the first character by the rules of `code`.
export function capitalize(text: string, code: string = current): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  let upper: string;
  try {
    upper = head.toLocaleUpperCase(code);
  } catch {
    upper = head.toUpperCase();
  }
  return upper + text.slice(head.length);
}

// The language's own name for itself, first letter upper-cased; the code
// when the platform has no name for it.
export function languageName(code: string): string {
  let name: string | undefined;
  try {
    name = new Intl.DisplayNames([code], { type: "language", fallback: "none" }).of(code);
  } catch {
    name = undefined;
  }
  return name ? capitalize(name, code) : code;
}
