// The shortcut overview: shown in place of the list and the preview while
// Command is held, or after Command-/ or the footer's button.

import { translate, type MessageKey } from "../keys";

type Line = [keys: string, label: MessageKey, danger?: boolean];

const GROUPS: readonly [MessageKey, readonly Line[]][] = [
  [
    "shortcuts.selection",
    [
      ["↑ ↓", "shortcuts.move"],
      ["⌘1–9", "shortcuts.pasteNth"],
      ["⇧␣", "footer.mark"],
      ["⇧↓", "actions.select"],
      ["⇥", "shortcuts.nextView"],
      ["esc", "shortcuts.close"],
    ],
  ],
  [
    "shortcuts.editing",
    [
      ["↩", "footer.paste"],
      ["⌘C", "footer.copy"],
      ["⌘Y", "actions.viewImage"],
      ["⌘E", "footer.edit"],
      ["⌘M", "actions.merge"],
      ["⌘⌫", "footer.delete", true],
    ],
  ],
  [
    "shortcuts.organizing",
    [
      ["⌘P", "footer.pin"],
      ["⌘S", "picker.title"],
      ["⌘T", "expiry.title"],
    ],
  ],
  [
    "shortcuts.app",
    [
      ["⌘K", "actions.title"],
      ["⌘,", "footer.settings"],
      ["⌘", "shortcuts.hold"],
      ["⌘/", "shortcuts.toggle"],
    ],
  ],
];

const FILTERS: readonly [string, MessageKey][] = [
  ["a:chrome", "filters.app"],
  ["u:", "filters.links"],
  ["s:", "filters.secrets"],
  ["i:", "filters.images"],
  ["f:", "filters.files"],
  ["p:", "filters.pinned"],
  ["#name", "filters.collection"],
];

export function Overview() {
  return (
    <section class="overview" aria-label={translate("shortcuts.title")}>
      <div class="overview-groups">
        {GROUPS.map(([title, lines]) => (
          <div key={title} class="overview-group">
            <h2>{translate(title)}</h2>
            <ul>
              {lines.map(([keys, label, danger]) => (
                <li key={label} class={danger ? "danger" : undefined}>
                  <kbd>{keys}</kbd>
                  <span>{translate(label)}</span>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <div class="overview-filters">
        <h2>{translate("filters.title")}</h2>
        <ul>
          {FILTERS.map(([token, label]) => (
            <li key={token}>
              <kbd class="mono">{token}</kbd>
              <span>{translate(label)}</span>
            </li>
          ))}
        </ul>
      </div>
      <p class="overview-footnote">{translate("shortcuts.footnote")}</p>
    </section>
  );
}
