// The Privacy tab: ignored applications, passwords, secrets, the paste
// warning and its source applications.
//
// The frame passes in `TabProps<"privacy">` (store.ts): the shared page
// state with the loaded `config`, `defaults`, `appNames` and `permissions`,
// this tab's slot `PrivacySlot` (it lives as long as the page; `access`
// reads and sets it after an answer), `saveConfig`, `editConfig`,
// `setPermissions`, `addAppNames` (for `running_apps` answers). The frame
// calls `loadPasteSources` in start step 7, without waiting for it.

import type { ComponentChildren } from "preact";
import { invoke, translate, useId, type MessageKey } from "../keys";
import { concealedLifetimeOptions, optionLabel, secretLifetimeOptions, withCurrentOption, type Option } from "../options";
import { AppIcon } from "../shared";
import type { AppView, Config } from "../types";
import { ErrorLine, Gap, Group, Row, SwitchRow } from "./controls";
import {
  addSource,
  offeredForIgnoring,
  offeredSources,
  removeSource,
  sourceChoicesOf,
  sourceGroups,
  sourceKindKey,
  sourcesSummary,
  type PasteSourceView,
} from "./sources";
import type { SlotAccess, TabProps } from "./store";

export type { PasteSourceView } from "./sources";

// Answers of one command can overlap: only the latest request's is taken.
let sourcesRequest = 0;

// Asks for the effective source list; a refused answer keeps the one shown.
export async function loadPasteSources(access: SlotAccess<"privacy">): Promise<void> {
  const request = ++sourcesRequest;
  const list = await invoke<PasteSourceView[]>("paste_sources").catch(() => null);
  if (request === sourcesRequest && Array.isArray(list)) access.set({ sources: list });
}

// A list item: the application's icon, its name and a remove button.
function AppItem({ bundle, name, onRemove }: { bundle: string; name: string; onRemove: () => void }) {
  return (
    <li>
      <AppIcon bundle={bundle} size={18} initial={name} />
      <span class="app-name">{name}</span>
      <button type="button" class="remove" aria-label={translate("privacy.remove", { app: name })} onClick={onRemove}>
        ×
      </button>
    </li>
  );
}

// The picker of running applications: a first option that does nothing,
// then one per application.
function AppPicker({ apps, onPick }: { apps: readonly AppView[]; onPick: (bundle: string) => void }) {
  return (
    <select
      aria-label={translate("privacy.pickApp")}
      value=""
      onChange={(e) => {
        const value = (e.currentTarget as HTMLSelectElement).value;
        if (value !== "") onPick(value);
      }}
    >
      <option value="">{translate("privacy.pickApp")}</option>
      {apps.map((app) => (
        <option key={app.bundle} value={app.bundle}>
          {app.name}
        </option>
      ))}
    </select>
  );
}

// Under a list of applications: "Add app …" (or the picker and Cancel while
// picking), then "Restore defaults" and whatever the list adds.
function AppListButtons(p: {
  picking: boolean;
  apps: readonly AppView[];
  onOpen: () => void;
  onClose: () => void;
  onPick: (bundle: string) => void;
  onRestore: () => void;
  children?: ComponentChildren;
}) {
  return (
    <div class="buttons">
      {p.picking ? (
        <>
          <AppPicker
            apps={p.apps}
            onPick={(bundle) => {
              p.onClose();
              p.onPick(bundle);
            }}
          />
          <button type="button" onClick={p.onClose}>
            {translate("general.cancel")}
          </button>
        </>
      ) : (
        <button type="button" onClick={p.onOpen}>
          {translate("privacy.addApp")}
        </button>
      )}
      <button type="button" class="link" onClick={p.onRestore}>
        {translate("privacy.restore")}
      </button>
      {p.children}
    </div>
  );
}

function LifetimeSelect(p: {
  label: MessageKey;
  options: Option[];
  value: number;
  onChange: (value: number) => void;
  describedBy?: string;
}) {
  return (
    <label class="inline">
      <span>{translate(p.label)}</span>
      <select value={String(p.value)} aria-describedby={p.describedBy} onChange={(e) => p.onChange(Number((e.currentTarget as HTMLSelectElement).value))}>
        {p.options.map((o) => (
          <option key={o.value} value={String(o.value)}>
            {optionLabel(o)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function PrivacyTab({ state, config, slot, access, editConfig, addAppNames }: TabProps<"privacy">) {
  const capture = config.capture;
  const error = (control: string) => (state.saveError?.control === control ? state.saveError.text : "");
  const edit = (control: string, change: (c: Config) => void) => editConfig(control, change);
  const ids = useId();

  // Sends `running_apps`, learns the names and starts picking; a refused
  // answer leaves picking off.
  const startPicking = async (flag: "pickingIgnored" | "pickingSources") => {
    let running: AppView[];
    try {
      running = await invoke<AppView[]>("running_apps");
    } catch {
      return;
    }
    if (!Array.isArray(running)) return;
    addAppNames(running);
    access.set({ running, [flag]: true });
  };

  const changeSources = (change: (c: Config) => void) => {
    edit("capture.paste_sources", change);
    void loadPasteSources(access);
  };

  const ignoredName = (bundle: string) => state.appNames[bundle] ?? bundle;
  const sources = slot.sources;

  return (
    <>
      <h2>{translate("privacy.title")}</h2>

      <Group>
        <div class="block ignored">
          <Row label={translate("privacy.ignoredApps")} hint={translate("privacy.ignoredAppsHint")} />
          <ul class="apps">
            {capture.ignored_apps.map((bundle) => (
              <AppItem
                key={bundle}
                bundle={bundle}
                name={ignoredName(bundle)}
                onRemove={() =>
                  edit("capture.ignored_apps", (c) => {
                    c.capture.ignored_apps = c.capture.ignored_apps.filter((b) => b !== bundle);
                  })
                }
              />
            ))}
          </ul>
          <AppListButtons
            picking={slot.pickingIgnored}
            apps={offeredForIgnoring(slot.running, capture.ignored_apps)}
            onOpen={() => void startPicking("pickingIgnored")}
            onClose={() => access.set({ pickingIgnored: false })}
            onPick={(bundle) =>
              edit("capture.ignored_apps", (c) => {
                if (!c.capture.ignored_apps.includes(bundle)) c.capture.ignored_apps.push(bundle);
              })
            }
            onRestore={() =>
              edit("capture.ignored_apps", (c) => {
                c.capture.ignored_apps = [...(state.defaults?.capture.ignored_apps ?? [])];
              })
            }
          />
          <ErrorLine text={error("capture.ignored_apps")} />
        </div>
      </Group>

      <Gap />
      <Group>
        <div class="block passwords">
          <Row label={translate("privacy.passwords")} hint={translate("privacy.passwordsHint")} hintId={`${ids}-passwords`} />
          <div class="choices" role="radiogroup" aria-label={translate("privacy.passwords")} aria-describedby={`${ids}-passwords`}>
            {(
              [
                [true, "privacy.briefly", "privacy.brieflyHint"],
                [false, "privacy.ignore", "privacy.ignoreHint"],
              ] as const
            ).map(([briefly, label, hint]) => (
              <label class="choice" key={label}>
                <input
                  type="radio"
                  name="concealed"
                  aria-labelledby={`${ids}-${label}`}
                  aria-describedby={`${ids}-${label}-hint`}
                  checked={capture.keep_concealed_briefly === briefly}
                  onChange={() =>
                    edit("capture.keep_concealed_briefly", (c) => {
                      c.capture.keep_concealed_briefly = briefly;
                    })
                  }
                />
                <span class="text">
                  <span class="label" id={`${ids}-${label}`}>
                    {translate(label)}
                  </span>
                  <span class="hint" id={`${ids}-${label}-hint`}>
                    {translate(hint)}
                  </span>
                </span>
              </label>
            ))}
          </div>
          {capture.keep_concealed_briefly && (
            <div class="sub">
              <LifetimeSelect
                label="privacy.pasteableFor"
                options={withCurrentOption(concealedLifetimeOptions, capture.concealed_ttl_secs, "duration.seconds")}
                value={capture.concealed_ttl_secs}
                onChange={(v) =>
                  edit("capture.concealed_ttl_secs", (c) => {
                    c.capture.concealed_ttl_secs = v;
                  })
                }
              />
            </div>
          )}
          <ErrorLine text={error("capture.keep_concealed_briefly") || error("capture.concealed_ttl_secs")} />
        </div>
      </Group>

      <Gap />
      <Group>
        <div class="block secrets">
          <Row label={translate("privacy.detect")} hint={translate("privacy.detectHint")}>
            <input
              type="checkbox"
              role="switch"
              class="switch"
              aria-label={translate("privacy.detect")}
              checked={capture.detect_secrets}
              onChange={(e) => {
                const on = (e.currentTarget as HTMLInputElement).checked;
                edit("capture.detect_secrets", (c) => {
                  c.capture.detect_secrets = on;
                });
              }}
            />
          </Row>
          {capture.detect_secrets && (
            <div class="sub">
              <LifetimeSelect
                label="privacy.maskFor"
                describedBy={`${ids}-clears`}
                options={withCurrentOption(secretLifetimeOptions, capture.secret_ttl_secs, "duration.seconds")}
                value={capture.secret_ttl_secs}
                onChange={(v) =>
                  edit("capture.secret_ttl_secs", (c) => {
                    c.capture.secret_ttl_secs = v;
                  })
                }
              />
              <span class="hint" id={`${ids}-clears`}>
                {translate("privacy.clearsClipboard")}
              </span>
            </div>
          )}
          <ErrorLine text={error("capture.detect_secrets") || error("capture.secret_ttl_secs")} />
        </div>
      </Group>

      <Gap />
      <Group>
        <SwitchRow
          label={translate("privacy.warnPaste")}
          hint={translate("privacy.warnPasteHint", { key: "⌘V" })}
          checked={config.warn_paste}
          onChange={(on) =>
            edit("warn_paste", (c) => {
              c.warn_paste = on;
            })
          }
          error={error("warn_paste")}
        />
        {config.warn_paste && (
          <SwitchRow
            label={translate("privacy.warnPasteKeys", { key: "⌘V" })}
            hint={translate("privacy.warnPasteKeysHint", { key: "⌘V" })}
            checked={config.warn_paste_keys}
            onChange={(on) =>
              edit("warn_paste_keys", (c) => {
                c.warn_paste_keys = on;
              })
            }
            error={error("warn_paste_keys")}
          />
        )}
        {config.warn_paste && (
          <div class="block sources-block">
            <Row label={translate("privacy.sources")} hint={translate("privacy.sourcesHint")} />
            {slot.sourcesExpanded ? (
              <>
                <ul class="apps sources">
                  {sourceGroups(sources ?? []).map((group) => [
                    <li class="kind" key={`kind:${group.kind ?? "added"}`}>
                      {translate(sourceKindKey(group.kind))}
                    </li>,
                    ...group.rows.map((row) => (
                      <AppItem
                        key={`${group.kind ?? "added"}:${row.id}`}
                        bundle={row.id}
                        name={row.name}
                        onRemove={() =>
                          changeSources((c) => {
                            c.capture.paste_sources = removeSource(sourceChoicesOf(c.capture.paste_sources), row);
                          })
                        }
                      />
                    )),
                  ])}
                </ul>
                <AppListButtons
                  picking={slot.pickingSources}
                  apps={offeredSources(slot.running, sources ?? [])}
                  onOpen={() => void startPicking("pickingSources")}
                  onClose={() => access.set({ pickingSources: false })}
                  onPick={(bundle) =>
                    changeSources((c) => {
                      c.capture.paste_sources = addSource(sourceChoicesOf(c.capture.paste_sources), bundle);
                    })
                  }
                  onRestore={() =>
                    changeSources((c) => {
                      c.capture.paste_sources = { added: [], removed: [] };
                    })
                  }
                >
                  <button type="button" class="link" onClick={() => access.set({ sourcesExpanded: false })}>
                    {translate("privacy.sourcesHide")}
                  </button>
                </AppListButtons>
              </>
            ) : (
              sources && (
                <p class="sources-summary">
                  <SourcesSummary rows={sources} />{" "}
                  <button type="button" class="link" onClick={() => access.set({ sourcesExpanded: true })}>
                    {translate("privacy.sourcesShow")}
                  </button>
                </p>
              )
            )}
            <ErrorLine text={error("capture.paste_sources")} />
          </div>
        )}
      </Group>
    </>
  );
}

function SourcesSummary({ rows }: { rows: readonly PasteSourceView[] }) {
  const { names, more } = sourcesSummary(rows);
  return <span>{more > 0 ? translate("privacy.sourcesMore", { names, count: more }) : names}</span>;
}
