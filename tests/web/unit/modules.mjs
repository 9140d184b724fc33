// The built page modules, loaded into Node for the tests of their pure
// functions. The page build writes them with a manifest; ctest names the
// folder in TAVO_PAGES_DIR, and by default it is the build folder's.

import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const pagesDir = process.env.TAVO_PAGES_DIR ?? join(repoRoot, "build", "web");

const manifest = JSON.parse(readFileSync(join(pagesDir, "manifest.json"), "utf8"));

export function loadModule(name) {
  const address = manifest.scripts[name];
  if (!address) throw new Error(`no module ${name} in ${pagesDir}`);
  return import(pathToFileURL(join(pagesDir, address)).href);
}

export const keys = await loadModule("keys");
export const options = await loadModule("options");
export const paste = await loadModule("paste");
export const shared = await loadModule("shared");

// An instance of a built module apart from the ones above and from each
// other: its state starts anew (the channel client's socket, say), and it
// reads the globals as they are when it loads.
let instances = 0;
export function loadModuleInstance(name) {
  const address = manifest.scripts[name];
  if (!address) throw new Error(`no module ${name} in ${pagesDir}`);
  return import(`${pathToFileURL(join(pagesDir, address)).href}?instance=${++instances}`);
}
