// The panel's view tabs and how many collection tabs fit in the bar.

import type { Collection, Scope } from "../types";

export interface ViewTab {
  key: string;
  scope: Scope;
  collection: Collection | null;
}

export function viewTabs(collections: readonly Collection[]): ViewTab[] {
  return [
    { key: "all", scope: { kind: "all" }, collection: null },
    { key: "pinned", scope: { kind: "pinned" }, collection: null },
    ...collections.map((c) => ({
      key: `collection-${c.id}`,
      scope: { kind: "collection", id: c.id } as const,
      collection: c,
    })),
  ];
}

// Steps through `count` places and wraps around at both ends.
export function cyclicIndex(index: number, step: number, count: number): number {
  return (((index + step) % count) + count) % count;
}

export interface FitResult {
  shown: number[];
  hidden: number[];
}

// Which collection tabs stay in the bar (`room` wide) and which move into
// the overflow menu; the active tab always stays.
export function fitTabs(
  widths: readonly number[],
  room: number,
  moreWidth: number,
  gap: number,
  active: number,
): FitResult {
  const costs = widths.map((w) => gap + w);
  const all = costs.map((_, i) => i);
  if (costs.reduce((a, b) => a + b, 0) <= room) return { shown: all, hidden: [] };
  const limit = room - gap - moreWidth;
  const taken: number[] = [];
  let used = 0;
  for (const [i, cost] of costs.entries()) {
    if (used + cost > limit) break;
    taken.push(i);
    used += cost;
  }
  const activeCost = costs[active];
  if (activeCost !== undefined && Number.isInteger(active) && !taken.includes(active)) {
    while (taken.length > 0 && used + activeCost > limit) used -= costs[taken.pop() as number] as number;
    taken.push(active);
  }
  return { shown: taken, hidden: all.filter((i) => !taken.includes(i)) };
}
