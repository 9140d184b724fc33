// A page's own source file loaded into Node, for the pure functions that
// live beside a page rather than in a shared module. The file is bundled on
// its own; its imports of the shared modules ("../keys", "../options", ...)
// and of the component library (which the keys module carries) become
// imports of the built modules of TAVO_PAGES_DIR, so it runs against the
// same runtime as the page.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "esbuild";
import { pagesDir } from "./modules.mjs";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const manifest = JSON.parse(readFileSync(join(pagesDir, "manifest.json"), "utf8"));

export async function loadPageSource(relativePath) {
  const result = await build({
    entryPoints: [join(repoRoot, "web", "src", relativePath)],
    bundle: true,
    write: false,
    format: "esm",
    platform: "neutral",
    jsx: "automatic",
    jsxImportSource: "preact",
    logLevel: "silent",
    plugins: [
      {
        name: "built-modules",
        setup(b) {
          // The component library lives in the keys module, as on the pages.
          b.onResolve({ filter: /^preact(\/hooks|\/jsx-runtime)?$/ }, () => ({
            path: pathToFileURL(join(pagesDir, manifest.scripts.keys)).href,
            external: true,
          }));
          b.onResolve({ filter: /^\.\.\/[a-z]+$/ }, (args) => {
            const address = manifest.scripts[args.path.slice(3)];
            if (!address) return undefined;
            return { path: pathToFileURL(join(pagesDir, address)).href, external: true };
          });
        },
      },
    ],
  });
  const dir = mkdtempSync(join(tmpdir(), "tavo-page-source-"));
  const file = join(dir, "module.mjs");
  writeFileSync(file, result.outputFiles[0].text);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
