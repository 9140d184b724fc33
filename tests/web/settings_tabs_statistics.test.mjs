// The Statistics tab in Chromium through the stand-in, in Berlin's time
// zone with the page's clock fixed: the periods and the chart in local time
// across the spring change, the whole history back to March of last year,
// the service's answers to sending and deleting, the preview, the weekly
// switch, and the real counters of a fresh program.
//
// The usage counters of past days and the maker's service cannot be made
// on demand here, so their commands' answers are staged on the page's
// channel; everything else reaches the program.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";
import { refocus, stageCommands, whileSavesFail } from "./staged_commands.mjs";

const HOUR = 3_600_000;
const row = (at, counters = {}) => ({
  hour: Math.floor(at / HOUR),
  copied: 0, used: 0, pasted: 0, older: 0, other_app: 0, kept: 0, merged: 0,
  ...counters,
});
const day = (d) => ({ day: d, copied: 4, used: 1, pasted: 2, older: 1, other_app: 1, kept: 0, merged: 0 });

// Tuesday after the change to summer time (Sunday 29 March, 02:00 → 03:00).
const NOW = Date.parse("2026-03-31T10:00:00+02:00");
const WEEK_START = Date.parse("2026-03-25T00:00:00+01:00");

const WEEK = {
  hours: [
    row(WEEK_START - HOUR, { copied: 100, older: 100 }),
    row(WEEK_START, { copied: 1, pasted: 2, older: 3, other_app: 4, kept: 5, merged: 6 }),
    row(Date.parse("2026-03-29T12:00:00+02:00"), { older: 5 }),
    row(Date.parse("2026-03-31T09:00:00+02:00"), { older: 2, pasted: 1 }),
  ],
  sent_at: null,
};

async function panel(page) {
  return page.evaluate(() => {
    const text = (sel) => document.querySelector(sel)?.textContent ?? null;
    return {
      headline: text(".stats .headline .figure"),
      tiles: [...document.querySelectorAll(".stats .tile")].map((t) => [t.querySelector(".figure").textContent, t.querySelector(".hint").textContent]),
      saved: text(".stats .saved .title"),
      columns: [...document.querySelectorAll(".chart .column")].map((c) => c.title),
      labels: [...document.querySelectorAll(".chart .column .label")].map((l) => l.textContent),
      empty: text(".card.empty"),
      pressed: [...document.querySelectorAll(".segmented button[aria-pressed=true]")].map((b) => b.textContent),
      done: text(".stats .done"),
      error: text(".stats .error"),
      lastSent: text(".stats .last-sent"),
      summary: text(".stats .summary"),
      preview: text(".stats pre.preview"),
      sendDisabled: document.querySelector(".stats button.primary")?.disabled ?? null,
    };
  });
}

describe("the Statistics tab in local time", () => {
  let tavo;
  let staged;
  let page;
  let usage = WEEK;
  let failStats = false;

  // The tab starts afresh each time it is shown.
  const showAgain = async () => {
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "general", window: "settings" });
    await page.waitForSelector(".stats", { state: "detached" });
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "statistics", window: "settings" });
  };

  before(async () => {
    tavo = await startTavo({ contextOptions: { timezoneId: "Europe/Berlin", locale: "en-US" } });
    staged = await stageCommands(tavo.context);
    staged.answer("usage_stats", () => (failStats ? { err: "database is locked" } : { ok: usage }));
    // The clock is installed in every page of the browser: let the panel's
    // page, which the program opens at start, finish loading first.
    await tavo.waitForWindow("popup");
    await tavo.context.clock.setFixedTime(NOW);
    ({ page } = await tavo.createWindow({
      label: "settings",
      page: "settings.html#statistics",
      width: 720,
      height: 640,
      transparent: true,
    }));
    await page.waitForSelector(".stats .chart");
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("a week begins at local midnight six days ago, across the change to summer time", async () => {
    const p = await panel(page);
    assert.deepEqual(p.pressed, ["7 days"]);
    // The row an hour before that midnight is not counted.
    assert.equal(p.headline, "10");
    assert.deepEqual(p.tiles, [["3", "Pasted by Tavo"], ["1", "Copied"], ["4", "Into another app"], ["5", "From pins and collections"], ["6", "Several at once"]]);
    assert.equal(p.saved, "At least 40 seconds saved");
    assert.deepEqual(p.columns, ["3/25: 3", "3/26: 0", "3/27: 0", "3/28: 0", "3/29: 5", "3/30: 0", "3/31: 2"]);
    assert.deepEqual(p.labels, ["3/25", "3/26", "3/27", "3/28", "3/29", "3/30", "3/31"]);
    const heights = await page.$$eval(".chart .bar", (bars) => bars.map((b) => b.getBoundingClientRect().height));
    assert.equal(Math.max(...heights), heights[4]);
    assert.ok(heights[1] >= 1 && heights[1] < 2, `an empty day keeps a 1 px bar: ${heights}`);

    await page.getByRole("button", { name: "Today" }).click();
    const today = await panel(page);
    assert.equal(today.headline, "2");
    assert.equal(today.columns.length, 24);
    assert.equal(today.columns[9], "9 AM: 2");
    // Every third column is labelled, the last one included.
    assert.deepEqual(today.labels.filter(Boolean), ["2 AM", "5 AM", "8 AM", "11 AM", "2 PM", "5 PM", "8 PM", "11 PM"]);
  });

  test("the whole history from March of last year has one column per month", async () => {
    usage = { hours: [row(Date.parse("2025-03-10T08:00:00+01:00"), { older: 7 }), ...WEEK.hours], sent_at: null };
    await showAgain();
    await page.waitForSelector(".stats .chart");
    assert.deepEqual((await panel(page)).pressed, ["7 days"]);
    await page.getByRole("button", { name: "All" }).click();
    const all = await panel(page);
    assert.equal(all.headline, "117");
    assert.equal(all.columns.length, 13);
    assert.equal(all.columns[0], "Mar 25: 7");
    assert.equal(all.columns[12], "Mar 26: 110");
    assert.equal(all.saved, "At least 8 minutes saved");
    await page.getByRole("button", { name: "12 months" }).click();
    const year = await panel(page);
    assert.equal(year.columns.length, 12);
    assert.equal(year.columns[0], "Apr 25: 0");
    usage = WEEK;
  });

  test("no hours show the empty card and a disabled send button; a failed first load shows only the error until a refresh works", async () => {
    usage = { hours: [], sent_at: null };
    await showAgain();
    await page.waitForSelector(".stats .card.empty");
    const empty = await panel(page);
    assert.equal(empty.empty, "Nothing counted yet. Copy and paste as usual; the numbers show up here.");
    assert.equal(empty.headline, null);
    assert.equal(empty.sendDisabled, true);

    failStats = true;
    usage = WEEK;
    await showAgain();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "Something went wrong. Please try again.");
    assert.equal(await page.$(".stats"), null);

    // The window gaining focus refreshes.
    failStats = false;
    await refocus(tavo);
    await page.waitForSelector(".stats .chart");
    assert.equal((await panel(page)).headline, "10");
  });

  test("the service's codes: too often, a code the page does not know, no network; the figures refresh each time", async () => {
    const cases = [
      ["send_usage", "Send statistics", { code: "too_often" }, "Statistics can be sent once an hour. Please try again later."],
      ["send_usage", "Send statistics", { code: "quota_exceeded" }, "Something went wrong. Please try again."],
      ["delete_sent_usage", "Delete what I sent", { code: "network" }, "The server cannot be reached. Check your internet connection."],
      ["delete_sent_usage", "Delete what I sent", "no code at all", "Something went wrong. Please try again."],
    ];
    for (const [cmd, button, rejection, text] of cases) {
      staged.answer(cmd, () => ({ err: rejection }));
      const before = staged.calls("usage_stats");
      await page.getByRole("button", { name: button }).click();
      await eventually(async () => (await panel(page)).error === text, `${text} after ${cmd}`);
      await eventually(() => staged.calls("usage_stats") > before, "a refresh");
      const p = await panel(page);
      assert.equal(p.done, null);
      assert.equal(p.sendDisabled, false);
    }
  });

  test("sending 12 days thanks and then shows the day it was last sent", async () => {
    staged.answer("send_usage", () => {
      usage = { ...WEEK, sent_at: NOW };
      return { ok: 12 };
    });
    assert.equal((await panel(page)).lastSent, null);
    await page.getByRole("button", { name: "Send statistics" }).click();
    await eventually(async () => (await panel(page)).lastSent === "Last sent on Mar 31, 2026.", "the last sent line");
    const p = await panel(page);
    assert.equal(p.done, "Days sent: 12. Thank you!");
    assert.equal(p.error, null);
    assert.equal(await page.getByRole("status").textContent(), "Days sent: 12. Thank you!");

    staged.answer("delete_sent_usage", () => ({ ok: 3 }));
    await page.getByRole("button", { name: "Delete what I sent" }).click();
    await eventually(async () => (await panel(page)).done === "Days deleted: 3.", "the deleted text");
    usage = WEEK;
  });

  test("the preview shows the days a send would upload, read as UTC days, one object per line", async () => {
    staged.answer("usage_preview", () => ({ ok: [day("2026-03-29"), day("2026-03-30")] }));
    await page.getByRole("button", { name: "Show what is sent" }).click();
    await page.waitForSelector(".stats pre.preview");
    const p = await panel(page);
    assert.equal(p.summary, "Days: 2 · Mar 29, 2026 – Mar 30, 2026");
    assert.deepEqual(p.preview.split("\n").map((l) => JSON.parse(l).day), ["2026-03-29", "2026-03-30"]);
    await page.getByRole("button", { name: "Hide what is sent" }).click();
    await page.waitForSelector(".stats pre.preview", { state: "detached" });
  });

  test("the weekly switch stores send_usage_weekly", async () => {
    const weekly = page.getByRole("switch", { name: "Send once a week on its own" });
    assert.equal(await weekly.isChecked(), false);
    await weekly.click();
    await eventually(
      async () => (await invokeWith(page, tavo.assets.keys, "get_config")).ok?.send_usage_weekly === true,
      "send_usage_weekly stored",
    );
    assert.equal(await weekly.isChecked(), true);
  });

  test("a refused save of the weekly switch shows under it and the switch shows the stored setting again", async () => {
    const weekly = page.getByRole("switch", { name: "Send once a week on its own" });
    const alert = page.locator(".stats .share [role=alert]");
    const before = (await invokeWith(page, tavo.assets.keys, "get_config")).ok.send_usage_weekly;
    await whileSavesFail(tavo, async () => {
      await weekly.click();
      await alert.waitFor();
      assert.equal(await alert.textContent(), "Something went wrong. Please try again.");
      await eventually(async () => (await weekly.isChecked()) === before, "the stored setting shown again");
    });
    // The line sits right under the switch's row.
    assert.equal(await page.locator(".stats .share .row.weekly + [role=alert]").count(), 1);
    await weekly.click();
    await eventually(
      async () => (await invokeWith(page, tavo.assets.keys, "get_config")).ok?.send_usage_weekly === !before,
      "the save that goes through",
    );
    assert.equal(await alert.count(), 0);
  });
});

describe("the Statistics tab on a fresh program", () => {
  let tavo;

  before(async () => {
    tavo = await startTavo();
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("counts nothing at first, then the copy made", async () => {
    const { page } = await tavo.createWindow({ label: "settings", page: "settings.html#statistics", width: 720, height: 640, transparent: true });
    await page.waitForSelector(".stats .card.empty");
    assert.equal(await page.locator(".stats button.primary").isDisabled(), true);
    await tavo.send("pasteboard.copy_text", { text: "counted once" });
    await eventually(async () => {
      await refocus(tavo);
      const copied = await page.locator(".stats .tile").nth(1).locator(".figure").textContent({ timeout: 500 }).catch(() => null);
      return copied === "1";
    }, "the copy counted");
    assert.equal(await page.locator(".stats button.primary").isDisabled(), false);
  });
});
