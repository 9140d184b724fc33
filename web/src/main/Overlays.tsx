// The four overlays of the panel: the actions menu, the overflow menu of the
// view tabs, the collection picker and the expiry menu. Only one is open at
// a time; while it is, keys go to it (see keyboard.ts) and its backdrop
// takes the clicks.

import type { ComponentChildren } from "preact";
import { invoke, translate } from "../keys";
import { filterCollections, pickerChoices, type PickerChoice } from "../shared";
import type { Collection } from "../types";
import {
  ACTIONS_FIELD_ID,
  EXPIRY_LIST_ID,
  PICKER_FIELD_ID,
  TAB_MENU_FIELD_ID,
  applyPickerChoice,
  chooseExpiry,
  chooseTabMenuEntry,
  closeActions,
  closePicker,
  closeTabMenu,
  expiryChoices,
  expiryEntryId,
  filteredActions,
  firstEnabled,
  hiddenCollections,
  runAction,
  type ActionEntry,
} from "./actions";
import { ActionIcon } from "./icons";
import { clampIndex, currentClip, panel, type PanelState } from "./store";

// The text field at the top of an overlay: it keeps the focus, filters the
// list and names the highlighted entry, as a combobox does.
function FilterField({
  onFilter,
  placeholder,
  list,
  active,
  id,
  value,
}: {
  id: string;
  value: string;
  placeholder: string;
  list: string;
  active: string | undefined;
  onFilter: (filter: string) => void;
}) {
  return (
    <input
      id={id}
      value={value}
      placeholder={placeholder}
      aria-label={placeholder}
      role="combobox"
      aria-expanded="true"
      aria-controls={list}
      aria-activedescendant={active}
      class="overlay-field"
      type="text"
      autocomplete="off"
      spellcheck={false}
      onInput={(e) => onFilter(e.currentTarget.value)}
    />
  );
}

// The entries of a list in groups; a divider goes before every group but
// the first. A listbox holds options and groups only, so the dividers are
// drawn inside the groups and hidden from assistive technology.
function Group({ first, children }: { first: boolean; children: ComponentChildren }) {
  return (
    <div role="group">
      {!first && <div class="divider" aria-hidden="true" />}
      {children}
    </div>
  );
}

// Runs of consecutive items with the same group key, with their indexes.
function runsOf<T>(items: readonly T[], groupOf: (item: T) => unknown): { item: T; index: number }[][] {
  const runs: { item: T; index: number }[][] = [];
  items.forEach((item, index) => {
    const last = runs[runs.length - 1];
    if (last && groupOf(last[0]!.item) === groupOf(item)) last.push({ item, index });
    else runs.push([{ item, index }]);
  });
  return runs;
}

// Clicks on entries keep the focus where it is (the menu's field).
const keepFocus = (e: MouseEvent) => e.preventDefault();

function Entry({
  id,
  highlighted,
  disabled,
  danger,
  title,
  onChoose,
  children,
}: {
  id: string;
  highlighted: boolean;
  disabled?: boolean;
  danger?: boolean;
  title?: string;
  onChoose: () => void;
  children: ComponentChildren;
}) {
  let cls = "entry";
  if (highlighted) cls += " highlighted";
  if (disabled) cls += " disabled";
  if (danger) cls += " danger";
  return (
    <div
      id={id}
      class={cls}
      role="option"
      aria-selected={highlighted}
      aria-disabled={disabled ? "true" : undefined}
      title={title}
      onMouseDown={keepFocus}
      onClick={disabled ? undefined : onChoose}
    >
      {children}
    </div>
  );
}

function chooseAction(entry: ActionEntry): void {
  if (entry.disabled) return;
  closeActions();
  runAction(entry.action);
}

export const ACTIONS_LIST_ID = "actions-list";
const actionEntryId = (entry: ActionEntry) => `action-${entry.id}`;

export function ActionsMenu({ state }: { state: PanelState }) {
  const entries = filteredActions(state, state.actionsFilter);
  const highlighted = entries[state.actionIndex];
  return (
    <div class="scrim" onMouseDown={(e) => e.target === e.currentTarget && (e.preventDefault(), closeActions())}>
      <div class="overlay actions-menu" role="dialog" aria-modal="true" aria-label={translate("actions.title")}>
        <FilterField
          id={ACTIONS_FIELD_ID}
          value={state.actionsFilter}
          placeholder={translate("actions.search")}
          list={ACTIONS_LIST_ID}
          active={highlighted ? actionEntryId(highlighted) : undefined}
          onFilter={(filter) =>
            panel.set({ actionsFilter: filter, actionIndex: firstEnabled(filteredActions(panel.get(), filter)) })
          }
        />
        <div class="overlay-list">
          {entries.length === 0 && <div class="overlay-empty">{translate("actions.empty")}</div>}
          <div id={ACTIONS_LIST_ID} role="listbox" aria-label={translate("actions.title")}>
            {runsOf(entries, (e) => e.group).map((run, r) => (
              <Group key={run[0]!.item.id} first={r === 0}>
                {run.map(({ item: entry, index: i }) => (
                  <Entry
                    key={entry.id}
                    id={actionEntryId(entry)}
                    highlighted={i === state.actionIndex}
                    disabled={entry.disabled !== undefined}
                    danger={entry.danger === true}
                    title={entry.disabled ? translate(entry.disabled) : undefined}
                    onChoose={() => chooseAction(entry)}
                  >
                    <ActionIcon name={entry.glyph} size={16} />
                    <span class="entry-label">{translate(entry.label)}</span>
                    {entry.keys && <kbd>{entry.keys}</kbd>}
                  </Entry>
                ))}
              </Group>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

const TAB_MENU_LIST_ID = "tab-menu-list";
const tabMenuEntryId = (collection: Collection | null) => `tab-menu-${collection ? collection.id : "manage"}`;

export function TabMenu({ state }: { state: PanelState }) {
  const matches = filterCollections(hiddenCollections(state), state.tabMenuFilter);
  const index = clampIndex(state.tabMenuIndex, matches.length + 1);
  return (
    <div class="menu-layer" onMouseDown={(e) => e.target === e.currentTarget && (e.preventDefault(), closeTabMenu())}>
      <div
        class="overlay tab-menu"
        role="dialog"
        aria-modal="true"
        aria-label={translate("tabs.more")}
        style={{ top: `${state.tabMenuPlace.top}px`, right: `${state.tabMenuPlace.right}px` }}
      >
        <FilterField
          id={TAB_MENU_FIELD_ID}
          value={state.tabMenuFilter}
          placeholder={translate("tabs.moreFilter")}
          list={TAB_MENU_LIST_ID}
          active={tabMenuEntryId(matches[index] ?? null)}
          onFilter={(filter) => panel.set({ tabMenuFilter: filter, tabMenuIndex: 0 })}
        />
        <div class="overlay-list">
          {matches.length === 0 && <div class="overlay-empty">{translate("tabs.moreEmpty")}</div>}
          <div id={TAB_MENU_LIST_ID} role="listbox" aria-label={translate("tabs.more")}>
            {matches.length > 0 && (
              <Group first>
                {matches.map((c: Collection, i) => (
                  <Entry
                    key={c.id}
                    id={tabMenuEntryId(c)}
                    highlighted={i === index}
                    title={c.name}
                    onChoose={() => chooseTabMenuEntry(c)}
                  >
                    <span class="dot" style={{ backgroundColor: c.color }} />
                    <span class="entry-label">{c.name}</span>
                  </Entry>
                ))}
              </Group>
            )}
            <Group first={false}>
              <Entry id={tabMenuEntryId(null)} highlighted={index === matches.length} onChoose={() => chooseTabMenuEntry(null)}>
                <ActionIcon name="collections" size={16} />
                <span class="entry-label">{translate("actions.manageCollections")}</span>
              </Entry>
            </Group>
          </div>
        </div>
      </div>
    </div>
  );
}

function choiceLabel(choice: PickerChoice): ComponentChildren {
  if (choice.type === "assign") {
    return (
      <>
        <span class="dot" style={{ backgroundColor: choice.collection.color }} />
        <span class="entry-label">{choice.collection.name}</span>
      </>
    );
  }
  if (choice.type === "create") {
    return <span class="entry-label">{`+ ${translate("picker.create", { name: choice.name })}`}</span>;
  }
  return <span class="entry-label">{translate("picker.remove", { name: choice.collection.name })}</span>;
}

// Clicks outside the picker and the expiry menu do nothing.
const stay = (e: MouseEvent) => {
  if (e.target === e.currentTarget) e.preventDefault();
};

const PICKER_LIST_ID = "picker-list";
const pickerEntryId = (choice: PickerChoice) =>
  choice.type === "create" ? "picker-create" : `picker-${choice.type}-${choice.collection.id}`;

export function CollectionPicker({ state }: { state: PanelState }) {
  const choices = pickerChoices(state.collections, state.pickerFilter, currentClip(state)?.collection ?? null);
  const index = clampIndex(state.pickerIndex, choices.length);
  const highlighted = choices[index];
  return (
    <div class="scrim" onMouseDown={stay}>
      <div class="overlay picker" role="dialog" aria-modal="true" aria-label={translate("picker.title")}>
        <div class="overlay-head">
          <span>{translate("picker.title")}</span>
          <kbd>⌘S</kbd>
        </div>
        <FilterField
          id={PICKER_FIELD_ID}
          value={state.pickerFilter}
          placeholder={translate("picker.filter")}
          list={PICKER_LIST_ID}
          active={highlighted ? pickerEntryId(highlighted) : undefined}
          onFilter={(filter) => panel.set({ pickerFilter: filter, pickerIndex: 0 })}
        />
        <div class="overlay-list">
          {choices.length === 0 && <div class="overlay-empty">{translate("picker.empty")}</div>}
          <div id={PICKER_LIST_ID} role="listbox" aria-label={translate("picker.title")}>
            {choices.map((choice, i) => (
              <Entry
                key={pickerEntryId(choice)}
                id={pickerEntryId(choice)}
                highlighted={i === index}
                onChoose={() => void applyPickerChoice(choice)}
              >
                {choiceLabel(choice)}
              </Entry>
            ))}
          </div>
          <div class="divider" aria-hidden="true" />
          <button
            type="button"
            class="entry overlay-button"
            tabIndex={-1}
            onMouseDown={keepFocus}
            onClick={() => {
              closePicker();
              void invoke("open_settings", { tab: "collections" }).catch(() => {});
            }}
          >
            <ActionIcon name="collections" size={16} />
            <span class="entry-label">{translate("actions.manageCollections")}</span>
          </button>
        </div>
      </div>
    </div>
  );
}

// The expiry menu has no field: its list takes the focus and names the
// highlighted choice.
export function ExpiryMenu({ state }: { state: PanelState }) {
  const highlighted = expiryChoices[state.expiryIndex];
  return (
    <div class="scrim" onMouseDown={stay}>
      <div class="overlay expiry-menu" role="dialog" aria-modal="true" aria-label={translate("expiry.title")}>
        <div class="overlay-head">
          <span>{translate("expiry.title")}</span>
          <kbd>⌘T</kbd>
        </div>
        <div
          id={EXPIRY_LIST_ID}
          class="overlay-list"
          role="listbox"
          tabIndex={-1}
          aria-label={translate("expiry.title")}
          aria-activedescendant={highlighted ? expiryEntryId(highlighted.key) : undefined}
        >
          {runsOf(expiryChoices, (c) => c.key === "b" || c.key === "n").map((run, r) => (
            <Group key={run[0]!.item.key} first={r === 0}>
              {run.map(({ item: choice, index: i }) => (
                <Entry
                  key={choice.key}
                  id={expiryEntryId(choice.key)}
                  highlighted={i === state.expiryIndex}
                  onChoose={() => void chooseExpiry(i)}
                >
                  <span class="entry-label">{translate(choice.label)}</span>
                  <kbd>{choice.key.toUpperCase()}</kbd>
                </Entry>
              ))}
            </Group>
          ))}
        </div>
      </div>
    </div>
  );
}

// The overlay that is open, if any.
export function Overlays({ state }: { state: PanelState }) {
  if (state.actionsOpen) return <ActionsMenu state={state} />;
  if (state.tabMenuOpen) return <TabMenu state={state} />;
  if (state.pickerOpen) return <CollectionPicker state={state} />;
  if (state.expiryOpen) return <ExpiryMenu state={state} />;
  return null;
}
