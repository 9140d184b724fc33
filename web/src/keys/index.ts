// Module keys: the runtime every page is built on. It carries the component
// library and its hooks (the other modules import them from here), the
// command-channel client, the message tables with the translation function,
// and page start.

export * from "preact";
export * from "preact/hooks";
export { jsx, jsxs, jsxDEV } from "preact/jsx-runtime";

export { app, currentWindow, invoke, listen, schemeUrl, type ChannelEvent } from "./channel";
export {
  capitalize,
  createTranslator,
  currentLocale,
  hasOwn,
  isTranslated,
  languageName,
  localeCodes,
  negotiateLocale,
  setLocale,
  translate,
  type Translate,
} from "./locale";
export type { MessageKey, MessageParams, MessageTable, PluralEntry } from "./messages";
export { applyAppearance, follow, initPage, startPage } from "./page";
export * from "./panelkeys";
