// The accessibility check of the browser tests: axe-core run inside a page.
// The script is handed over through the DevTools protocol, so the page's
// content security policy (no inline scripts) does not stand in its way.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const BLOCKING = new Set(["critical", "serious"]);

// Runs axe-core over the whole document of `page` and returns, one line per
// element, the findings of impact "critical" or "serious" that no entry of
// `allowed` names. An entry is {rule, selector, reason}: a finding of that
// rule on an element matching that CSS selector is let through, for the
// reason given (the test keeps the reason next to the exception).
export async function blockingViolations(page, allowed = []) {
  const unexplained = allowed.filter((a) => typeof a.reason !== "string" || a.reason.trim() === "");
  if (unexplained.length > 0) throw new Error(`an exception without its reason: ${JSON.stringify(unexplained)}`);
  const loaded = await page.evaluate(() => typeof globalThis.axe === "object");
  if (!loaded) await page.evaluate(axeSource);
  const found = await page.evaluate(
    async ({ allowed, blocking }) => {
      const result = await globalThis.axe.run(document, { resultTypes: ["violations"] });
      const lines = [];
      for (const v of result.violations) {
        for (const node of v.nodes) {
          const impact = node.impact ?? v.impact;
          if (!blocking.includes(impact)) continue;
          const selector = node.target.join(" ");
          const el = document.querySelector(selector);
          const excused = allowed.some((a) => a.rule === v.id && el !== null && el.matches(a.selector));
          if (!excused) lines.push(`${impact} ${v.id} at ${selector}: ${v.help}`);
        }
      }
      return lines;
    },
    { allowed: allowed.map(({ rule, selector }) => ({ rule, selector })), blocking: [...BLOCKING] },
  );
  return found;
}
