// The shortcut recorder of the two shortcut rows: idle, or recording one
// field. While a row records, the current shortcuts are given back to the
// system so that they do not fire while keys are pressed.

import { composing, invoke, translate } from "../keys";
import { recordHotkey } from "../shared";
import { settings, type ShortcutField } from "./store";

export function startRecording(field: ShortcutField): void {
  settings.set({ hotkeyError: "", hotkeyErrorField: field, recording: field, pendingKeys: "" });
  invoke("suspend_hotkey").catch(() => {});
}

export function stopRecording(): void {
  settings.set({ recording: null });
  invoke("resume_hotkey").catch(() => {});
}

export function onRecordKey(event: KeyboardEvent): void {
  const field = settings.get().recording;
  // A key an input method is composing with belongs to its composition.
  if (!field || composing(event)) return;
  event.preventDefault();
  const record = recordHotkey({
    key: event.key,
    code: event.code,
    metaKey: event.metaKey,
    ctrlKey: event.ctrlKey,
    altKey: event.altKey,
    shiftKey: event.shiftKey,
  });
  switch (record.type) {
    case "pending":
      settings.set({ pendingKeys: record.display });
      break;
    case "done":
      void applyShortcut(field, record.accelerator);
      break;
    case "cancel":
      stopRecording();
      break;
    case "invalid":
      settings.set({ hotkeyError: translate(record.reason) });
      break;
  }
}

// Registers `accelerator` for `field` (and the skip shortcut's switch); the
// native side stores it. A refusal keeps the old value, says why under the
// row and registers the old shortcuts again.
export async function applyShortcut(field: ShortcutField, accelerator: string, on?: boolean): Promise<void> {
  const switchedOn = on ?? settings.get().config?.skip_hotkey_on ?? true;
  settings.set({ recording: null, hotkeyErrorField: field, hotkeyError: "" });
  try {
    if (field === "hotkey") {
      await invoke("set_hotkey", { hotkey: accelerator });
    } else {
      await invoke("set_skip_hotkey", { hotkey: accelerator, on: switchedOn });
    }
  } catch (error) {
    settings.set({ hotkeyError: translate("general.hotkeyTaken", { error: String(error) }) });
    invoke("resume_hotkey").catch(() => {});
    return;
  }
  settings.set((s) => {
    if (!s.config) return {};
    const config = { ...s.config, [field]: accelerator };
    if (field === "skip_hotkey") config.skip_hotkey_on = switchedOn;
    return { config };
  });
}
