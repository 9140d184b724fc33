// The view tabs: all clips, pinned clips and one tab per collection. The
// collection tabs that do not fit move into the overflow menu; they stay in
// the document, invisible, so that they can still be measured.

import { useLayoutEffect, useRef } from "preact/hooks";
import { translate } from "../keys";
import { fitTabs, type ViewTab } from "../shared";
import { toggleTabMenu } from "./actions";
import { Chevron } from "./icons";
import { chooseTab } from "./load";
import { panel } from "./store";

const GAP = 4;

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

const widthOf = (el: Element | null): number => (el ? el.getBoundingClientRect().width : 0);

// Works out which collection tabs fit into the bar.
function measureTabs(bar: HTMLElement, collectionCount: number, tabIndex: number): void {
  const style = getComputedStyle(bar);
  const inner = bar.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const widths = [...bar.querySelectorAll("[data-collection]")].map(widthOf);
  const fixed = [...bar.querySelectorAll(".tab[data-fixed]")].reduce((sum, el) => sum + widthOf(el), 0) + GAP;
  const hint = bar.querySelector(".tabs-hint");
  const hintWidth = hint ? widthOf(hint) + GAP : GAP;
  const more = widthOf(bar.querySelector(".tab-more"));
  const room = inner - fixed - hintWidth - 8;
  const hidden =
    widths.length === collectionCount ? fitTabs(widths, room, more, GAP, tabIndex - 2).hidden : [];
  if (!sameList(hidden, panel.get().hiddenTabs)) panel.set({ hiddenTabs: hidden });
}

export interface TabBarProps {
  tabs: readonly ViewTab[];
  activeIndex: number;
  rowCount: number;
  hiddenTabs: readonly number[];
  menuOpen: boolean;
}

export function TabBar({ tabs, activeIndex, rowCount, hiddenTabs, menuOpen }: TabBarProps) {
  const bar = useRef<HTMLElement>(null);
  const collectionCount = tabs.length - 2;

  // Again whenever the bar changes size.
  useLayoutEffect(() => {
    const element = bar.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      const s = panel.get();
      measureTabs(element, s.collections.length, s.tabIndex);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // And whenever the collections, the active tab or the number of rows change.
  const names = tabs.map((t) => t.collection?.name ?? t.key).join("\u0000");
  useLayoutEffect(() => {
    if (bar.current) measureTabs(bar.current, collectionCount, activeIndex);
  }, [names, activeIndex, rowCount, collectionCount]);

  const hidden = new Set(hiddenTabs);
  return (
    <nav class="tabbar" ref={bar} aria-label={translate("tabs.label")}>
      {tabs.map((tab, i) => {
        const active = i === activeIndex;
        const collection = tab.collection;
        const isHidden = collection !== null && hidden.has(i - 2);
        let cls = active ? "tab active" : "tab";
        if (isHidden) cls += " hidden-tab";
        return (
          <button
            key={tab.key}
            type="button"
            class={cls}
            data-collection={collection ? String(collection.id) : undefined}
            data-fixed={collection ? undefined : ""}
            aria-current={active ? "page" : undefined}
            aria-hidden={isHidden ? "true" : undefined}
            tabIndex={-1}
            title={collection ? collection.name : undefined}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => chooseTab(i)}
          >
            {collection && <span class="dot" style={{ backgroundColor: collection.color }} />}
            <span class={collection ? "tab-name collection-name" : "tab-name"}>
              {collection ? collection.name : translate(i === 0 ? "tabs.all" : "tabs.pinned")}
            </span>
            {active && <span class="tab-count">{rowCount}</span>}
          </button>
        );
      })}
      <button
        type="button"
        class={hiddenTabs.length > 0 ? "tab-more" : "tab-more hidden-tab"}
        // The name holds the visible count too, so that it can be spoken
        // and heard as it is shown.
        aria-label={`+${hiddenTabs.length} ${translate("tabs.more")}`}
        title={translate("tabs.more")}
        aria-haspopup="listbox"
        aria-expanded={menuOpen}
        aria-hidden={hiddenTabs.length > 0 ? undefined : "true"}
        tabIndex={-1}
        onMouseDown={(e) => e.preventDefault()}
        onClick={toggleTabMenu}
      >
        <span>+{hiddenTabs.length}</span>
        <Chevron size={12} />
      </button>
      <div class="tabs-hint">
        <kbd>⇥</kbd>
        <span>{translate("tabs.hint")}</span>
      </div>
    </nav>
  );
}
