// Drives Debian's chromium through playwright-core for the review page's tests:
//   node web_browser.js URL SCENARIO OUTDIR [ARG]
// prints one JSON object of what the scenario saw. Every wait is bounded.
"use strict";
const path = require("path");
const { chromium } = require(path.join(__dirname, "..", "kzplaysdk", "web", "node_modules", "playwright-core"));

const WAIT = 20000;
const [url, scenario, out, arg] = process.argv.slice(2);

async function ready(page) {
  await page.goto(url, { timeout: WAIT });
  await page.waitForFunction(() => document.body.dataset.ready === "1" && document.body.dataset.timelines, null,
                             { timeout: WAIT });
}

// Waits until every tile shows the picture at the clock (or says "no recording").
async function settled(page) {
  await page.waitForFunction(() => kz.state.tiles.every((t) => (t.rec && t.ready() &&
      Math.abs(t.pictureTime() - kz.state.clock.wall) < 30) || (!t.rec && !t.none.hidden)), null, { timeout: WAIT });
  await page.waitForTimeout(300); // one more composited frame after the seek
}

async function clickAt(page, camera, wall) {
  const x = await page.evaluate(([c, t]) => kz.state.timelines.find((l) => l.camera === c).clientXOf(t), [camera, wall]);
  const box = await page.locator(`#timelines canvas[data-camera="${camera}"]`).boundingBox();
  await page.mouse.click(x, box.y + box.height / 2);
}

async function tileShots(page, name) {
  const shots = [];
  for (const [i, tile] of (await page.locator(".tile video").all()).entries()) {
    const file = path.join(out, `${name}-${i}.png`);
    await tile.screenshot({ path: file, timeout: WAIT });
    shots.push(file);
  }
  return shots;
}

const scenarios = {
  async cameras(page) {
    return { cameras: await page.locator("#cameras li").allTextContents() };
  },
  async gaps(page) {
    // The page's gaps for each camera, as drawn (its ranges) and as red pixels on the canvas.
    const [from, to] = arg.split(",").map(Number);
    const before = await page.evaluate(() => document.body.dataset.timelines);
    await page.evaluate(([a, b]) => kz.setView(a, b), [from, to]);
    await page.waitForFunction((b) => document.body.dataset.timelines !== b, before, { timeout: WAIT });
    return page.evaluate(() => kz.state.timelines.map((l) => {
      l.draw();
      // A row below the tick labels and above the activity strip.
      const y = Math.round(l.canvas.height * 0.75) - 2;
      const ctx = l.canvas.getContext("2d"), row = ctx.getImageData(0, y, l.canvas.width, 1).data, red = [], orange = [];
      for (let x = 0; x < l.canvas.width; x++) {
        const [r, g, b] = [row[4 * x], row[4 * x + 1], row[4 * x + 2]];
        if (r > 140 && g < 80) red.push(x);
        if (r > 180 && g > 110 && g < 170 && b < 80) orange.push(x);
      }
      return { camera: l.camera, gaps: l.ranges.gaps, damaged: l.ranges.damaged, view: [l.view.start, l.view.end],
               width: l.canvas.width, red, orange };
    }));
  },
  async click(page) {
    const wall = Number(arg);
    await page.click("#play"); // paused: a click moves to the moment and stays there
    const first = await page.evaluate(() => kz.state.cameras[0].id);
    await page.evaluate(([t]) => { const s = 120000; kz.setView(t - s / 2, t + s / 2); }, [wall]);
    await page.waitForTimeout(300);
    await clickAt(page, first, wall);
    await settled(page);
    const clock = await page.evaluate(() => [kz.state.clock.wall, kz.state.tiles[0].pictureTime(),
                                             document.getElementById("clock").textContent]);
    const buffered = await page.evaluate(() => { const b = kz.state.tiles[0].video.buffered, out = [];
      for (let i = 0; i < b.length; i++) out.push([b.start(i), b.end(i)]); return out; });
    return { wall, clock, buffered, shots: await tileShots(page, "click") };
  },
  async controls(page) {
    // Jump to a typed date and time (paused), one frame on, then a faster speed.
    const wall = Number(arg);
    await page.click("#play");
    await page.fill("#goto", new Date(wall).toISOString().substring(0, 19));
    await page.click("#go");
    await settled(page);
    const typed = await tileShots(page, "typed");
    await page.click("#step");
    await settled(page);
    const stepped = await tileShots(page, "stepped");
    const steppedAt = await page.evaluate(() => kz.state.tiles[0].pictureTime());
    await page.selectOption("#speed", "2");
    return { typed: typed[0], stepped: stepped[0], steppedAt,
             rate: await page.evaluate(() => kz.state.tiles[0].video.playbackRate) };
  },
  async playing(page) {
    const wall = Number(arg);
    await page.evaluate(([t]) => kz.seek(t), [wall]);
    await page.waitForFunction(() => kz.state.tiles[0].ready() && !kz.state.tiles[0].video.paused, null, { timeout: WAIT });
    const before = await page.evaluate(() => kz.state.tiles[0].video.currentTime);
    await page.waitForFunction((b) => kz.state.tiles[0].video.currentTime > b + 1, before, { timeout: WAIT });
    const after = await page.evaluate(() => kz.state.tiles[0].video.currentTime);
    return { before, after, clock: await page.locator("#clock").textContent() };
  },
  async grid(page) {
    const wall = Number(arg);
    await page.selectOption("#layout", "4");
    await page.click("#play");
    await page.evaluate(([t]) => kz.seek(t), [wall]);
    await settled(page);
    const cameras = await page.evaluate(() => kz.state.tiles.map((t) => t.camera));
    const times = await page.evaluate(() => kz.state.tiles.map((t) => t.pictureTime()));
    const none = await page.evaluate(() => kz.state.tiles.map((t) => !t.none.hidden));
    return { wall, cameras, times, none, shots: await tileShots(page, "grid") };
  },
  async export(page) {
    const [from, to] = arg.split(",").map(Number);
    await page.evaluate(([a, b]) => { kz.state.view.selection = [a, b]; kz.state.selectionCamera = kz.state.cameras[0].id;
                                      document.getElementById("export").disabled = false; }, [from, to]);
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: WAIT * 3 }), page.click("#export")]);
    const file = path.join(out, "export.mp4");
    await download.saveAs(file);
    return { file, name: download.suggestedFilename() };
  },
  async clicks(page) {
    // Milliseconds from a click on the timeline to the first picture of that moment on screen.
    const walls = arg.split(",").map(Number);
    const first = await page.evaluate(() => kz.state.cameras[0].id);
    const took = [];
    for (const wall of walls) {
      await page.evaluate(([t]) => { const s = 120000; kz.setView(t - s / 2, t + s / 2); }, [wall]);
      await page.waitForTimeout(200);
      await page.evaluate(() => { window.__shown = null; });
      const started = await page.evaluate(([t]) => {
        const v = kz.state.tiles[0].video;
        const mark = () => v.requestVideoFrameCallback((now, m) => {
          const tile = kz.state.tiles[0];
          if (tile.rec && Math.abs(tile.rec.start + m.mediaTime * 1000 - t) < 200) window.__shown = performance.now();
          else mark();
        });
        mark();
        return performance.now();
      }, [wall]);
      await clickAt(page, first, wall);
      await page.waitForFunction(() => window.__shown != null, null, { timeout: WAIT });
      took.push(await page.evaluate((s) => window.__shown - s, started));
    }
    return { took };
  },
  async screenshots(page) {
    const wall = Number(arg);
    await page.evaluate(([t]) => { kz.setView(t - 25000, t + 65000); kz.state.view.selection = [t + 28000, t + 34000]; }, [wall]);
    await page.click("#play");
    await page.evaluate(([t]) => kz.seek(t), [wall]);
    await settled(page);
    // A hover over the second camera's timeline shows its thumbnail.
    const x = await page.evaluate(([t]) => kz.state.timelines[1].clientXOf(t), [wall + 3000]);
    const box = await page.locator("#timelines canvas").nth(1).boundingBox();
    await page.mouse.move(x, box.y + box.height / 2);
    await page.waitForFunction(() => !document.getElementById("hover").hidden, null, { timeout: WAIT });
    await page.screenshot({ path: path.join(out, "web-single.png"), timeout: WAIT });
    await page.mouse.move(5, 5);
    await page.selectOption("#layout", "4");
    await page.evaluate(([t]) => { kz.setView(t - 25000, t + 65000); kz.state.view.selection = null; kz.seek(t); }, [wall]);
    await page.waitForTimeout(400);
    await settled(page);
    await page.screenshot({ path: path.join(out, "web-grid.png"), timeout: WAIT });
    return { done: true };
  },
};

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, timeout: WAIT,
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--disable-gpu"],
  });
  const errors = [];
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 1000 } });
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(String(e)));
    page.setDefaultTimeout(WAIT);
    await ready(page);
    const result = await scenarios[scenario](page);
    process.stdout.write(JSON.stringify({ ok: true, result, errors }) + "\n");
  } catch (e) {
    process.stdout.write(JSON.stringify({ ok: false, error: String(e.stack || e), errors }) + "\n");
  } finally {
    await browser.close();
  }
})();
