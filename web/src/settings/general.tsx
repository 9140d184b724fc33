// The General tab: permissions, the two shortcuts, how pasting works, the
// menu-bar icon, appearance, language, updates and support.

import { translate } from "../keys";
import type { SettingsState } from "./store";

export function GeneralTab({ s: _s }: { s: SettingsState }) {
  return <h2>{translate("tab.general")}</h2>;
}
