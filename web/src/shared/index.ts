// Module shared: components and pure functions the panel and the settings
// page share.

export * from "./AppIcon";
export * from "./collections";
export * from "./hotkey";
export * from "./selection";
export * from "./separators";
export * from "./tabs";
