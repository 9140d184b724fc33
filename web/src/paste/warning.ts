// The sentence that explains a held-back paste, on the panel and on the
// guard card.

import { capitalize, translate } from "../keys";
import type { GuardView, PasteWarning } from "../types";

export function guardWarningText(warning: PasteWarning | GuardView, key: string): string {
  let target: string;
  let fromTexts = true;
  if (warning.run_dialog) target = translate("paste.runDialog");
  else if ("address_bar" in warning && warning.address_bar) target = translate("paste.addressBar");
  else if (warning.app !== null && warning.app !== undefined) {
    target = warning.app;
    fromTexts = false;
  } else target = translate("paste.terminal");

  // A sentence that begins with one of our own texts begins upper-case.
  const sentence = translate("paste.warnTarget", { app: target });
  const runs = fromTexts ? capitalize(sentence) : sentence;
  const parts: string[] = [];
  if (warning.reason) parts.push(translate(`reason.${warning.reason}`), runs);
  else parts.push(warning.command ? translate("paste.warnCommand", { app: target }) : runs);
  if (warning.hidden) parts.push(translate("paste.warnHidden"));
  parts.push(translate("paste.warnAgain", { key }));
  return parts.join(" ");
}

// Names one held-back paste: the command and the clips, as "paste:12,15".
export function warningKey(command: string, ids: readonly number[]): string {
  return `${command}:${ids.join(",")}`;
}
