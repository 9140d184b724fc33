// Module settings: the settings page (window "settings"). A sidebar with the
// five tabs and the quit button, and the content section that shows the
// current tab alone; a drag strip across the top moves the window.

import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { currentWindow, invoke, startPage, translate, type MessageKey } from "../keys";
import { CollectionsTab } from "./collections";
import { ChartIcon, ClockIcon, FolderIcon, PowerIcon, ShieldIcon, SlidersIcon } from "./controls";
import { addAppNames, editConfig, resolveTab, saveConfig, setPermissions, showTab, startListeners, startSettings } from "./frame";
import { GeneralTab } from "./general";
import { HistoryTab } from "./history";
import { PrivacyTab } from "./privacy";
import { StatisticsTab } from "./statistics";
import { settings, slotAccess, useSettings, type SettingsState, type TabId, type TabProps, type TabSlots } from "./store";

export { parseUpdateNotes, progressPercent } from "./updates_state";

const TABS: readonly { id: TabId; label: MessageKey; icon: () => ComponentChildren }[] = [
  { id: "general", label: "tab.general", icon: SlidersIcon },
  { id: "history", label: "tab.history", icon: ClockIcon },
  { id: "collections", label: "tab.collections", icon: FolderIcon },
  { id: "privacy", label: "tab.privacy", icon: ShieldIcon },
  { id: "statistics", label: "tab.statistics", icon: ChartIcon },
];

function Sidebar({ tab, appName, appVersion }: { tab: TabId; appName: string; appVersion: string }) {
  return (
    <nav class="sidebar" aria-label={translate("settings.sections")}>
      {TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          class={t.id === tab ? "tab active" : "tab"}
          aria-current={t.id === tab ? "page" : undefined}
          onClick={() => showTab(t.id)}
        >
          <t.icon />
          <span>{translate(t.label)}</span>
        </button>
      ))}
      <div class="spacer" />
      <button type="button" class="tab quit" onClick={() => void invoke("quit").catch(() => {})}>
        <PowerIcon />
        <span>{translate("tray.quit")}</span>
      </button>
      {appVersion && <p class="version">{`${appName} ${appVersion}`}</p>}
    </nav>
  );
}

function tabProps<K extends keyof TabSlots>(s: SettingsState, key: K): TabProps<K> | null {
  if (!s.config) return null;
  return {
    state: s,
    config: s.config,
    slot: s.slots[key],
    access: slotAccess(key),
    saveConfig,
    editConfig,
    setPermissions,
    addAppNames,
  };
}

function TabContent({ s }: { s: SettingsState }) {
  switch (s.tab) {
    case "general":
      return <GeneralTab s={s} />;
    case "history": {
      const props = tabProps(s, "history");
      return props && <HistoryTab {...props} />;
    }
    case "collections": {
      const props = tabProps(s, "collections");
      return props && <CollectionsTab {...props} />;
    }
    case "privacy": {
      const props = tabProps(s, "privacy");
      return props && <PrivacyTab {...props} />;
    }
    case "statistics": {
      const props = tabProps(s, "statistics");
      return props && <StatisticsTab {...props} />;
    }
  }
}

export function SettingsApp() {
  const s = useSettings();
  useEffect(() => {
    const stop = startListeners();
    void startSettings().catch((e: unknown) => console.error("the settings did not load:", e));
    return stop;
  }, []);
  // Nothing shows until the page's copy of the configuration is there.
  if (!s.config) return null;
  return (
    <div class="settings">
      <div class="drag-strip" onMouseDown={(e) => e.button === 0 && void currentWindow.startDragging().catch(() => {})} />
      <div class="window">
        <Sidebar tab={s.tab} appName={s.appName} appVersion={s.appVersion} />
        <main class="content">
          <TabContent s={s} />
        </main>
      </div>
    </div>
  );
}

// Loaded outside a page (the tests of the pure functions) the module only
// exports.
if (typeof document !== "undefined") {
  // The first tab is the one the location names, else General.
  settings.set({ tab: resolveTab(location.hash.replace(/^#/, "")) ?? "general" });
  startPage(SettingsApp).catch((e: unknown) => console.error("the settings page did not start:", e));
}
