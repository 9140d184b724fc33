// The updates section of the General tab: automatic checks, the running
// version, a recommended or required update notice, the last check or
// installation with the release notes, and the buttons to check, install or
// download.

import { invoke, translate } from "../keys";
import type { Config } from "../types";
import { ErrorLine, Group, Row, Switch } from "./controls";
import { copyDiagnostics, editConfig } from "./frame";
import { saveErrorFor, settings, type SettingsState } from "./store";
import { checkNow, installUpdate, parseUpdateNotes } from "./updates_state";

const SHOWN_NOTES = 3;

function Notes({ notes, all }: { notes: string | null; all: boolean }) {
  const items = parseUpdateNotes(notes);
  if (items.length === 0) return null;
  const shown = all ? items : items.slice(0, SHOWN_NOTES);
  return (
    <>
      <ul class="notes">
        {shown.map((item, i) => (
          <li key={i}>{item}</li>
        ))}
      </ul>
      {items.length > SHOWN_NOTES && (
        <button type="button" class="link" onClick={() => settings.set((s) => ({ allNotes: !s.allNotes }))}>
          {all ? translate("updates.fewerNotes") : translate("updates.allNotes", { count: items.length })}
        </button>
      )}
    </>
  );
}

function StatusText({ s }: { s: SettingsState }) {
  const u = s.update;
  switch (u.kind) {
    case "checking":
      return <p>{translate("updates.checking")}</p>;
    case "upToDate":
      return <p>{translate("updates.upToDate")}</p>;
    case "available":
      return (
        <>
          <p>{translate("updates.available", { version: u.update.version })}</p>
          <Notes notes={u.update.notes} all={s.allNotes} />
        </>
      );
    case "downloading":
      return (
        <p>{u.percent === null ? translate("updates.installing") : translate("updates.downloading", { percent: u.percent })}</p>
      );
    case "failed":
      return (
        <>
          <p class="error">{translate("updates.failed")}</p>
          <button type="button" class="link" onClick={copyDiagnostics}>
            {translate(s.copied ? "preview.copied" : "updates.copyDetails")}
          </button>
        </>
      );
    case "idle":
      return null;
  }
}

function StatusButtons({ s }: { s: SettingsState }) {
  const u = s.update;
  if (u.kind === "available") {
    return (
      <button type="button" class="primary" onClick={() => installUpdate(u.update)}>
        {translate("updates.install")}
      </button>
    );
  }
  const check = (
    <button type="button" disabled={u.kind === "checking" || u.kind === "downloading"} onClick={checkNow}>
      {translate("updates.check")}
    </button>
  );
  if (u.kind === "failed") {
    return (
      <>
        <button type="button" onClick={() => void invoke("open_download").catch(() => {})}>
          {translate("updates.download")}
        </button>
        {check}
      </>
    );
  }
  return check;
}

export function UpdatesSection({ s }: { s: SettingsState }) {
  const config = s.config as Config;
  const notice = s.notice;
  const label = translate("updates.auto");
  return (
    <>
      <h3 id="updates">{translate("updates.title")}</h3>
      <Group>
        <div class="block">
          <Row label={label} hint={translate("updates.version", { version: s.appVersion })}>
            <Switch
              label={label}
              checked={config.check_updates}
              onChange={(on) => editConfig("check_updates", (c) => void (c.check_updates = on))}
            />
          </Row>
          <ErrorLine text={saveErrorFor(s, "check_updates")} />
        </div>
        {notice.stage !== "none" && (
          <div class={`block status ${notice.stage === "required" ? "warn" : "info"}`}>
            <div class="label">{translate(notice.stage === "required" ? "notice.requiredTitle" : "notice.recommendedTitle")}</div>
            <div class="hint">
              {`${translate(notice.stage === "required" ? "notice.required" : "notice.recommended", { version: notice.version ?? "" })} ${notice.reason ?? ""}`.trimEnd()}
            </div>
          </div>
        )}
        <div class="row update-state" aria-live="polite">
          <div class="text">
            <StatusText s={s} />
          </div>
          <div class="controls">
            <StatusButtons s={s} />
          </div>
        </div>
      </Group>
    </>
  );
}
