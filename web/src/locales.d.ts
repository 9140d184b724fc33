// The message tables present in web/locales, gathered by the page build
// into one module: every "<code>.json" there becomes the table of that code.
declare module "tavo:locales" {
  import type { MessageTable } from "./keys/messages";
  export const tables: Readonly<Record<string, MessageTable>>;
}

// The support contact address, a build setting of the page build.
declare const TAVO_SUPPORT_EMAIL: string;
