// The choices of the settings selects, their labels, and small list helpers.

import { translate, type MessageKey } from "../keys";

export interface Option {
  value: number;
  key: MessageKey;
  count?: number;
}

export const retentionOptions: readonly Option[] = [
  { value: 1, key: "retention.1d" },
  { value: 7, key: "retention.1w" },
  { value: 30, key: "retention.1m" },
  { value: 90, key: "retention.3m" },
  { value: 365, key: "retention.1y" },
  { value: 0, key: "retention.forever" },
];

export const maxSizeOptions: readonly Option[] = [10000, 64000, 256000, 1000000, 10000000].map((value) => ({
  value,
  key: "maxSize.chars",
}));

export const concealedLifetimeOptions: readonly Option[] = [
  { value: 10, key: "duration.seconds" },
  { value: 20, key: "duration.seconds" },
  { value: 30, key: "duration.seconds" },
  { value: 60, key: "duration.minutes", count: 1 },
];

export const secretLifetimeOptions: readonly Option[] = [
  { value: 60, key: "duration.minutes", count: 1 },
  { value: 300, key: "duration.minutes", count: 5 },
  { value: 900, key: "duration.minutes", count: 15 },
  { value: 3600, key: "duration.hours", count: 1 },
];

// A stored value that is no standard choice is still offered, last.
export function withCurrentOption(list: readonly Option[], value: number, key: MessageKey): Option[] {
  if (list.some((o) => o.value === value)) return [...list];
  return [...list, { value, key }];
}

export function optionLabel(option: Option): string {
  return translate(option.key, { count: option.count ?? option.value });
}

export function addUnique<T>(list: readonly T[], value: T): T[] {
  return list.includes(value) ? [...list] : [...list, value];
}

export function removeValue<T>(list: readonly T[], value: T): T[] {
  return list.filter((item) => item !== value);
}
