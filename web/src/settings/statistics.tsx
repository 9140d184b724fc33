// The Statistics tab: the usage counters of this computer over a chosen
// period, the chart of older clips taken again, the time that saved, and
// the share card that previews, sends and deletes the usage report.
//
// The frame passes in `TabProps<"statistics">` (store.ts): the shared page
// state with the loaded `config` (`send_usage_weekly`), this tab's slot
// `StatisticsSlot` (it lives as long as the page, although the panel starts
// afresh each time the tab is shown), `saveConfig`, `editConfig` (writing
// `send_usage_weekly`), `setPermissions`, `addAppNames`.

import { currentLocale, currentWindow, invoke, translate, useEffect, useRef, useState } from "../keys";
import { ErrorLine, Row, Switch } from "./controls";
import {
  bucketLabelled,
  chartBuckets,
  dayUsageListOf,
  durationText,
  previewSummary,
  rangeStart,
  statsErrorText,
  statsRanges,
  statsTiles,
  sumCounters,
  usageAnswerOf,
  type DayUsage,
  type RangeId,
  type UsageAnswer,
} from "./stats";
import { saveErrorFor, type TabProps } from "./store";

export function StatisticsTab({ state, config, editConfig }: TabProps<"statistics">) {
  return (
    <>
      <h2>{translate("tab.statistics")}</h2>
      <StatisticsPanel
        weekly={config.send_usage_weekly}
        weeklyError={saveErrorFor(state, "send_usage_weekly")}
        onWeekly={(on) =>
          editConfig("send_usage_weekly", (c) => {
            c.send_usage_weekly = on;
          })
        }
      />
    </>
  );
}

export interface StatisticsPanelProps {
  weekly: boolean;
  onWeekly: (on: boolean) => void;
  // The line of a refused save of the weekly switch ("" for none).
  weeklyError?: string;
}

// Each older clip taken from the history spares two app switches of about
// two seconds each.
const SECONDS_PER_OLDER = 4;

function Chart({ answer, range, now }: { answer: UsageAnswer; range: RangeId; now: number }) {
  const buckets = chartBuckets(range, answer.hours, now, currentLocale());
  const tallest = Math.max(1, ...buckets.map((b) => b.value));
  const n = buckets.length;
  return (
    <div class="chart" role="img" aria-label={translate("stats.chart")}>
      {buckets.map((b, k) => (
        <div class="column" key={b.key} title={`${b.label}: ${b.value}`}>
          <div class="bar-room">
            <div class="bar" style={{ height: `max(1px, ${(b.value / tallest) * 100}%)` }} />
          </div>
          <span class="label">{bucketLabelled(k, n) ? b.label : ""}</span>
        </div>
      ))}
    </div>
  );
}

function Figures({ answer, range, now }: { answer: UsageAnswer; range: RangeId; now: number }) {
  const totals = sumCounters(answer.hours, rangeStart(range, now));
  return (
    <>
      <div class="card headline">
        <div class="figure">{String(totals.older)}</div>
        <div class="title">{translate("stats.older")}</div>
        <div class="hint">{translate("stats.olderHint")}</div>
      </div>
      <div class="tiles">
        {statsTiles.map((t) => (
          <div class="tile" key={t.field}>
            <div class="figure">{String(totals[t.field])}</div>
            <div class="hint">{translate(t.key)}</div>
          </div>
        ))}
      </div>
      <div class="card saved">
        <div class="title">
          {translate("stats.saved", { duration: durationText(totals.older * SECONDS_PER_OLDER, currentLocale()) })}
        </div>
        <div class="hint">{translate("stats.savedHint")}</div>
      </div>
      <div class="card">
        <div class="title">{translate("stats.chart")}</div>
        <Chart answer={answer} range={range} now={now} />
      </div>
    </>
  );
}

export function StatisticsPanel({ weekly, onWeekly, weeklyError = "" }: StatisticsPanelProps) {
  const [answer, setAnswer] = useState<UsageAnswer | null>(null);
  const [preview, setPreview] = useState<DayUsage[] | null>(null);
  const [range, setRange] = useState<RangeId>("week");
  const [refreshedAt, setRefreshedAt] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState("");
  const [error, setError] = useState("");
  const [loadFailed, setLoadFailed] = useState(false);
  // Read by a refresh that began earlier: the latest values, not a render's.
  const previewShown = useRef(false);
  const latest = useRef(0);
  const alive = useRef(true);

  const refresh = async (): Promise<void> => {
    const request = ++latest.current;
    setRefreshedAt(Date.now());
    try {
      const next = usageAnswerOf(await invoke("usage_stats"));
      const days = previewShown.current ? dayUsageListOf(await invoke("usage_preview")) : null;
      if (!alive.current || request !== latest.current) return;
      setAnswer(next);
      if (days && previewShown.current) setPreview(days);
      setLoadFailed(false);
    } catch {
      if (alive.current && request === latest.current) setLoadFailed(true);
    }
  };

  useEffect(() => {
    alive.current = true;
    void refresh();
    let stop: (() => Promise<void>) | null = null;
    currentWindow
      .onFocusChanged((focused) => {
        if (focused) void refresh();
      })
      .then((unlisten) => {
        if (alive.current) stop = unlisten;
        else void unlisten();
      })
      .catch(() => {});
    return () => {
      alive.current = false;
      if (stop) void stop();
    };
  }, []);

  const runServiceAction = async (command: "send_usage" | "delete_sent_usage") => {
    setBusy(true);
    setDone("");
    setError("");
    try {
      const count = await invoke<number>(command);
      if (alive.current) setDone(translate(command === "send_usage" ? "stats.sent" : "stats.deleted", { count }));
    } catch (rejection) {
      if (alive.current) setError(translate(statsErrorText(rejection)));
    }
    if (!alive.current) return;
    setBusy(false);
    await refresh();
  };

  const togglePreview = async () => {
    if (previewShown.current) {
      previewShown.current = false;
      setPreview(null);
      return;
    }
    try {
      const days = dayUsageListOf(await invoke("usage_preview"));
      if (!alive.current) return;
      previewShown.current = true;
      setPreview(days);
    } catch {
      // Nothing to show: the preview stays hidden.
    }
  };

  if (loadFailed && answer === null) {
    return (
      <div class="card empty" role="alert">
        {translate("stats.error.unknown")}
      </div>
    );
  }
  if (answer === null) return null;

  const summary = preview ? previewSummary(preview, currentLocale()) : null;
  const empty = answer.hours.length === 0;
  return (
    <div class="stats">
      <p class="intro">{translate("stats.intro")}</p>
      <div class="segmented" role="group" aria-label={translate("stats.range")}>
        {statsRanges.map((r) => (
          <button
            type="button"
            key={r.id}
            class={r.id === range ? "active" : undefined}
            aria-pressed={r.id === range}
            onClick={() => setRange(r.id)}
          >
            {translate(r.key)}
          </button>
        ))}
      </div>
      {empty ? (
        <div class="card empty">{translate("stats.empty")}</div>
      ) : (
        <Figures answer={answer} range={range} now={refreshedAt} />
      )}
      <div class="card share">
        <div class="title">{translate("stats.share")}</div>
        <div class="hint">{translate("stats.shareHint")}</div>
        {preview && (
          <>
            {summary && <div class="hint summary">{translate("stats.previewSummary", summary)}</div>}
            <pre class="preview">{preview.map((day) => JSON.stringify(day)).join("\n")}</pre>
          </>
        )}
        <Row class="weekly" label={translate("stats.weekly")} hint={translate("stats.weeklyHint")}>
          <Switch checked={weekly} onChange={onWeekly} label={translate("stats.weekly")} />
        </Row>
        <ErrorLine text={weeklyError} />
        <div class="buttons">
          <button type="button" class="link" onClick={() => void togglePreview()}>
            {translate(preview ? "stats.hidePreview" : "stats.preview")}
          </button>
          <button type="button" class="danger" disabled={busy} onClick={() => void runServiceAction("delete_sent_usage")}>
            {translate("stats.delete")}
          </button>
          <button
            type="button"
            class="primary"
            disabled={busy || empty}
            onClick={() => void runServiceAction("send_usage")}
          >
            {translate("stats.send")}
          </button>
        </div>
        {answer.sent_at !== null && (
          <div class="hint last-sent">
            {translate("stats.lastSent", {
              date: new Intl.DateTimeFormat(currentLocale(), { dateStyle: "medium" }).format(answer.sent_at),
            })}
          </div>
        )}
        {done && (
          <div class="done" role="status">
            {done}
          </div>
        )}
        {error && (
          <div class="error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
