// The panel's root: the header with the search field, the view tabs, the
// banners, the list with the preview beside it, and the footer; or only the
// required-update screen.

import { useEffect, useMemo } from "preact/hooks";
import { markedClips } from "../shared";
import { rowDoubleClick, rowMouseDown, runAction } from "./actions";
import { Banners, RequiredUpdate } from "./Banners";
import { CLIPS_ID, ClipList, clipRowId } from "./ClipList";
import { Editor } from "./Editor";
import { suggestionsFor } from "./complete";
import { Footer } from "./Footer";
import { Header, SUGGESTIONS_ID, SuggestionList, suggestionId, type SearchTarget } from "./Header";
import { listenToKeys } from "./keyboard";
import { startPanel } from "./load";
import { Overlays } from "./Overlays";
import { Overview } from "./Overview";
import { Preview } from "./Preview";
import { activeTab, clampIndex, currentClip, marked, tabsOf, usePanel, useRedrawnQueue, type PanelState } from "./store";
import { TabBar } from "./Tabs";

const toggleViewer = () => runAction({ type: "toggleViewer" });

// The list the search field's arrows move in, and its current entry.
function searchTarget(s: PanelState, suggestionCount: number, listShown: boolean): SearchTarget | null {
  if (suggestionCount > 0) {
    return { list: SUGGESTIONS_ID, active: suggestionId(clampIndex(s.suggestionIndex, suggestionCount)) };
  }
  const current = currentClip(s);
  if (!listShown || !current) return null;
  return { list: CLIPS_ID, active: clipRowId(current.id) };
}

export function PopupApp() {
  const s = usePanel();
  useRedrawnQueue();
  useEffect(() => startPanel(), []);
  useEffect(() => listenToKeys(), []);
  const required = s.updateNotice.stage === "required";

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
  const overview = s.holdOverview || s.toggledOverview;
  return (
    <main class="panel">
      <Header query={s.query} target={searchTarget(s, suggestions.length, !overview)} />
      <SuggestionList query={s.query} suggestions={suggestions} suggestionIndex={s.suggestionIndex} />
      <TabBar
        tabs={tabs}
        activeIndex={activeIndex}
        rowCount={s.rows.length}
        hiddenTabs={s.hiddenTabs}
        menuOpen={s.tabMenuOpen}
      />
      <Banners state={s} />
      {overview ? (
        <Overview />
      ) : (
        <div class="body">
          <ClipList
            rows={s.rows}
            cursor={s.cursor}
            query={s.query}
            marked={ids}
            collectionColors={colors}
            now={s.now}
            onRowMouseDown={rowMouseDown}
            onRowDblClick={rowDoubleClick}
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
            editor={s.editing !== null && s.editing === current?.id ? <Editor text={s.editText} /> : null}
            onPictureClick={toggleViewer}
          />
        </div>
      )}
      <Footer
        editing={s.editing !== null}
        markedCount={ids.length}
        current={current}
        pasteOnEnter={s.pasteOnEnter}
        stripFormatting={s.stripFormatting}
        status={s.status}
        foundUpdateVersion={s.foundUpdate?.version ?? null}
      />
      <Overlays state={s} />
    </main>
  );
}
