// The General tab: permissions, the two shortcuts, how pasting works, the
// menu-bar icon, appearance, language, updates and support.

import { useEffect, useId, useState } from "preact/hooks";
import { currentLocale, invoke, isTranslated, languageName, localeCodes, translate, type MessageKey } from "../keys";
import { acceleratorLabel } from "../shared";
import type { Config, Permissions, ThemeChoice } from "../types";
import { ErrorLine, Group, Row, Switch, SwitchRow } from "./controls";
import { chooseAutostart, copyDiagnostics, editConfig, setPermissions } from "./frame";
import { applyShortcut, startRecording, stopRecording } from "./recorder";
import { saveErrorFor, settings, type SettingsState, type ShortcutField } from "./store";
import { UpdatesSection } from "./updates";

export const SUPPORT_EMAIL: string = TAVO_SUPPORT_EMAIL;

const PERMISSION_POLL_MS = 1500;

const PERMISSIONS: readonly { key: keyof Permissions; title: MessageKey; hint: MessageKey }[] = [
  { key: "paste", title: "permissions.paste", hint: "permissions.pasteHint" },
  { key: "keys", title: "permissions.keys", hint: "permissions.keysHint" },
];

// The permissions as the system reports them, asked when the panel is shown
// and every 1.5 s after; each answer is the page's record too.
export function PermissionsPanel() {
  const [record, setRecord] = useState<Permissions | null>(null);
  useEffect(() => {
    let gone = false;
    const take = (answer: unknown) => {
      if (gone || !answer || typeof answer !== "object") return;
      setPermissions(answer);
      setRecord(settings.get().permissions);
    };
    const ask = () => void invoke("permissions").then(take, () => {});
    ask();
    const timer = setInterval(ask, PERMISSION_POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);
  const ids = useId();
  if (!record) return null;
  const request = (permission: keyof Permissions) =>
    invoke("request_permission", { permission })
      .then((answer) => {
        setPermissions(answer);
        setRecord(settings.get().permissions);
      })
      .catch(() => {});
  return (
    <div class="block permissions">
      <div class="row">
        <div class="text">
          <div class="label">{translate("permissions.title")}</div>
          <div class="hint">{translate("permissions.hint")}</div>
        </div>
      </div>
      <ul class="permission-list">
        {PERMISSIONS.map((p) => (
          <li key={p.key} class="permission">
            <div class="text">
              <div class="label" id={`${ids}-${p.key}`}>
                {translate(p.title)}
              </div>
              <div class="hint" id={`${ids}-${p.key}-hint`}>
                {translate(p.hint)}
              </div>
            </div>
            {record[p.key] ? (
              <span class="ok">{`✓ ${translate("permissions.granted")}`}</span>
            ) : (
              <button
                type="button"
                class="primary"
                aria-describedby={`${ids}-${p.key} ${ids}-${p.key}-hint`}
                onClick={() => void request(p.key)}
              >
                {translate("permissions.allow")}
              </button>
            )}
          </li>
        ))}
      </ul>
      {!(record.paste && record.keys) && <p class="note">{translate("permissions.stuck")}</p>}
    </div>
  );
}

const SHORTCUT_ROWS: readonly { field: ShortcutField; label: MessageKey; hint: MessageKey }[] = [
  { field: "hotkey", label: "general.hotkey", hint: "general.hotkeyHint" },
  { field: "skip_hotkey", label: "general.skipHotkey", hint: "general.skipHotkeyHint" },
];

function ShortcutRow({ s, field, label, hint }: { s: SettingsState; field: ShortcutField; label: MessageKey; hint: MessageKey }) {
  const config = s.config as Config;
  const value = typeof config[field] === "string" ? config[field] : "";
  const fallback = s.defaults?.[field];
  const recording = s.recording === field;
  const off = field === "skip_hotkey" && !config.skip_hotkey_on;
  const classes = ["keys", recording ? "recording" : "", off ? "off" : ""].filter(Boolean).join(" ");
  const labelText = translate(label);
  return (
    <div class={`block shortcut shortcut-${field.replace("_", "-")}`}>
      <Row label={labelText} hint={translate(hint)}>
        <kbd class={classes}>{recording ? s.pendingKeys || translate("general.pressKeys") : acceleratorLabel(value)}</kbd>
        {recording ? (
          <button type="button" onClick={stopRecording}>
            {translate("general.cancel")}
          </button>
        ) : (
          <>
            <button type="button" disabled={off} onClick={() => startRecording(field)}>
              {translate("general.record")}
            </button>
            {typeof fallback === "string" && value !== fallback && (
              <button type="button" disabled={off} onClick={() => void applyShortcut(field, fallback)}>
                {translate("general.default")}
              </button>
            )}
          </>
        )}
        {field === "skip_hotkey" && (
          <Switch
            label={labelText}
            checked={config.skip_hotkey_on}
            onChange={(on) => void applyShortcut("skip_hotkey", value, on)}
          />
        )}
      </Row>
      <ErrorLine text={s.hotkeyErrorField === field ? s.hotkeyError : ""} />
    </div>
  );
}

const THEMES: readonly { id: ThemeChoice; label: MessageKey }[] = [
  { id: "system", label: "theme.system" },
  { id: "light", label: "theme.light" },
  { id: "dark", label: "theme.dark" },
];

// A switch bound to one field of the copy.
function ConfigSwitch({ s, field, label, hint }: { s: SettingsState; field: "paste_on_enter" | "strip_formatting" | "show_tray"; label: MessageKey; hint: string }) {
  return (
    <SwitchRow
      label={translate(label)}
      hint={hint}
      checked={(s.config as Config)[field]}
      error={saveErrorFor(s, field)}
      onChange={(on) => editConfig(field, (c) => void (c[field] = on))}
    />
  );
}

export function GeneralTab({ s }: { s: SettingsState }) {
  const config = s.config as Config;
  const codes = localeCodes();
  return (
    <>
      <h2>{translate("tab.general")}</h2>
      <Group>
        <PermissionsPanel />
      </Group>

      <h3>{translate("settings.controls")}</h3>
      <Group>
        {SHORTCUT_ROWS.map((row) => (
          <ShortcutRow key={row.field} s={s} {...row} />
        ))}
        <SwitchRow label={translate("general.autostart")} checked={s.autostart} onChange={chooseAutostart} />
        <ConfigSwitch s={s} field="paste_on_enter" label="general.pasteOnEnter" hint={translate("general.pasteOnEnterHint")} />
        <ConfigSwitch s={s} field="strip_formatting" label="general.stripFormatting" hint={translate("general.stripFormattingHint", { key: "⇧↩" })} />
      </Group>

      <h3>{translate("settings.display")}</h3>
      <Group>
        <ConfigSwitch s={s} field="show_tray" label="general.tray" hint={translate("general.trayHint")} />
        <div class="block">
          <Row label={translate("general.appearance")} hint={translate("general.appearanceHint")}>
            <div class="segmented" role="radiogroup" aria-label={translate("general.appearance")}>
              {THEMES.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="radio"
                  aria-checked={config.theme === t.id}
                  class={config.theme === t.id ? "active" : undefined}
                  onClick={() => editConfig("theme", (c) => void (c.theme = t.id))}
                >
                  {translate(t.label)}
                </button>
              ))}
            </div>
          </Row>
          <ErrorLine text={saveErrorFor(s, "theme")} />
        </div>
        <div class="block">
          <Row label={translate("general.language")}>
            <select
              aria-label={translate("general.language")}
              value={config.language}
              onChange={(e) => {
                const language = (e.currentTarget as HTMLSelectElement).value;
                editConfig("language", (c) => void (c.language = language));
              }}
            >
              <option value="system">{translate("general.languageSystem", { language: languageName(currentLocale()) })}</option>
              {codes.map((code) => (
                <option key={code} value={code}>
                  {languageName(code)}
                </option>
              ))}
            </select>
          </Row>
          <ErrorLine text={saveErrorFor(s, "language")} />
          {isTranslated() && <p class="note">{translate("general.machineTranslated", { email: SUPPORT_EMAIL })}</p>}
        </div>
      </Group>

      <UpdatesSection s={s} />

      <h3>{translate("support.title")}</h3>
      {!s.historySaved && (
        <p class="error standalone" role="alert">
          {translate("support.notSaved")}
        </p>
      )}
      <Group>
        <Row label={translate("support.diagnostics")} hint={translate("support.diagnosticsHint", { email: SUPPORT_EMAIL })}>
          <button type="button" onClick={() => void invoke("open_log_folder").catch(() => {})}>
            {translate("support.openLog")}
          </button>
          <button type="button" onClick={copyDiagnostics}>
            {translate(s.copied ? "preview.copied" : "support.copy")}
          </button>
        </Row>
      </Group>
    </>
  );
}
