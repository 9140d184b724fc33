// The pages' stylesheets against the same WebKit as their scripts
// (eslint.config.mjs): macOS 12.0, Safari 15.0. WebKit drops a whole rule
// whose selector it does not know, and ignores a property or value it
// lacks, so this check, part of `make test`, refuses both in web/src. The
// support data is caniuse's, through doiuse.

export default {
  plugins: ["stylelint-no-unsupported-browser-features"],
  rules: {
    "plugin/no-unsupported-browser-features": [
      true,
      {
        browsers: ["safari >= 15"],
        severity: "error",
        ignore: [
          // Flagged on any `overflow`: what Safari 15 lacks is the
          // two-value form and `clip`, refused by the rule below.
          "css-overflow",
          // Flagged on `scrollbar-width`, which is for Chromium: each rule
          // with it has a ::-webkit-scrollbar rule beside it for WebKit.
          "css-scrollbar",
        ],
      },
    ],
    "declaration-property-value-disallowed-list": {
      "/^overflow(-x|-y)?$/": ["/\\bclip\\b/", "/\\S\\s+\\S/"],
    },
  },
};
