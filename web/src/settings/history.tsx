// The History tab: how clips are kept and captured, the two separators and
// clearing the history.
//
// The frame passes in `TabProps<"history">` (store.ts): the shared page
// state with the loaded `config`, this tab's slot `HistorySlot` (it lives
// as long as the page; `access` reads and sets it after an answer),
// `saveConfig`, `editConfig`, `setPermissions` (fast append asks for the
// keys permission), `addAppNames`. Start step 3, and every time the page
// takes a stored record again, sets the slot to `deriveSeparators(config)`.

import type { ComponentChildren } from "preact";
import { invoke, translate, type MessageKey } from "../keys";
import { maxSizeOptions, optionLabel, retentionOptions, withCurrentOption, type Option } from "../options";
import { escapeSeparator, separatorMode, separatorModes, separatorText, type SeparatorMode } from "../shared";
import type { CaptureSettings, Config } from "../types";
import { ErrorLine, Gap, Group, Row, SwitchRow } from "./controls";
import type { HistorySlot } from "./slots";
import { saveErrorFor, type TabProps } from "./store";

// The separator modes and edit texts of a stored record.
export function deriveSeparators(config: Config): Partial<HistorySlot> {
  const merge = config.capture.merge_separator;
  const combine = config.capture.combine_separator;
  return {
    mergeMode: separatorMode(merge),
    mergeText: escapeSeparator(merge),
    combineMode: separatorMode(combine),
    combineText: escapeSeparator(combine),
  };
}

type NumberField = "retention_days" | "max_chars";
type FlagField = "record_images" | "record_remote" | "replace_extended";

function NumberSelect(p: { label: string; options: Option[]; value: number; onChange: (value: number) => void }) {
  return (
    <select
      aria-label={p.label}
      value={String(p.value)}
      onChange={(e) => p.onChange(Number((e.currentTarget as HTMLSelectElement).value))}
    >
      {p.options.map((o) => (
        <option key={o.value} value={String(o.value)}>
          {optionLabel(o)}
        </option>
      ))}
    </select>
  );
}

function ModeSelect(p: { label: string; value: SeparatorMode; onChange: (mode: SeparatorMode) => void }) {
  return (
    <select
      aria-label={p.label}
      value={p.value}
      onChange={(e) => p.onChange((e.currentTarget as HTMLSelectElement).value as SeparatorMode)}
    >
      {separatorModes.map((m) => (
        <option key={m.mode} value={m.mode}>
          {translate(m.key)}
        </option>
      ))}
    </select>
  );
}

// The custom separator's text field; it saves on commit (Enter or leaving
// the field), not on every keystroke.
function SeparatorField(p: { label: string; value: string; onInput: (text: string) => void; onCommit: () => void }) {
  return (
    <input
      type="text"
      class="separator"
      aria-label={p.label}
      maxLength={40}
      autocomplete="off"
      spellcheck={false}
      value={p.value}
      onInput={(e) => p.onInput((e.currentTarget as HTMLInputElement).value)}
      onChange={p.onCommit}
    />
  );
}

export function HistoryTab({ state, config, slot, access, editConfig, setPermissions }: TabProps<"history">) {
  const capture: CaptureSettings = config.capture;
  const error = (control: string) => saveErrorFor(state, control);

  const setNumber = (field: NumberField, value: number) =>
    editConfig(`capture.${field}`, (c) => {
      c.capture[field] = value;
    });
  const setFlag = (field: FlagField) => (on: boolean) =>
    editConfig(`capture.${field}`, (c) => {
      c.capture[field] = on;
    });

  // Both separators are written together, from the newest modes and texts;
  // a refused save shows under the separator that was changed.
  type Which = "merge" | "combine";
  const control = (which: Which) => `capture.${which}_separator`;
  const applySeparators = (which: Which) => {
    const s = access.get();
    editConfig(control(which), (c) => {
      c.capture.merge_separator = separatorText(s.mergeMode, s.mergeText);
      c.capture.combine_separator = separatorText(s.combineMode, s.combineText);
    });
  };
  const setMode = (which: Which) => (mode: SeparatorMode) => {
    access.set(which === "merge" ? { mergeMode: mode } : { combineMode: mode });
    applySeparators(which);
  };
  const setText = (which: "mergeText" | "combineText") => (text: string) => access.set({ [which]: text });

  // Without the input-monitoring permission the switch asks for it; the
  // setting is stored as chosen and shows on once the permission is there.
  const setFastAppend = async (on: boolean) => {
    if (on && !state.permissions.keys) {
      const answer = await invoke("request_permission", { permission: "keys" }).catch(() => null);
      if (answer !== null) setPermissions(answer);
    }
    editConfig("fast_append", (c) => {
      c.fast_append = on;
    });
  };

  const clearHistory = async () => {
    let removed: number;
    try {
      removed = await invoke<number>("clear_history");
    } catch {
      return; // the confirmation stays
    }
    access.set({ confirmingClear: false, clearedText: translate("history.cleared", { count: removed }) });
  };

  // A row with a select, and what belongs to it, over the line of its
  // refused save.
  const selectRow = (label: MessageKey, hint: MessageKey, control: string, select: ComponentChildren, more?: ComponentChildren) => (
    <div class="block">
      <Row label={translate(label)} hint={translate(hint)}>
        {select}
      </Row>
      {more}
      <ErrorLine text={error(control)} />
    </div>
  );

  return (
    <>
      <h2>{translate("tab.history")}</h2>
      <h3>{translate("settings.storage")}</h3>
      <Group>
        {selectRow(
          "history.keep",
          "history.keepHint",
          "capture.retention_days",
          <NumberSelect
            label={translate("history.keep")}
            options={withCurrentOption(retentionOptions, capture.retention_days, "retention.days")}
            value={capture.retention_days}
            onChange={(v) => setNumber("retention_days", v)}
          />,
        )}
        {selectRow(
          "history.maxSize",
          "history.maxSizeHint",
          "capture.max_chars",
          <NumberSelect
            label={translate("history.maxSize")}
            options={withCurrentOption(maxSizeOptions, capture.max_chars, "maxSize.chars")}
            value={capture.max_chars}
            onChange={(v) => setNumber("max_chars", v)}
          />,
        )}
        <SwitchRow
          label={translate("history.recordImages")}
          hint={translate("history.recordImagesHint")}
          checked={capture.record_images}
          onChange={setFlag("record_images")}
          error={error("capture.record_images")}
        />
        <SwitchRow
          label={translate("history.recordRemote")}
          hint={translate("history.recordRemoteHint")}
          checked={capture.record_remote}
          onChange={setFlag("record_remote")}
          error={error("capture.record_remote")}
        />
        <SwitchRow
          label={translate("history.ignoreTransient")}
          hint={translate("history.ignoreTransientHint")}
          checked={capture.ignore_transient && capture.ignore_auto_generated}
          onChange={(on) =>
            editConfig("capture.ignore_transient", (c) => {
              c.capture.ignore_transient = on;
              c.capture.ignore_auto_generated = on;
            })
          }
          error={error("capture.ignore_transient")}
        />
      </Group>

      <h3>{translate("settings.copying")}</h3>
      <Group>
        <SwitchRow
          label={translate("history.replaceExtended")}
          hint={translate("history.replaceExtendedHint", { seconds: capture.replace_window_secs })}
          checked={capture.replace_extended}
          onChange={setFlag("replace_extended")}
          error={error("capture.replace_extended")}
        />
        <SwitchRow
          class="fast-append"
          label={translate("history.fastAppend")}
          hint={
            <>
              {translate("history.fastAppendHint")}
              {!state.permissions.keys && <span class="permission-note">{translate("history.fastAppendPermission")}</span>}
            </>
          }
          checked={config.fast_append && state.permissions.keys}
          onChange={(on) => void setFastAppend(on)}
          error={error("fast_append")}
        />
        {selectRow(
          "history.separator",
          "history.separatorHint",
          control("merge"),
          <ModeSelect label={translate("history.separator")} value={slot.mergeMode} onChange={setMode("merge")} />,
          slot.mergeMode === "custom" && (
            <Row label={translate("history.customSeparator")} hint={translate("history.customSeparatorHint")}>
              <SeparatorField
                label={translate("history.customSeparator")}
                value={slot.mergeText}
                onInput={setText("mergeText")}
                onCommit={() => applySeparators("merge")}
              />
            </Row>
          ),
        )}
      </Group>

      <h3>{translate("settings.combining")}</h3>
      <Group>
        {selectRow(
          "history.combineSeparator",
          "history.combineSeparatorHint",
          control("combine"),
          <>
            {slot.combineMode === "custom" && (
              <SeparatorField
                label={translate("history.customSeparator")}
                value={slot.combineText}
                onInput={setText("combineText")}
                onCommit={() => applySeparators("combine")}
              />
            )}
            <ModeSelect label={translate("history.combineSeparator")} value={slot.combineMode} onChange={setMode("combine")} />
          </>,
        )}
      </Group>

      <Gap />
      <Group>
        <Row label={translate("history.clear")} hint={slot.clearedText || translate("history.clearHint")} class="clear">
          {slot.confirmingClear ? (
            <>
              <button type="button" class="danger" onClick={() => void clearHistory()}>
                {translate("history.clearConfirm")}
              </button>
              <button type="button" onClick={() => access.set({ confirmingClear: false })}>
                {translate("general.cancel")}
              </button>
            </>
          ) : (
            <button type="button" onClick={() => access.set({ confirmingClear: true })}>
              {`${translate("history.clear")} …`}
            </button>
          )}
        </Row>
      </Group>
    </>
  );
}
