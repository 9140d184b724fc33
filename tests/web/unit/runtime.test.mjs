// The page runtime without a browser: language choice, translation with its
// plural and placeholder rules, and language names.

import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { keys } from "./modules.mjs";

const { createTranslator, negotiateLocale, setLocale, translate, languageName, currentLocale, isTranslated } = keys;

const ALL = ["cs", "da", "de", "el", "en", "es", "fi", "fr", "hu", "id", "it", "ja", "ko", "nb", "nl", "pl",
  "pt-BR", "pt-PT", "ro", "ru", "sk", "sv", "th", "tr", "uk", "vi", "zh-Hans", "zh-Hant"];

afterEach(() => setLocale("en"));

describe("negotiateLocale", () => {
  const cases = [
    [["de-CH"], "de"],
    [["pt"], "pt-BR"],
    [["zh-TW"], "zh-Hans"],
    [["zh-Hant-TW"], "zh-Hans"],
    [["no", "fr-CA"], "fr"],
    [["xx"], "en"],
    [["pt-PT", "de"], "pt-PT"],
    [["PT-pt"], "pt-PT"],
    [["ZH-HANT"], "zh-Hant"],
    [[], "en"],
    [[""], "en"],
  ];
  for (const [tags, code] of cases) {
    test(`${JSON.stringify(tags)} chooses ${code}`, () => assert.equal(negotiateLocale(tags, ALL), code));
  }
  test("answers the available code as it is written", () => assert.equal(negotiateLocale(["EN-us"], ["En"]), "En"));
});

describe("translate", () => {
  test("English texts, plurals and numbers", () => {
    assert.equal(translate("list.count", { count: 1 }), "1 clip");
    assert.equal(translate("list.count", { count: 2 }), "2 clips");
    assert.equal(translate("list.count", { count: 0 }), "0 clips");
    assert.equal(translate("list.count"), "{count} clips");
    assert.equal(translate("list.count", { count: 12345 }), "12,345 clips");
    assert.equal(translate("list.selected", { count: 1 }), "1 selected");
    assert.equal(translate("files.label", { count: 1 }), "File");
    assert.equal(translate("files.label", { count: 3 }), "3 files");
    assert.equal(translate("size.characters", { count: 10000 }), "10,000 characters");
  });

  test("a key absent everywhere answers the key; prototype names are no keys", () => {
    assert.equal(translate("no.such"), "no.such");
    assert.equal(translate("constructor"), "constructor");
    assert.equal(translate("__proto__"), "__proto__");
  });

  test("placeholders: texts inserted unchanged, missing ones kept as written", () => {
    assert.equal(
      translate("general.hotkeyTaken", { error: "taken by {app} <b>" }),
      "This shortcut is already in use or invalid (taken by {app} <b>).",
    );
    assert.equal(translate("collections.deleteConfirm"), "Delete “{name}”? Its clips stay in the history.");
    assert.equal(translate("collections.deleteConfirm", { name: undefined }), "Delete “{name}”? Its clips stay in the history.");
    assert.equal(translate("privacy.sourcesMore", { names: "Safari, Mail", count: 3 }), "Safari, Mail and 3 more");
    assert.equal(translate("updates.downloading", { percent: 42.5 }), "Downloading … 42.5 %");
  });

  test("the current table first, then English, then the key", () => {
    const t = createTranslator("de", { "list.empty": "Noch nichts kopiert.", "list.count": { one: "{count} Clip" } });
    assert.equal(t("list.empty"), "Noch nichts kopiert.");
    assert.equal(t("access.button"), "Request permission");
    // A plural entry without the category falls back to its other text, then to the key.
    assert.equal(t("list.count", { count: 1 }), "1 Clip");
    assert.equal(t("list.count", { count: 12345 }), "list.count");
    assert.equal(t("no.such"), "no.such");
  });

  test("numbers in the language's format", () => {
    const t = createTranslator("de", {});
    assert.equal(t("list.count", { count: 12345 }), "12.345 clips");
    assert.equal(createTranslator("fr", {})("list.count", { count: 2.5 }), "2,5 clips");
  });

  test("a language with other alone uses it for every count", () => {
    const t = createTranslator("ja", { "list.count": { other: "{count} 件" } });
    for (const n of [0, 1, 2, 5]) assert.equal(t("list.count", { count: n }), `${n} 件`);
  });

  test("Czech picks among one, few, many and other", () => {
    const t = createTranslator("cs", {
      "list.count": { one: "{count} klip", few: "{count} klipy", many: "{count} klipu", other: "{count} klipů" },
    });
    assert.equal(t("list.count", { count: 1 }), "1 klip");
    assert.equal(t("list.count", { count: 3 }), "3 klipy");
    assert.equal(t("list.count", { count: 1.5 }), "1,5 klipu");
    assert.equal(t("list.count", { count: 5 }), "5 klipů");
    // A count that is no number counts as 0.
    assert.equal(t("list.count", { count: "3" }), "3 klipů");
  });

  test("a language without its entries speaks English with its own plural rules", () => {
    const t = createTranslator("cs", {});
    assert.equal(t("list.count", { count: 3 }), "3 clips");
    assert.equal(t("list.count", { count: 1 }), "1 clip");
    setLocale("cs");
    assert.equal(currentLocale(), "cs");
    assert.equal(isTranslated(), true);
    setLocale("en");
    assert.equal(isTranslated(), false);
  });

  test("broken entries of a table count as missing", () => {
    const t = createTranslator("de", { "list.empty": 5, "list.count": ["x"], "access.button": null });
    assert.equal(t("list.empty"), "Nothing copied yet.");
    assert.equal(t("access.button"), "Request permission");
  });
});

describe("languageName", () => {
  test("each language names itself, first letter upper-cased", () => {
    assert.equal(languageName("de"), "Deutsch");
    assert.equal(languageName("fr"), "Français");
    assert.equal(languageName("pt-BR"), "Português (Brasil)");
    assert.equal(languageName("nb"), "Norsk bokmål");
  });
  test("an unknown code answers the code", () => {
    assert.equal(languageName("xx"), "xx");
    assert.equal(languageName("not a code"), "not a code");
  });
});
