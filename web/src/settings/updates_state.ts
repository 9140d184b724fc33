// The updates section's state: the last check or installation, the notice,
// and what the release notes show.

import { invoke } from "../keys";
import type { FoundUpdate, UpdateNotice } from "../types";
import { settings } from "./store";

// The percent of a download, none while its size is unknown.
export function progressPercent(downloaded: number, total: number | null): number | null {
  if (total === null || total === 0) return null;
  return Math.min(100, Math.floor((downloaded / total) * 100));
}

// The release notes as items: a bullet ("- " or "* ") starts an item, an
// empty line ends one, any other line continues the item before it.
export function parseUpdateNotes(notes: string | null): string[] {
  const items: string[] = [];
  let current: string | null = null;
  const finish = () => {
    if (current !== null) items.push(current.replaceAll("`", "").replaceAll("**", ""));
    current = null;
  };
  for (const raw of (notes ?? "").split("\n")) {
    const line = raw.trim();
    const bullet = line.startsWith("- ") || line.startsWith("* ");
    if (line === "" || bullet) finish();
    if (line === "") continue;
    if (current === null) current = bullet ? line.slice(2) : line;
    else current += " " + line;
  }
  finish();
  return items;
}

function readUpdate(value: unknown): FoundUpdate | null {
  const u = value as Partial<FoundUpdate> | null;
  if (!u || typeof u !== "object" || typeof u.version !== "string") return null;
  return { version: u.version, notes: typeof u.notes === "string" ? u.notes : null };
}

function readNotice(value: unknown): UpdateNotice {
  const n = value as Partial<UpdateNotice> | null;
  if (n && (n.stage === "recommended" || n.stage === "required")) {
    return { stage: n.stage, version: String(n.version ?? ""), reason: String(n.reason ?? "") };
  }
  return { stage: "none" };
}

// Start step 2: the state of a check or installation already under way,
// then the notice.
export async function startUpdates(): Promise<void> {
  const status = await invoke<{ update?: unknown; installing?: unknown }>("update_status");
  const update = readUpdate(status?.update);
  if (update) {
    settings.set({
      update: status?.installing === true ? { kind: "downloading", update, percent: null } : { kind: "available", update },
    });
  }
  settings.set({ notice: readNotice(await invoke("update_notice")) });
}

export const updateListeners: readonly (readonly [string, (payload: unknown) => void])[] = [
  [
    "tavo://update",
    (payload) => {
      const update = readUpdate(payload);
      if (update && settings.get().update.kind !== "downloading") settings.set({ update: { kind: "available", update } });
    },
  ],
  [
    "tavo://update-progress",
    (payload) => {
      const current = settings.get().update;
      if (current.kind !== "downloading" || !Array.isArray(payload)) return;
      const [downloaded, total] = payload as unknown[];
      if (typeof downloaded !== "number") return;
      const percent = progressPercent(downloaded, typeof total === "number" ? total : null);
      settings.set({ update: { ...current, percent } });
    },
  ],
  ["tavo://update-notice", (payload) => settings.set({ notice: readNotice(payload) })],
];

export function checkNow(): void {
  settings.set({ update: { kind: "checking" } });
  invoke<unknown>("check_update").then(
    (answer) => {
      const update = readUpdate(answer);
      settings.set({ update: update ? { kind: "available", update } : { kind: "upToDate" } });
    },
    () => settings.set({ update: { kind: "failed" } }),
  );
}

export function installUpdate(update: FoundUpdate): void {
  settings.set({ update: { kind: "downloading", update, percent: null } });
  invoke("install_update").catch(() => settings.set({ update: { kind: "failed" } }));
}
