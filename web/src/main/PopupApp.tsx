// The panel's root: the header with the search field, the view tabs, the
// banners, the list with the preview beside it, and the footer; or only the
// required-update screen.

import { useEffect, useMemo } from "preact/hooks";
import { invoke } from "../keys";
import { markedClips } from "../shared";
import { Banners, RequiredUpdate } from "./Banners";
import { ClipList } from "./ClipList";
import { suggestionsFor } from "./complete";
import { Footer } from "./Footer";
import { Header, SuggestionList } from "./Header";
import { startPanel } from "./load";
import { Preview } from "./Preview";
import { activeTab, currentClip, marked, panel, tabsOf, usePanel, useRedrawnQueue } from "./store";
import { TabBar } from "./Tabs";

// Opens the viewer for the current picture, or closes it.
export function toggleViewer(): void {
  panel.set((s) => ({ viewing: !s.viewing }));
}

// While an update is required only Escape works: it hides the panel.
function useRequiredUpdateKeys(required: boolean): void {
  useEffect(() => {
    if (!required) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape" && e.type === "keydown") void invoke("hide").catch(() => {});
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [required]);
}

export function PopupApp() {
  const s = usePanel();
  useRedrawnQueue();
  useEffect(() => startPanel(), []);
  const required = s.updateNotice.stage === "required";
  useRequiredUpdateKeys(required);

  const suggestions = useMemo(() => suggestionsFor(s.query, s.collections, s.rows), [s.query, s.collections, s.rows]);
  const tabs = useMemo(() => tabsOf(s), [s.collections]);
  const tab = activeTab(s);
  const colors = useMemo(
    () => (tab.key === "all" ? new Map(s.collections.map((c) => [c.id, c.color])) : null),
    [tab.key, s.collections],
  );
  const ids = useMemo(() => marked(s), [s.rows, s.selection, s.cursor]);
  const current = currentClip(s);

  if (required) {
    return (
      <main class="panel">
        <RequiredUpdate version={s.updateNotice.version ?? ""} reason={s.updateNotice.reason ?? ""} />
      </main>
    );
  }
  const activeIndex = tabs[s.tabIndex] ? s.tabIndex : 0;
  return (
    <main class="panel">
      <Header query={s.query} suggestions={suggestions} />
      <SuggestionList query={s.query} suggestions={suggestions} suggestionIndex={s.suggestionIndex} />
      <TabBar
        tabs={tabs}
        activeIndex={activeIndex}
        rowCount={s.rows.length}
        hiddenTabs={s.hiddenTabs}
        menuOpen={s.tabMenuOpen}
      />
      <Banners state={s} />
      <div class="body">
        <ClipList
          rows={s.rows}
          cursor={s.cursor}
          query={s.query}
          marked={ids}
          collectionColors={colors}
          now={s.now}
        />
        <Preview
          current={current}
          markedClips={ids.length > 0 ? markedClips(s.rows, ids) : []}
          query={s.query}
          collections={s.collections}
          missingFiles={s.missingFiles}
          now={s.now}
          combineSeparator={s.combineSeparator}
          hotkey={s.hotkey}
          pasteOnEnter={s.pasteOnEnter}
          editor={null}
          onPictureClick={toggleViewer}
        />
      </div>
      <Footer
        editing={s.editing !== null}
        markedCount={ids.length}
        current={current}
        pasteOnEnter={s.pasteOnEnter}
        stripFormatting={s.stripFormatting}
        status={s.status}
        foundUpdateVersion={s.foundUpdate?.version ?? null}
      />
    </main>
  );
}
