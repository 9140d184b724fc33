// Module settings: the settings page (window "settings").

import { startPage, translate } from "../keys";

function Settings() {
  return (
    <div class="settings">
      <nav class="sidebar" aria-label={translate("settings.sections")} />
      <main class="content" />
    </div>
  );
}

startPage(Settings).catch((e: unknown) => console.error("the settings page did not start:", e));
