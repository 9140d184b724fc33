// The editor of a clip's text, in the preview's content well. Enter saves
// and Escape cancels (keyboard.ts); Shift-Enter makes a new line.

import { translate } from "../keys";
import { EDITOR_ID } from "./actions";
import { panel } from "./store";

export function Editor({ text }: { text: string }) {
  return (
    <textarea
      id={EDITOR_ID}
      class="editor"
      aria-label={translate("editor.label")}
      spellcheck={false}
      value={text}
      onInput={(e) => panel.set({ editText: e.currentTarget.value })}
    />
  );
}
