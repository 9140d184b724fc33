// Module main: the panel page (window "popup").

import { startPage } from "../keys";
import { PopupApp } from "./PopupApp";

startPage(PopupApp).catch((e: unknown) => console.error("the panel did not start:", e));
