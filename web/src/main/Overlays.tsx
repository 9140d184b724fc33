// The four overlays of the panel: the actions menu, the overflow menu of the
// view tabs, the collection picker and the expiry menu. Only one is open at
// a time; while it is, keys go to it (see keyboard.ts) and its backdrop
// takes the clicks.

import { Fragment, type ComponentChildren } from "preact";
import { invoke, translate } from "../keys";
import { filterCollections, pickerChoices, type PickerChoice } from "../shared";
import type { Collection } from "../types";
import {
  ACTIONS_FIELD_ID,
  PICKER_FIELD_ID,
  TAB_MENU_FIELD_ID,
  applyPickerChoice,
  chooseExpiry,
  chooseTabMenuEntry,
  closeActions,
  closePicker,
  closeTabMenu,
  expiryChoices,
  filteredActions,
  firstEnabled,
  hiddenCollections,
  runAction,
  type ActionEntry,
} from "./actions";
import { ActionIcon } from "./icons";
import { clampIndex, currentClip, panel, type PanelState } from "./store";

// The text field at the top of an overlay that filters its list.
function FilterField({
  onFilter,
  ...rest
}: {
  id: string;
  value: string;
  placeholder: string;
  onFilter: (filter: string) => void;
  role?: "combobox";
  "aria-expanded"?: "true";
  "aria-controls"?: string;
  "aria-activedescendant"?: string | undefined;
}) {
  return (
    <input
      {...rest}
      class="overlay-field"
      type="text"
      autocomplete="off"
      spellcheck={false}
      onInput={(e) => onFilter(e.currentTarget.value)}
    />
  );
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
  id?: string;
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

export function ActionsMenu({ state }: { state: PanelState }) {
  const entries = filteredActions(state, state.actionsFilter);
  const highlighted = entries[state.actionIndex];
  return (
    <div class="scrim" onMouseDown={(e) => e.target === e.currentTarget && (e.preventDefault(), closeActions())}>
      <div class="overlay actions-menu" role="dialog" aria-label={translate("actions.title")}>
        <FilterField
          id={ACTIONS_FIELD_ID}
          value={state.actionsFilter}
          placeholder={translate("actions.search")}
          role="combobox"
          aria-expanded="true"
          aria-controls="actions-list"
          aria-activedescendant={highlighted ? `action-${highlighted.id}` : undefined}
          onFilter={(filter) =>
            panel.set({ actionsFilter: filter, actionIndex: firstEnabled(filteredActions(panel.get(), filter)) })
          }
        />
        <div id="actions-list" class="overlay-list" role="listbox" aria-label={translate("actions.title")}>
          {entries.length === 0 && <div class="overlay-empty">{translate("actions.empty")}</div>}
          {entries.map((entry, i) => (
            <Fragment key={entry.id}>
              {i > 0 && entries[i - 1]?.group !== entry.group && <div class="divider" role="separator" />}
              <Entry
                id={`action-${entry.id}`}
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
            </Fragment>
          ))}
        </div>
      </div>
    </div>
  );
}

export function TabMenu({ state }: { state: PanelState }) {
  const matches = filterCollections(hiddenCollections(state), state.tabMenuFilter);
  const index = clampIndex(state.tabMenuIndex, matches.length + 1);
  return (
    <div class="menu-layer" onMouseDown={(e) => e.target === e.currentTarget && (e.preventDefault(), closeTabMenu())}>
      <div
        class="overlay tab-menu"
        role="dialog"
        aria-label={translate("tabs.more")}
        style={{ top: `${state.tabMenuPlace.top}px`, right: `${state.tabMenuPlace.right}px` }}
      >
        <FilterField
          id={TAB_MENU_FIELD_ID}
          value={state.tabMenuFilter}
          placeholder={translate("tabs.moreFilter")}
          onFilter={(filter) => panel.set({ tabMenuFilter: filter, tabMenuIndex: 0 })}
        />
        <div class="overlay-list" role="listbox" aria-label={translate("tabs.more")}>
          {matches.length === 0 && <div class="overlay-empty">{translate("tabs.moreEmpty")}</div>}
          {matches.map((c: Collection, i) => (
            <Entry key={c.id} highlighted={i === index} title={c.name} onChoose={() => chooseTabMenuEntry(c)}>
              <span class="dot" style={{ backgroundColor: c.color }} />
              <span class="entry-label">{c.name}</span>
            </Entry>
          ))}
          <div class="divider" role="separator" />
          <Entry highlighted={index === matches.length} onChoose={() => chooseTabMenuEntry(null)}>
            <ActionIcon name="collections" size={16} />
            <span class="entry-label">{translate("actions.manageCollections")}</span>
          </Entry>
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

export function CollectionPicker({ state }: { state: PanelState }) {
  const choices = pickerChoices(state.collections, state.pickerFilter, currentClip(state)?.collection ?? null);
  const index = clampIndex(state.pickerIndex, choices.length);
  return (
    <div class="scrim" onMouseDown={stay}>
      <div class="overlay picker" role="dialog" aria-label={translate("picker.title")}>
        <div class="overlay-head">
          <span>{translate("picker.title")}</span>
          <kbd>⌘S</kbd>
        </div>
        <FilterField
          id={PICKER_FIELD_ID}
          value={state.pickerFilter}
          placeholder={translate("picker.filter")}
          onFilter={(filter) => panel.set({ pickerFilter: filter, pickerIndex: 0 })}
        />
        <div class="overlay-list" role="listbox" aria-label={translate("picker.title")}>
          {choices.length === 0 && <div class="overlay-empty">{translate("picker.empty")}</div>}
          {choices.map((choice, i) => (
            <Entry
              key={choice.type === "create" ? "create" : `${choice.type}-${choice.collection.id}`}
              highlighted={i === index}
              onChoose={() => void applyPickerChoice(choice)}
            >
              {choiceLabel(choice)}
            </Entry>
          ))}
          <div class="divider" role="separator" />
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

export function ExpiryMenu({ state }: { state: PanelState }) {
  return (
    <div class="scrim" onMouseDown={stay}>
      <div class="overlay expiry-menu" role="dialog" aria-label={translate("expiry.title")}>
        <div class="overlay-head">
          <span>{translate("expiry.title")}</span>
          <kbd>⌘T</kbd>
        </div>
        <div class="overlay-list" role="listbox" aria-label={translate("expiry.title")}>
          {expiryChoices.map((choice, i) => (
            <Fragment key={choice.key}>
              {choice.key === "b" && <div class="divider" role="separator" />}
              <Entry highlighted={i === state.expiryIndex} onChoose={() => void chooseExpiry(i)}>
                <span class="entry-label">{translate(choice.label)}</span>
                <kbd>{choice.key.toUpperCase()}</kbd>
              </Entry>
            </Fragment>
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
