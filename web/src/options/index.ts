// Module options: display functions of clip views and the settings' option
// lists.

export * from "./display";
export * from "./lists";
