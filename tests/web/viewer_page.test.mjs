// The picture viewer in Chromium through the stand-in: a copied picture
// shown from the panel loads from the picture scheme with its key, the header
// tells its size, a new picture replaces it in place, and the two buttons
// close the viewer and open the picture.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, startTavo } from "./driver.mjs";

describe("picture viewer", () => {
  let tavo;
  let popup;
  const sent = []; // commands the viewer page sent: {cmd, args}
  const pictures = []; // picture requests of the viewer page: {url, status}

  const invokeIn = (page, cmd, args = {}) =>
    page.evaluate(async ([m, c, a]) => (await import(m)).invoke(c, a), [tavo.assets.keys, cmd, args]);

  const header = (page) =>
    page.evaluate(() => {
      const v = document.querySelector("#app main.viewer");
      const img = v.querySelector(".stage img");
      return {
        title: v.querySelector("header .title")?.textContent,
        size: v.querySelector("header .size")?.textContent ?? null,
        open: v.querySelector("header button.open")?.textContent ?? null,
        close: v.querySelector("header button.close")?.getAttribute("aria-label"),
        img: img ? { src: img.getAttribute("src"), alt: img.alt, draggable: img.draggable } : null,
      };
    });

  before(async () => {
    tavo = await startTavo();
    popup = await tavo.waitForWindow("popup");
    tavo.context.on("page", (page) => {
      page.on("websocket", (ws) =>
        ws.on("framesent", ({ payload }) => {
          if (!page.url().includes("viewer.html")) return;
          try {
            const m = JSON.parse(payload);
            if (typeof m.cmd === "string") sent.push({ cmd: m.cmd, args: m.args });
          } catch {}
        }),
      );
      page.on("response", (r) => r.url().startsWith("http://clipimage.") && pictures.push({ url: r.url(), status: r.status() }));
    });
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("the picture, its size and a second picture in place; close and open", async () => {
    await popup.page.waitForSelector("#app .panel");
    const shot = await popup.page.screenshot({ clip: { x: 0, y: 0, width: 400, height: 300 } });
    await tavo.send("pasteboard.copy_png", { png: [...shot] });
    const clip = await eventually(async () => {
      const rows = await invokeIn(popup.page, "search", { query: "", scope: { kind: "all" } });
      return rows.find((r) => r.kind === "image");
    }, "the picture in the history");
    const { width, height, key, bytes } = clip.image;
    assert.deepEqual([width, height], [400, 300]);

    await invokeIn(popup.page, "show_viewer", { id: clip.id });
    const viewer = (await tavo.waitForWindow("viewer")).page;
    await viewer.waitForSelector("#app .viewer .stage img");
    await viewer.waitForFunction(() => document.querySelector(".stage img").naturalWidth > 0);
    const shown = await header(viewer);
    assert.match(shown.size, new RegExp(`^400 × 300 · ${bytes < 1024 ? bytes + " B" : "[\\d,]+ KB"}$`));
    assert.deepEqual(shown, {
      title: `Image${shown.size}`,
      size: shown.size,
      open: "Open in Preview⌘O",
      close: "Close",
      img: { src: `http://clipimage.localhost/${clip.id}?key=${key}`, alt: "Image 400 × 300", draggable: false },
    });
    // The picture came from the picture scheme, with its key.
    assert.deepEqual(pictures, [{ url: `http://clipimage.localhost/${clip.id}?key=${key}`, status: 200 }]);
    await viewer.screenshot({ path: "/tmp/viewer-page.png" });

    // Another picture replaces it in the same page.
    await viewer.evaluate(() => (globalThis.__samePage = true));
    const other = { id: 4242, width: 1920, height: 1080, bytes: 2500000, key: "00000000000000ab" };
    await tavo.send("emit", { event: "tavo://viewer", payload: other, window: "viewer" });
    await viewer.waitForFunction(() => document.querySelector(".size")?.textContent.startsWith("1920"));
    const replaced = await header(viewer);
    assert.equal(replaced.size, "1920 × 1080 · 2.4 MB");
    assert.deepEqual(replaced.img, { src: "http://clipimage.localhost/4242?key=00000000000000ab", alt: "Image 1920 × 1080", draggable: false });
    assert.equal(await viewer.evaluate(() => globalThis.__samePage), true);

    // Close sends its command, and the viewer goes.
    await tavo.send("emit", { event: "tavo://viewer", payload: { id: clip.id, width, height, bytes, key }, window: "viewer" });
    await viewer.waitForFunction(() => document.querySelector(".size")?.textContent.startsWith("400"));
    await viewer.click("header button.close");
    await eventually(() => tavo.windows.get("viewer")?.info.visible === false, "the viewer to close");
    assert.deepEqual(sent.filter((m) => m.cmd === "hide_viewer").map((m) => m.args), [{}]);

    // Opened again with nothing to show: only the close button and the title.
    await viewer.reload();
    await viewer.waitForSelector("#app .viewer header .title");
    assert.deepEqual(await header(viewer), { title: "Image", size: null, open: null, close: "Close", img: null });

    // Open sends the clip's id, and the picture goes to the picture application.
    await invokeIn(popup.page, "show_viewer", { id: clip.id });
    await viewer.waitForSelector("#app .viewer header button.open");
    await viewer.click("header button.open");
    const opened = await eventually(async () => (await tavo.send("opener.opened")).at(-1), "the picture to open");
    assert.match(opened.target, new RegExp(`Tavo 400x300 [0-9a-f]{16}\\.png$`));
    assert.deepEqual(sent.filter((m) => m.cmd === "open_image").map((m) => m.args), [{ id: clip.id }]);
  });
});
