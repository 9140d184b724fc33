// Module guard: the guard card (window "guard").

import { startPage } from "../keys";

function GuardCard() {
  return <div class="card" />;
}

startPage(GuardCard).catch((e: unknown) => console.error("the guard card did not start:", e));
