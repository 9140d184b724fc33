// The History tab: how clips are kept and captured, the two separators and
// clearing the history.
//
// The frame passes in `TabProps<"history">` (store.ts): the shared page
// state with the loaded `config`, this tab's slot `HistorySlot` (it lives
// as long as the page; `access` reads and sets it after an answer),
// `saveConfig`, `editConfig`, `setPermissions` (fast append asks for the
// keys permission), `addAppNames`. Start step 3, and every time the page
// takes a stored record again, sets the slot to `deriveSeparators(config)`.
// Import only types from ./store: it imports this file.

import { translate } from "../keys";
import { escapeSeparator, separatorMode, type SeparatorMode } from "../shared";
import type { Config } from "../types";
import type { TabProps } from "./store";

export interface HistorySlot {
  mergeMode: SeparatorMode;
  mergeText: string;
  combineMode: SeparatorMode;
  combineText: string;
  confirmingClear: boolean;
  clearedText: string;
}

export const initialHistorySlot: HistorySlot = {
  mergeMode: "none",
  mergeText: "",
  combineMode: "newline",
  combineText: "\\n",
  confirmingClear: false,
  clearedText: "",
};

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

export function HistoryTab(_props: TabProps<"history">) {
  return <h2>{translate("tab.history")}</h2>;
}
