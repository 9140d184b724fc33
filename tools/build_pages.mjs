#!/usr/bin/env node
// Page build: compiles the page sources of web/src and the message tables of
// web/locales into what the program embeds (tools/embed_pages):
//
//   <out>/index.html, settings.html, guard.html, viewer.html
//   <out>/assets/<module>-<hash>.js   the eight modules
//   <out>/assets/<module>-<hash>.css  the theme (keys) and one per page
//   <out>/manifest.json               module -> address, for tests and tools
//
// Each module is bundled on its own; an import of another module stays an
// import of that module's built file, so the component library and the
// command-channel client exist once, inside `keys`. Names carry a hash of
// the content, imports included, so modules are hashed after the modules
// they import.
//
// Usage: node tools/build_pages.mjs <out dir> [support address]
//
// The support address (the settings page's contact for mistakes in a
// translation and for diagnostics) is a build setting; TAVO_SUPPORT_EMAIL
// in the pages' code.

import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const srcDir = join(root, "web", "src");
const localesDir = join(root, "web", "locales");

// The modules in build order (each after those it may import), their entry
// files, the modules each may import, and their stylesheets.
const MODULES = {
  keys: { entry: "keys/index.ts", imports: [], style: "keys/theme.css" },
  options: { entry: "options/index.ts", imports: ["keys"] },
  paste: { entry: "paste/index.ts", imports: ["keys"] },
  shared: { entry: "shared/index.ts", imports: ["keys", "options"] },
  main: { entry: "main/main.tsx", imports: ["keys", "options", "shared", "paste"], style: "main/main.css" },
  settings: { entry: "settings/settings.tsx", imports: ["keys", "options", "shared"], style: "settings/settings.css" },
  guard: { entry: "guard/guard.tsx", imports: ["keys", "paste"], style: "guard/guard.css" },
  viewer: { entry: "viewer/viewer.tsx", imports: ["keys", "options"], style: "viewer/viewer.css" },
};

// Each page document: its module script and the modules it announces as
// preloads, in this order; it links the theme, then its own stylesheet.
const PAGES = [
  { file: "index.html", module: "main", preload: ["keys", "options", "shared", "paste"] },
  { file: "settings.html", module: "settings", preload: ["keys", "options", "shared"] },
  { file: "guard.html", module: "guard", preload: ["keys", "paste"] },
  { file: "viewer.html", module: "viewer", preload: ["keys", "options"] },
];

// WebKit of the oldest supported system.
const TARGET = ["safari15"];

const DEFAULT_SUPPORT_EMAIL = "support@delmora.ch";
let supportEmail = DEFAULT_SUPPORT_EMAIL;

function fail(message) {
  console.error(`build_pages: ${message}`);
  process.exit(1);
}

async function loadEsbuild() {
  try {
    return await import("esbuild");
  } catch {
    fail("esbuild is missing; run `npm ci` in the repository first");
  }
}

function contentName(module, text, extension) {
  const hash = createHash("sha256").update(text).digest("base64url").slice(0, 8);
  return `/assets/${module}-${hash}.${extension}`;
}

// The module folder that holds `file`, or null outside every module.
function moduleOf(file) {
  const rel = relative(srcDir, file);
  if (rel.startsWith("..")) return null;
  const top = rel.split(sep)[0];
  return Object.hasOwn(MODULES, top) ? top : null;
}

// The tables present, as one generated module: adding a language is adding
// its file.
function localesModule() {
  const files = readdirSync(localesDir)
    .filter((f) => f.endsWith(".json"))
    .sort();
  for (const f of files) {
    if (!/^[a-z]{2,3}(-[A-Za-z]{2,4})?\.json$/.test(f)) fail(`unexpected table name web/locales/${f}`);
  }
  if (!files.includes("en.json")) fail("web/locales/en.json is missing");
  const lines = files.map((f, i) => `import t${i} from ${JSON.stringify("./" + f)};`);
  const entries = files.map((f, i) => `${JSON.stringify(f.slice(0, -5))}: t${i}`);
  lines.push(`export const tables = Object.freeze({ ${entries.join(", ")} });`);
  return lines.join("\n");
}

const COMPONENT_LIBRARY = /^preact(\/hooks|\/jsx-runtime)?$/;

// Keeps every module to itself: imports of other modules and of the
// component library become imports of "@tavo/<module>", which the build
// then points at the built files.
function modulesPlugin(self) {
  return {
    name: "tavo-modules",
    setup(build) {
      build.onResolve({ filter: /^tavo:locales$/ }, () => ({ path: "tables", namespace: "tavo-locales" }));
      build.onLoad({ filter: /.*/, namespace: "tavo-locales" }, () => ({
        contents: localesModule(),
        resolveDir: localesDir,
        loader: "js",
      }));
      build.onResolve({ filter: /^[^./]/ }, (args) => {
        if (self === "keys") return undefined;
        if (COMPONENT_LIBRARY.test(args.path)) return { path: "@tavo/keys", external: true };
        return { errors: [{ text: `${args.path}: packages are bundled into keys only` }] };
      });
      build.onResolve({ filter: /^\.\.?\// }, (args) => {
        const target = resolve(args.resolveDir, args.path);
        const module = moduleOf(target);
        if (module === null || module === self) return undefined;
        if (!MODULES[self].imports.includes(module)) {
          return { errors: [{ text: `module ${self} may not import ${module}` }] };
        }
        if (target !== join(srcDir, module) && target !== join(srcDir, module, "index")) {
          return { errors: [{ text: `import ${module} through its index, not ${args.path}` }] };
        }
        return { path: `@tavo/${module}`, external: true };
      });
    },
  };
}

async function buildScript(esbuild, module, built) {
  const result = await esbuild.build({
    entryPoints: [join(srcDir, MODULES[module].entry)],
    bundle: true,
    write: false,
    format: "esm",
    target: TARGET,
    charset: "utf8",
    jsx: "automatic",
    jsxImportSource: "preact",
    minifySyntax: true,
    minifyWhitespace: true,
    logLevel: "silent",
    define: { TAVO_SUPPORT_EMAIL: JSON.stringify(supportEmail) },
    plugins: [modulesPlugin(module)],
  });
  let text = result.outputFiles[0].text;
  text = text.replace(/(["'])@tavo\/([a-z]+)\1/g, (whole, quote, name) => {
    const address = built[name];
    if (!address) fail(`${module} imports ${name} before it is built`);
    return `${quote}.${address.slice("/assets".length)}${quote}`;
  });
  return text;
}

async function buildStyle(esbuild, module) {
  const result = await esbuild.build({
    entryPoints: [join(srcDir, MODULES[module].style)],
    bundle: true,
    write: false,
    target: TARGET,
    charset: "utf8",
    minify: true,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

function pageDocument(page, scripts, styles) {
  const preloads = page.preload.map((m) => `    <link rel="modulepreload" crossorigin href="${scripts[m]}">\n`).join("");
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Tavo</title>
    <script type="module" crossorigin src="${scripts[page.module]}"></script>
${preloads}    <link rel="stylesheet" crossorigin href="${styles.keys}">
    <link rel="stylesheet" crossorigin href="${styles[page.module]}">
  </head>
  <body>
    <div id="app"></div>
  </body>
</html>
`;
}

// The modules a module's script reaches through its imports.
function reach(module, imports, seen = new Set()) {
  for (const m of imports[module]) {
    if (!seen.has(m)) {
      seen.add(m);
      reach(m, imports, seen);
    }
  }
  return seen;
}

async function main() {
  const out = process.argv[2];
  if (!out) fail("usage: node tools/build_pages.mjs <out dir> [support address]");
  if (process.argv[3]) {
    if (!/^[^\s@<>"]+@[^\s@<>"]+$/.test(process.argv[3])) fail(`not an address: ${process.argv[3]}`);
    supportEmail = process.argv[3];
  }
  const esbuild = await loadEsbuild();

  const files = new Map(); // address -> content
  const scripts = {};
  const styles = {};
  const imports = {};
  try {
    for (const module of Object.keys(MODULES)) {
      const text = await buildScript(esbuild, module, scripts);
      imports[module] = [...text.matchAll(/from"\.\/([a-z]+)-[\w-]{8}\.js"/g)].map((m) => m[1]);
      scripts[module] = contentName(module, text, "js");
      files.set(scripts[module], text);
      if (MODULES[module].style) {
        const css = await buildStyle(esbuild, module);
        styles[module] = contentName(module, css, "css");
        files.set(styles[module], css);
      }
    }
  } catch (e) {
    const messages = e.errors?.map((m) => `${m.location ? `${m.location.file}:${m.location.line}: ` : ""}${m.text}`);
    fail(messages?.join("\n") ?? String(e));
  }
  for (const page of PAGES) {
    const reached = reach(page.module, imports);
    const unlisted = [...reached].filter((m) => !page.preload.includes(m));
    if (unlisted.length > 0) fail(`${page.file} reaches ${unlisted.join(", ")}, which it does not preload`);
    files.set(`/${page.file}`, pageDocument(page, scripts, styles));
  }

  // Nothing of an earlier build may stay: the program embeds what is here.
  rmSync(join(out, "assets"), { recursive: true, force: true });
  for (const page of PAGES) rmSync(join(out, page.file), { force: true });
  mkdirSync(join(out, "assets"), { recursive: true });
  for (const [address, content] of files) writeFileSync(join(out, address), content);
  writeFileSync(join(out, "package.json"), `${JSON.stringify({ type: "module" })}\n`);
  // Written last: the build's product as far as the build system is concerned.
  writeFileSync(join(out, "manifest.json"), `${JSON.stringify({ scripts, styles }, null, 2)}\n`);
}

await main();
