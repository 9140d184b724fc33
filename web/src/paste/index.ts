// Module paste: the warning sentence of a held-back paste, and hidden
// characters.

export * from "./hidden";
export * from "./warning";
