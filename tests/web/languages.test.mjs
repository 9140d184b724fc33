// Plural texts in the program's own page: the page's translation function
// picks each language's plural form by the browser's plural rules and writes
// the count in that language's number format.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTavo } from "./driver.mjs";

// Number separators as the browser writes them: French groups with a narrow
// no-break space, Czech and Russian with a no-break space.
const NNBSP = "\u202f";
const NBSP = "\u00a0";

// [language, key, params, text]. The counts reach every form a language
// has: 0 and 1 (French puts both in its singular), 2 to 4, 5, 21 (singular
// again in Russian), a fraction where the language has a form for it, and
// a million for the French "de" form. A missing count counts as 0, and its
// placeholder stays as written.
const CASES = [
  ["en", "list.count", { count: 0 }, "0 clips"],
  ["en", "list.count", { count: 1 }, "1 clip"],
  ["en", "list.count", { count: 2 }, "2 clips"],
  ["en", "list.count", { count: 21 }, "21 clips"],
  ["en", "list.count", { count: 1.5 }, "1.5 clips"],
  ["en", "list.count", { count: 12345 }, "12,345 clips"],
  ["en", "files.label", { count: 1 }, "File"],
  ["en", "files.label", { count: 3 }, "3 files"],
  ["en", "list.count", {}, "{count} clips"],

  ["cs", "list.count", { count: 0 }, "0 záznamů"],
  ["cs", "list.count", { count: 1 }, "1 záznam"],
  ["cs", "list.count", { count: 2 }, "2 záznamy"],
  ["cs", "list.count", { count: 4 }, "4 záznamy"],
  ["cs", "list.count", { count: 5 }, "5 záznamů"],
  ["cs", "list.count", { count: 21 }, "21 záznamů"],
  ["cs", "list.count", { count: 1.5 }, "1,5 záznamu"],
  ["cs", "list.count", { count: 12345 }, `12${NBSP}345 záznamů`],
  ["cs", "time.minutesAgo", { count: 1 }, "před 1 minutou"],
  ["cs", "time.minutesAgo", { count: 3 }, "před 3 minutami"],
  ["cs", "retention.days", { count: 2 }, "2 dny"],
  ["cs", "retention.days", { count: 7 }, "7 dní"],
  ["cs", "files.label", { count: 1 }, "Soubor"],

  ["fr", "list.count", { count: 0 }, "0 élément"],
  ["fr", "list.count", { count: 1 }, "1 élément"],
  ["fr", "list.count", { count: 1.5 }, "1,5 élément"],
  ["fr", "list.count", { count: 2 }, "2 éléments"],
  ["fr", "list.count", { count: 5 }, "5 éléments"],
  ["fr", "list.count", { count: 21 }, "21 éléments"],
  ["fr", "list.count", { count: 1000000 }, `1${NNBSP}000${NNBSP}000 d’éléments`],
  ["fr", "time.minutesAgo", { count: 1 }, "il y a 1 minute"],
  ["fr", "time.minutesAgo", { count: 10 }, "il y a 10 minutes"],
  ["fr", "files.label", { count: 0 }, "Fichier"],

  ["ru", "list.count", { count: 0 }, "0 фрагментов"],
  ["ru", "list.count", { count: 1 }, "1 фрагмент"],
  ["ru", "list.count", { count: 2 }, "2 фрагмента"],
  ["ru", "list.count", { count: 5 }, "5 фрагментов"],
  ["ru", "list.count", { count: 11 }, "11 фрагментов"],
  ["ru", "list.count", { count: 21 }, "21 фрагмент"],
  ["ru", "list.count", { count: 22 }, "22 фрагмента"],
  ["ru", "list.count", { count: 1.5 }, "1,5 фрагмента"],
  ["ru", "list.count", { count: 12345 }, `12${NBSP}345 фрагментов`],
  ["ru", "time.minutesAgo", { count: 21 }, "21 минуту назад"],
  ["ru", "time.minutesAgo", { count: 3 }, "3 минуты назад"],
  ["ru", "retention.days", { count: 25 }, "25 дней"],
  ["ru", "list.count", {}, "{count} фрагментов"],

  ["ja", "list.count", { count: 0 }, "0個のクリップ"],
  ["ja", "list.count", { count: 1 }, "1個のクリップ"],
  ["ja", "list.count", { count: 2 }, "2個のクリップ"],
  ["ja", "list.count", { count: 21 }, "21個のクリップ"],
  ["ja", "list.count", { count: 12345 }, "12,345個のクリップ"],
  ["ja", "time.minutesAgo", { count: 5 }, "5分前"],
  ["ja", "files.label", { count: 1 }, "1個のファイル"],
];

describe("plural texts in the page", () => {
  let tavo;
  let page;

  before(async () => {
    tavo = await startTavo();
    page = (await tavo.waitForWindow("popup", 60000)).page;
    await page.waitForSelector("main.panel");
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("each language picks its own plural form and number format", async () => {
    const rendered = await page.evaluate(
      async ([keysUrl, cases]) => {
        const keys = await import(keysUrl);
        const before = keys.currentLocale();
        try {
          return cases.map(([code, key, params]) => {
            keys.setLocale(code);
            return keys.translate(key, params);
          });
        } finally {
          keys.setLocale(before);
        }
      },
      [tavo.assets.keys, CASES],
    );
    assert.deepEqual(
      rendered.map((text, i) => [...CASES[i].slice(0, 3), text]),
      CASES,
    );
  });
});
