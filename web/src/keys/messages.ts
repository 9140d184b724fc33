// The shapes of the message tables. English holds every key; its keys are
// the only ones a page may name, which the type checker enforces through
// `MessageKey`.

import type english from "../../locales/en.json";

export type PluralCategory = "zero" | "one" | "two" | "few" | "many" | "other";
export type PluralEntry = Partial<Record<PluralCategory, string>>;
export type MessageEntry = string | PluralEntry;
export type MessageTable = Record<string, MessageEntry>;

export type MessageKey = keyof typeof english;

// Placeholder values: numbers are written in the language's number format,
// texts are inserted as they are.
export type MessageParams = Readonly<Record<string, string | number | null | undefined>>;
