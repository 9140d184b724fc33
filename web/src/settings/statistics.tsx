// The Statistics tab: the usage counters, their chart and the usage report.
//
// The frame passes in `TabProps<"statistics">` (store.ts): the shared page
// state with the loaded `config` (`send_usage_weekly`), this tab's slot
// `StatisticsSlot` (it lives as long as the page, although the panel starts
// afresh each time the tab is shown), `saveConfig`, `editConfig` (writing
// `send_usage_weekly`), `setPermissions`, `addAppNames`.
// Import only types from ./store: it imports this file.

import { translate } from "../keys";
import type { TabProps } from "./store";

// Nothing of the panel outlives the tab.
export type StatisticsSlot = Record<string, never>;

export const initialStatisticsSlot: StatisticsSlot = {};

export function StatisticsTab(_props: TabProps<"statistics">) {
  return <h2>{translate("tab.statistics")}</h2>;
}
