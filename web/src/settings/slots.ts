// The state each tab keeps while another tab is shown, and how a new page
// starts it. The page's store holds these; the tabs read and set them
// through it, so this file imports no tab and no tab is imported by the
// store.

import type { SeparatorMode } from "../shared";
import type { AppView, Collection } from "../types";
import type { PasteSourceView } from "./sources";

// The History tab: the two separators' modes and edit texts (derived from
// the stored record), and clearing.
export interface HistorySlot {
  mergeMode: SeparatorMode;
  mergeText: string;
  combineMode: SeparatorMode;
  combineText: string;
  confirmingClear: boolean;
  clearedText: string;
}

// The Collections tab: the list, the name typed for a new one, the one
// whose deletion is being confirmed and the error line.
export interface CollectionsSlot {
  collections: Collection[];
  newName: string;
  confirming: number | null;
  error: string;
}

// The Privacy tab: the running applications, the pickers, the source list
// (none until it arrives) and whether it is expanded.
export interface PrivacySlot {
  running: AppView[];
  pickingIgnored: boolean;
  pickingSources: boolean;
  sources: PasteSourceView[] | null;
  sourcesExpanded: boolean;
}

// Nothing of the Statistics panel outlives the tab.
export type StatisticsSlot = Record<string, never>;

export interface TabSlots {
  history: HistorySlot;
  collections: CollectionsSlot;
  privacy: PrivacySlot;
  statistics: StatisticsSlot;
}

export const initialSlots: TabSlots = {
  history: {
    mergeMode: "none",
    mergeText: "",
    combineMode: "newline",
    combineText: "\\n",
    confirmingClear: false,
    clearedText: "",
  },
  collections: { collections: [], newName: "", confirming: null, error: "" },
  privacy: { running: [], pickingIgnored: false, pickingSources: false, sources: null, sourcesExpanded: false },
  statistics: {},
};
