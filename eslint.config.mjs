// The pages run in the system's web view, as old as the oldest macOS the
// program supports (12.0: Safari 15.0's WebKit). The page build lowers only
// syntax, so a library call that WebKit lacks reaches it as written and
// throws: this check, part of `make test`, refuses such calls in web/src.
// The support data is MDN's, through eslint-plugin-compat.

import tsParser from "@typescript-eslint/parser";
import compat from "eslint-plugin-compat";

export default [
  {
    files: ["web/src/**/*.{ts,tsx}"],
    languageOptions: {
      parser: tsParser,
      parserOptions: { ecmaFeatures: { jsx: true }, sourceType: "module" },
    },
    plugins: { compat },
    settings: {
      browsers: ["safari >= 15"],
      // Nothing is polyfilled: the language's own library counts too.
      lintAllEsApis: true,
      // By default a call anywhere inside an `if` passes as feature
      // detection; the pages detect nothing, so such a call is checked too.
      ignoreConditionalChecks: true,
    },
    rules: { "compat/compat": "error" },
  },
];
