// The catalogue checker: it passes the tables as they are and finds each
// kind of fault in a table or a page source.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import {
  checkCatalogue,
  checkSources,
  checkTable,
  KEY_COUNT,
  LANGUAGES,
  parseMembers,
  PLURAL_CATEGORIES,
  PLURAL_KEYS,
} from "../../../tools/check_catalogue.mjs";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "web");
const english = parseMembers(readFileSync(join(web, "locales", "en.json"), "utf8"));

// A table of `code` made from English: plural entries get the language's
// categories; `change` edits the members.
function tableFor(code, change = (m) => m) {
  const members = english.map(([key, value]) => {
    if (!PLURAL_KEYS.includes(key)) return [key, `${code} ${value}`];
    const other = value.members.find(([c]) => c === "other")[1];
    return [key, { members: PLURAL_CATEGORIES[code].map((c) => [c, other]) }];
  });
  return change(members);
}

const replace = (key, value) => (members) => members.map(([k, v]) => [k, k === key ? value : v]);

describe("catalogue checker", () => {
  test("the tables and sources of the program hold", () => {
    assert.deepEqual(checkCatalogue(web), []);
    assert.equal(english.length, KEY_COUNT);
    assert.equal(LANGUAGES.length, 28);
  });

  test("English keeps the catalogue's key order and carries the two added paste keys", () => {
    const keys = english.map(([k]) => k);
    assert.deepEqual(keys.slice(0, 5), ["search.label", "search.placeholder", "access.text", "access.button", "access.notPasted"]);
    assert.equal(keys.at(-1), "guard.removes");
    const terminal = keys.indexOf("paste.terminal");
    assert.deepEqual(keys.slice(terminal, terminal + 3), ["paste.terminal", "paste.runDialog", "paste.addressBar"]);
  });

  test("a well-made table of every language passes", () => {
    for (const code of LANGUAGES) assert.deepEqual(checkTable(code, tableFor(code), english), [], code);
  });

  test("each fault of a table is named", () => {
    const cases = [
      ["xx", tableFor("de"), /xx: not one of the languages/],
      ["de", tableFor("de", (m) => m.filter(([k]) => k !== "list.empty")), /key list.empty is missing/],
      ["de", tableFor("de", (m) => [...m, ["list.extra", "x"]]), /key list.extra is not an English key/],
      ["de", tableFor("de", (m) => [m[1], m[0], ...m.slice(2)]), /out of English's order from search.placeholder/],
      ["de", tableFor("de", (m) => [...m, m[3]]), /key access.button appears twice/],
      ["cs", tableFor("cs", replace("list.count", { members: [["one", "{count}"], ["other", "{count}"]] })),
        /list.count has the categories one, other instead of one, few, many, other/],
      ["ja", tableFor("ja", replace("size.lines", { members: [["one", "{count}"], ["other", "{count}"]] })),
        /size.lines has the categories one, other instead of other/],
      ["de", tableFor("de", replace("list.count", "{count} Clips")), /list.count must be a plural entry/],
      ["de", tableFor("de", replace("list.empty", { members: [["other", "x"]] })), /list.empty must be a text/],
      ["de", tableFor("de", replace("list.nothingFound", "Nichts gefunden")), /list.nothingFound has the placeholders \{\} instead of \{query\}/],
      ["de", tableFor("de", replace("list.empty", "Nichts {query}")), /list.empty has the placeholders \{query\} instead of \{\}/],
      ["de", tableFor("de", replace("list.empty", "Nichts {qeury}")), /unknown placeholder \{qeury\}/],
      ["de", tableFor("de", replace("list.empty", "<b>Nichts</b>")), /list.empty contains markup/],
      ["de", tableFor("de", replace("list.empty", "Nichts&nbsp;da")), /list.empty contains markup/],
      ["de", tableFor("de", replace("list.count", { members: [["one", "{count} <i>Clip</i>"], ["other", "{count}"]] })),
        /list.count.one contains markup/],
      ["de", tableFor("de", replace("list.empty", 5)), /list.empty must be a text/],
    ];
    for (const [code, members, problem] of cases) {
      const problems = checkTable(code, members, english);
      assert.ok(problems.some((p) => problem.test(p)), `${problem}: ${problems.join("; ")}`);
    }
  });

  test("a plural text may leave out the number where English does", () => {
    const members = tableFor("de", replace("files.label", { members: [["one", "Datei"], ["other", "{count} Dateien"]] }));
    assert.deepEqual(checkTable("de", members, english), []);
    const noCount = tableFor("de", replace("files.label", { members: [["one", "Datei"], ["other", "Dateien"]] }));
    assert.match(checkTable("de", noCount, english).join(), /files.label has the placeholders \{\} instead of \{count\}/);
  });

  test("parseMembers keeps order and repeated keys, and refuses bad JSON", () => {
    assert.deepEqual(parseMembers('{"b": "1", "a": {"one": "x"}, "b": "2"}'), [["b", "1"], ["a", { members: [["one", "x"]] }], ["b", "2"]]);
    assert.deepEqual(parseMembers('{"a\\"b": "c\\\\"}'), [['a"b', "c\\"]]);
    for (const bad of ['{"a": "b",}', '["a"]', '{"a": "b"} x', '{"a" "b"}', '{"a": "b']) {
      assert.throws(() => parseMembers(bad), Error, bad);
    }
  });

  test("page sources: unknown keys and HTML writers are named", () => {
    const keys = english.map(([k]) => k);
    const problems = checkSources(
      [
        ["a.ts", 'translate("list.empty"); translate("list.nope"); translate(`reason.${r}`); translate(`nokey.${x}`);'],
        ["b.tsx", 'const o = { key: "retention.2w" }; el.innerHTML = text;'],
        ["c.tsx", "<div dangerouslySetInnerHTML={{ __html: x }} />"],
      ],
      keys,
    );
    assert.deepEqual(problems, [
      "a.ts: uses the unknown key list.nope",
      "a.ts: no key begins with nokey.",
      "b.tsx: uses the unknown key retention.2w",
      "b.tsx: writes HTML into the document (innerHTML)",
      "c.tsx: writes HTML into the document (dangerouslySetInnerHTML)",
    ]);
  });
});
