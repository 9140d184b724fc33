// The usage statistics as the Statistics tab shows them: the periods, the
// sums over a period, the chart's buckets in local time, the estimated time
// saved, and the texts of the service's error codes. Pure functions: the
// current time and the locale are arguments.

import { hasOwn, type MessageKey } from "../keys";

// The counters of one hour, the hour counted since the Unix epoch.
export interface UsageRow {
  hour: number;
  copied: number;
  used: number;
  pasted: number;
  older: number;
  other_app: number;
  kept: number;
  merged: number;
}

export type Counter = Exclude<keyof UsageRow, "hour">;
export type Counters = Record<Counter, number>;

export interface UsageAnswer {
  hours: UsageRow[];
  sent_at: number | null;
}

// One day of the report as it would be sent.
export interface DayUsage extends Counters {
  day: string;
}

export type RangeId = "today" | "week" | "month" | "year" | "all";

export const statsRanges: readonly { id: RangeId; key: MessageKey; days: number | null }[] = [
  { id: "today", key: "stats.range.today", days: 0 },
  { id: "week", key: "stats.range.week", days: 6 },
  { id: "month", key: "stats.range.month", days: 29 },
  { id: "year", key: "stats.range.year", days: 364 },
  { id: "all", key: "stats.range.all", days: null },
];

export const statsTiles: readonly { field: Counter; key: MessageKey }[] = [
  { field: "pasted", key: "stats.pasted" },
  { field: "copied", key: "stats.copied" },
  { field: "other_app", key: "stats.otherApp" },
  { field: "kept", key: "stats.kept" },
  { field: "merged", key: "stats.merged" },
];

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

const COUNTERS: readonly Counter[] = ["copied", "used", "pasted", "older", "other_app", "kept", "merged"];
const HOUR_MS = 3_600_000;

// Local midnight, `daysBack` days before the day of `now`. The date
// arithmetic is the calendar's, so a day across a daylight-saving change
// has 23 or 25 hours.
function localMidnight(now: number, daysBack: number): number {
  const d = new Date(now);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - daysBack).getTime();
}

export function rangeStart(range: RangeId, now: number): number | null {
  const days = statsRanges.find((r) => r.id === range)?.days ?? null;
  return days === null ? null : localMidnight(now, days);
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function sumCounters(rows: readonly UsageRow[], start: number | null): Counters {
  const totals = Object.fromEntries(COUNTERS.map((c) => [c, 0])) as Counters;
  for (const row of rows) {
    if (start !== null && !(row.hour * HOUR_MS >= start)) continue;
    for (const c of COUNTERS) totals[c] += count(row[c]);
  }
  return totals;
}

export interface Bucket {
  key: string;
  label: string;
  start: number;
  end: number;
  value: number;
}

function monthSpans(fromYear: number, fromMonth: number, now: number): [number, number][] {
  const today = new Date(now);
  const months = (today.getFullYear() - fromYear) * 12 + today.getMonth() - fromMonth;
  const spans: [number, number][] = [];
  for (let i = 0; i <= months; i++) {
    spans.push([new Date(fromYear, fromMonth + i, 1).getTime(), new Date(fromYear, fromMonth + i + 1, 1).getTime()]);
  }
  return spans;
}

// The chart's columns for the period, counted from `now` in local time,
// each with the sum of `older` over its hours.
export function chartBuckets(range: RangeId, rows: readonly UsageRow[], now: number, locale: string): Bucket[] {
  const today = new Date(now);
  const [y, m, d] = [today.getFullYear(), today.getMonth(), today.getDate()];
  let spans: [number, number][];
  let format: Intl.DateTimeFormat;
  switch (range) {
    case "today":
      spans = Array.from({ length: 24 }, (_, h) => [new Date(y, m, d, h).getTime(), new Date(y, m, d, h + 1).getTime()]);
      format = new Intl.DateTimeFormat(locale, { hour: "numeric" });
      break;
    case "week":
    case "month": {
      const back = range === "week" ? 6 : 29;
      spans = Array.from({ length: back + 1 }, (_, i) => [
        new Date(y, m, d - back + i).getTime(),
        new Date(y, m, d - back + i + 1).getTime(),
      ]);
      format = new Intl.DateTimeFormat(locale, { day: "numeric", month: "numeric" });
      break;
    }
    case "year":
      spans = monthSpans(y, m - 11, now);
      format = new Intl.DateTimeFormat(locale, { month: "short", year: "2-digit" });
      break;
    case "all": {
      let first = now;
      for (const row of rows) {
        const at = row.hour * HOUR_MS;
        if (Number.isFinite(at) && at < first) first = at;
      }
      const f = new Date(first);
      spans = monthSpans(f.getFullYear(), f.getMonth(), now);
      format = new Intl.DateTimeFormat(locale, { month: "short", year: "2-digit" });
      break;
    }
  }
  const buckets = spans.map(([start, end]) => ({ key: String(start), label: format.format(start), start, end, value: 0 }));
  for (const row of rows) {
    const at = row.hour * HOUR_MS;
    // Buckets are in time order and do not overlap: find the last start at
    // or before the hour.
    let lo = 0;
    let hi = buckets.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if ((buckets[mid] as Bucket).start <= at) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    const bucket = buckets[found];
    if (bucket && at < bucket.end) bucket.value += count(row.older);
  }
  return buckets;
}

// Whether the k-th of n columns carries its label: the last one does, and
// then every ceil(n / 8)-th counted back from it.
export function bucketLabelled(k: number, n: number): boolean {
  return (n - 1 - k) % Math.ceil(n / 8) === 0;
}

// A duration in the largest fitting unit, with the long unit names.
export function durationText(seconds: number, locale: string): string {
  const unit = (name: string, value: number, digits: number) =>
    new Intl.NumberFormat(locale, { style: "unit", unit: name, unitDisplay: "long", maximumFractionDigits: digits }).format(
      value,
    );
  if (seconds < 60) return unit("second", seconds, 0);
  if (seconds < 3600) return unit("minute", seconds / 60, 0);
  return unit("hour", seconds / 3600, 1);
}

// A day of the report ("2026-03-01") as a medium date, read as a UTC date;
// a text that is no such day is shown as it is.
export function dayText(day: string, locale: string): string {
  const at = /^\d{4}-\d{2}-\d{2}$/.test(day) ? Date.parse(`${day}T00:00:00Z`) : NaN;
  if (Number.isNaN(at)) return day;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeZone: "UTC" }).format(at);
}

export function previewSummary(
  days: readonly DayUsage[],
  locale: string,
): { count: number; first: string; last: string } | null {
  const first = days[0];
  const last = days[days.length - 1];
  if (!first || !last) return null;
  return { count: days.length, first: dayText(String(first.day), locale), last: dayText(String(last.day), locale) };
}

const ERROR_KEYS: Record<string, MessageKey> = {
  network: "stats.error.network",
  too_often: "stats.error.too_often",
  usage_blocked: "stats.error.usage_blocked",
  usage_refused: "stats.error.usage_refused",
};

// The text of a rejected send or delete, which carries {code} when the
// service or the network refused.
export function statsErrorText(rejection: unknown): MessageKey {
  const code = isRecord(rejection) ? rejection["code"] : undefined;
  if (typeof code !== "string" || !hasOwn(ERROR_KEYS, code)) return "stats.error.unknown";
  return ERROR_KEYS[code] as MessageKey;
}


// The answer of `usage_stats` read defensively: rows without an hour are
// left out, missing counters count 0.
export function usageAnswerOf(value: unknown): UsageAnswer {
  const v = isRecord(value) ? value : {};
  const hours = Array.isArray(v["hours"]) ? v["hours"] : [];
  const rows: UsageRow[] = [];
  for (const item of hours) {
    if (!isRecord(item) || typeof item["hour"] !== "number" || !Number.isFinite(item["hour"])) continue;
    const r = { hour: item["hour"] } as UsageRow;
    for (const c of COUNTERS) r[c] = count(item[c]);
    rows.push(r);
  }
  const sent = v["sent_at"];
  return { hours: rows, sent_at: typeof sent === "number" && Number.isFinite(sent) ? sent : null };
}

export function dayUsageListOf(value: unknown): DayUsage[] {
  return Array.isArray(value) ? value.filter(isRecord).map((d) => d as unknown as DayUsage) : [];
}
