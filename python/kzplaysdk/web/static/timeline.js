// One camera's timeline on a canvas: recorded ranges, gaps, damage, the activity strip, the
// play position and the selected range. Times are wall-clock ms read as UTC.
"use strict";

const COLOURS = { recorded: "#3f8f4f", gap: "#a33b3b", damaged: "#d08a1c", activity: "#6fa8ff",
                  cursor: "#ffffff", selection: "rgba(120, 170, 255, 0.35)" };

class Timeline {
  constructor(canvas, camera, view) {
    this.canvas = canvas;
    this.camera = camera;
    this.view = view; // shared {start, end, cursor, selection}
    this.ranges = { recorded: [], gaps: [], damaged: [] };
    this.activity = [];
  }

  timeAt(clientX) {
    const box = this.canvas.getBoundingClientRect();
    return this.view.start + (clientX - box.left) / box.width * (this.view.end - this.view.start);
  }

  xOf(t) {
    return (t - this.view.start) / (this.view.end - this.view.start) * this.canvas.width;
  }

  // The pixel column of wall time t on the page, for tests and the hover label.
  clientXOf(t) {
    const box = this.canvas.getBoundingClientRect();
    return box.left + (t - this.view.start) / (this.view.end - this.view.start) * box.width;
  }

  span(ctx, [a, b], y, h, colour) {
    // Whole pixel columns: a short range (a damaged spot, the play position) stays one crisp column.
    const x0 = Math.max(0, Math.floor(this.xOf(a))), x1 = Math.min(this.canvas.width, Math.ceil(this.xOf(b)));
    if (x1 < x0 || x0 >= this.canvas.width) return;
    ctx.fillStyle = colour;
    ctx.fillRect(x0, y, Math.max(1, x1 - x0), h);
  }

  draw() {
    const c = this.canvas, ctx = c.getContext("2d");
    const width = Math.round(c.clientWidth * devicePixelRatio);
    if (c.width !== width) { c.width = width; c.height = Math.round(c.clientHeight * devicePixelRatio); }
    const h = c.height, strip = Math.round(h * 0.25);
    ctx.clearRect(0, 0, c.width, h);
    for (const r of this.ranges.recorded) this.span(ctx, r, 0, h - strip, COLOURS.recorded);
    for (const g of this.ranges.gaps) this.span(ctx, g, 0, h - strip, COLOURS.gap);
    for (const d of this.ranges.damaged) this.span(ctx, d, 0, h - strip, COLOURS.damaged);
    const step = Math.max(1, (this.view.end - this.view.start) / c.width);
    for (const [t, v] of this.activity) {
      ctx.globalAlpha = Math.min(1, 0.15 + v * 4);
      this.span(ctx, [t - 500, t + 500 > t + step ? t + 500 : t + step], h - strip, strip, COLOURS.activity);
    }
    ctx.globalAlpha = 1;
    this.ticks(ctx, h - strip);
    const sel = this.view.selection;
    if (sel) this.span(ctx, [Math.min(sel[0], sel[1]), Math.max(sel[0], sel[1])], 0, h, COLOURS.selection);
    if (this.view.cursor != null) this.span(ctx, [this.view.cursor, this.view.cursor], 0, h, COLOURS.cursor);
  }

  ticks(ctx, h) {
    const span = this.view.end - this.view.start;
    const steps = [1e3, 5e3, 10e3, 30e3, 60e3, 300e3, 600e3, 1800e3, 3600e3, 3 * 3600e3, 6 * 3600e3];
    const step = steps.find((s) => span / s <= 12) || 6 * 3600e3;
    ctx.fillStyle = "rgba(255,255,255,0.55)";
    ctx.font = `${Math.round(10 * devicePixelRatio)}px monospace`;
    for (let t = Math.ceil(this.view.start / step) * step; t < this.view.end; t += step) {
      const x = this.xOf(t);
      ctx.fillRect(x, 0, 1, h * 0.3);
      const label = new Date(t).toISOString().substring(11, step < 60e3 ? 19 : 16);
      ctx.fillText(label, x + 2, h * 0.3 + 9 * devicePixelRatio);
    }
  }
}

window.Timeline = Timeline;
