// Module viewer: the picture viewer (window "viewer").

import { startPage } from "../keys";

function Viewer() {
  return <div class="viewer" />;
}

startPage(Viewer).catch((e: unknown) => console.error("the viewer did not start:", e));
