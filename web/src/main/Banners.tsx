// The strips between the tab bar and the list, and the screen that takes
// the whole panel while an update is required.

import type { ComponentChildren } from "preact";
import { invoke, translate } from "../keys";
import { guardWarningText } from "../paste";
import { panel, type PanelState } from "./store";

const send = (cmd: string, args: object = {}) => () => void invoke(cmd, args).catch(() => {});

function Banner({
  kind,
  alert = false,
  children,
  actions,
}: {
  kind: string;
  alert?: boolean;
  children: ComponentChildren;
  actions?: ComponentChildren;
}) {
  return (
    <div class={`banner ${kind}`} role={alert ? "alert" : undefined}>
      <span class="banner-text">{children}</span>
      {actions && <span class="banner-actions">{actions}</span>}
    </div>
  );
}

function PillButton({ quiet = false, onClick, children }: { quiet?: boolean; onClick: () => void; children: ComponentChildren }) {
  return (
    <button
      type="button"
      class={quiet ? "pill quiet" : "pill"}
      tabIndex={-1}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function answerUsage(share: boolean): void {
  panel.set({ usageAsk: false });
  void invoke("answer_usage_prompt", { share }).catch(() => {});
}

export function Banners({ state }: { state: PanelState }) {
  const notice = state.updateNotice;
  const recommended = notice.stage === "recommended";
  return (
    <div class="banners">
      {state.pendingWarning && (
        <Banner kind="warning" alert>
          {guardWarningText(state.pendingWarning.warning, "↩")}
        </Banner>
      )}
      {recommended && (
        <Banner
          kind="update"
          actions={
            <>
              <PillButton quiet onClick={send("snooze_update_notice")}>
                {translate("notice.later")}
              </PillButton>
              <PillButton onClick={send("open_settings", { tab: "update" })}>{translate("notice.update")}</PillButton>
            </>
          }
        >
          {translate("notice.recommended", { version: notice.version ?? "" })}
          {notice.reason ? ` ${notice.reason}` : ""}
        </Banner>
      )}
      {state.usageAsk && !recommended && (
        <Banner
          kind="usage"
          actions={
            <>
              <PillButton quiet onClick={() => answerUsage(false)}>
                {translate("usage.askNo")}
              </PillButton>
              <PillButton onClick={() => answerUsage(true)}>{translate("usage.askYes")}</PillButton>
            </>
          }
        >
          {translate("usage.ask")}
        </Banner>
      )}
      {!state.historySaved && (
        <Banner
          kind="not-saved"
          actions={
            <PillButton onClick={send("open_settings", { tab: "general" })}>
              {translate("history.notSavedDetails")}
            </PillButton>
          }
        >
          {translate("history.notSaved")}
        </Banner>
      )}
      {!state.pastePermission && (
        <Banner
          kind="access"
          alert={state.notPasted !== null}
          actions={<PillButton onClick={send("request_accessibility")}>{translate("access.button")}</PillButton>}
        >
          {translate(state.notPasted ? "access.notPasted" : "access.text")}
        </Banner>
      )}
    </div>
  );
}

export function RequiredUpdate({ version, reason }: { version: string; reason: string }) {
  return (
    <div class="required-update">
      <h1>{translate("notice.requiredTitle")}</h1>
      <p>{translate("notice.required", { version })}</p>
      {reason && (
        <p>
          <em>{reason}</em>
        </p>
      )}
      <div class="required-actions">
        <PillButton onClick={send("open_settings", { tab: "update" })}>{translate("notice.update")}</PillButton>
        <PillButton quiet onClick={send("quit")}>
          {translate("tray.quit")}
        </PillButton>
      </div>
    </div>
  );
}
