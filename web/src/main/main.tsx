// Module main: the panel page (window "popup").

import { startPage } from "../keys";

function Panel() {
  return <div class="panel" />;
}

startPage(Panel).catch((e: unknown) => console.error("the panel did not start:", e));
