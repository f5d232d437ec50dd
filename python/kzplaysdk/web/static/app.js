// The review page: cameras, days, timelines, tiles of video on one clock, export.
"use strict";

const DAY = 86400000, MIN_SPAN = 60000, FRAME = 40;
const $ = (id) => document.getElementById(id);
const fmt = (t) => new Date(t).toISOString().replace("T", " ").substring(0, 23);

const state = {
  cameras: [], selected: null, layout: 1, tiles: [], timelines: [],
  view: { start: 0, end: DAY, cursor: null, selection: null },
  clock: { wall: 0, playing: true, rate: 1, last: performance.now() },
};

async function getJSON(url, options) {
  const r = await fetch(url, options);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

// ---- tiles -------------------------------------------------------------------------------

class Tile {
  constructor(camera) {
    this.camera = camera;
    this.rec = null; this.hls = null; this.loading = null; this.checked = 0;
    this.el = document.createElement("div");
    this.el.className = "tile";
    this.el.dataset.camera = camera;
    this.video = document.createElement("video");
    this.video.playsInline = true;
    this.label = document.createElement("div");
    this.label.className = "label";
    this.none = document.createElement("div");
    this.none.className = "none";
    this.none.textContent = "no recording";
    this.el.append(this.video, this.none, this.label);
  }

  covers(wall) { return this.rec && wall >= this.rec.start && wall < this.rec.end; }

  // The picture's own wall-clock time, from the video's position.
  pictureTime() { return this.rec ? this.rec.start + this.video.currentTime * 1000 : null; }

  ready() { return this.rec && this.video.readyState >= 2 && !this.video.seeking; }

  async load(wall) {
    this.checked = performance.now();
    const ask = (this.loading = wall);
    const play = await getJSON(`api/cameras/${encodeURIComponent(this.camera)}/play?t=${Math.round(wall)}`);
    if (this.loading !== ask) return; // a later load has begun
    if (!play.recording) { this.clear(); return; }
    this.none.hidden = true;
    const offset = play.offset / 1000;
    if (this.rec && this.rec.recording === play.recording) { this.place(offset); return; }
    this.clear();
    this.none.hidden = true;
    this.rec = play;
    // No look-up tolerance: a moment in the last frames of a segment loads that segment, not the next.
    this.hls = new Hls({ startPosition: offset, maxBufferLength: 8, backBufferLength: 10, maxFragLookUpTolerance: 0 });
    this.hls.loadSource(play.playlist);
    this.hls.attachMedia(this.video);
    this.hls.on(Hls.Events.MANIFEST_PARSED, () => this.place(offset));
  }

  // Plays from the segment's start and lands on the asked frame: the middle of its display time.
  place(offset) {
    this.video.currentTime = offset + 0.001;
    this.video.playbackRate = state.clock.rate;
    if (state.clock.playing) this.video.play().catch(() => {}); else this.video.pause();
  }

  clear() {
    if (this.hls) { this.hls.destroy(); this.hls = null; }
    this.rec = null;
    this.video.removeAttribute("src");
    this.video.load();
    this.none.hidden = false;
    this.label.textContent = this.camera;
  }
}

function buildTiles() {
  for (const t of state.tiles) t.clear();
  state.tiles = [];
  const box = $("tiles");
  box.innerHTML = "";
  box.className = `grid${state.layout}`;
  const ids = state.cameras.map((c) => c.id);
  const first = Math.max(0, ids.indexOf(state.selected));
  const count = Math.min(state.layout, ids.length);
  for (let i = 0; i < count; i++) {
    const tile = new Tile(ids[(first + i) % ids.length]);
    tile.video.muted = i > 0; // one camera's sound at a time
    state.tiles.push(tile);
    box.append(tile.el);
  }
  seek(state.clock.wall);
}

// ---- one clock ---------------------------------------------------------------------------

// The first tile with a picture drives the clock; without one the clock runs on its own.
function tick(now) {
  const c = state.clock, dt = now - c.last;
  c.last = now;
  const master = state.tiles.find((t) => t.covers(c.wall) && t.ready());
  if (master && !master.video.paused) c.wall = master.pictureTime();
  else if (c.playing && !state.tiles.some((t) => t.covers(c.wall))) c.wall += dt * c.rate;
  for (const t of state.tiles) {
    if (t.covers(c.wall)) {
      if (t !== master && t.ready() && Math.abs(t.pictureTime() - c.wall) > 250) t.video.currentTime = (c.wall - t.rec.start) / 1000;
      if (c.playing && t.video.paused && t.ready() && !t.video.ended) t.video.play().catch(() => {});
    } else if (now - t.checked > 500) {
      t.load(c.wall);
    }
    const shown = t.covers(c.wall) ? t.pictureTime() : null;
    t.label.textContent = shown == null ? t.camera : `${t.camera}  ${fmt(shown)}`;
  }
  const lead = state.tiles[0];
  const shown = lead && lead.covers(c.wall) ? lead.pictureTime() : c.wall;
  $("clock").textContent = fmt(shown);
  state.view.cursor = c.wall;
  drawTimelines();
  requestAnimationFrame(tick);
}

function seek(wall) {
  state.clock.wall = wall;
  for (const t of state.tiles) t.load(wall);
}

function setPlaying(playing) {
  state.clock.playing = playing;
  $("play").textContent = playing ? "pause" : "play";
  for (const t of state.tiles) if (t.rec) { if (playing) t.video.play().catch(() => {}); else t.video.pause(); }
}

function stepFrames(n) {
  setPlaying(false);
  state.clock.wall += n * FRAME;
  for (const t of state.tiles) {
    if (t.covers(state.clock.wall)) t.video.currentTime = (state.clock.wall - t.rec.start) / 1000 + 0.001;
    else t.load(state.clock.wall);
  }
}

// ---- timelines ---------------------------------------------------------------------------

function buildTimelines() {
  const box = $("timelines");
  box.innerHTML = "";
  state.timelines = state.cameras.map((c) => {
    const row = document.createElement("div");
    row.className = "row";
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = c.name;
    const canvas = document.createElement("canvas");
    canvas.dataset.camera = c.id;
    row.append(name, canvas);
    box.append(row);
    const line = new Timeline(canvas, c.id, state.view);
    attachPointer(line);
    return line;
  });
  fetchTimelines();
}

let fetching = 0;
async function fetchTimelines() {
  const ask = ++fetching, v = state.view;
  const from = Math.floor(v.start), to = Math.ceil(v.end);
  await Promise.all(state.timelines.map(async (line) => {
    const cam = encodeURIComponent(line.camera);
    const [ranges, activity] = await Promise.all([
      getJSON(`api/cameras/${cam}/timeline?from=${from}&to=${to}`),
      getJSON(`api/cameras/${cam}/activity?from=${from}&to=${to}`)]);
    if (ask !== fetching) return;
    line.ranges = ranges;
    line.activity = activity;
  }));
  $("range").textContent = `${fmt(v.start)} .. ${fmt(v.end)}`;
  document.body.dataset.timelines = String(ask);
}

function drawTimelines() { for (const line of state.timelines) line.draw(); }

function setView(start, end) {
  const span = Math.min(DAY, Math.max(MIN_SPAN, end - start));
  const middle = (start + end) / 2;
  state.view.start = middle - span / 2;
  state.view.end = middle + span / 2;
  clearTimeout(setView.timer);
  setView.timer = setTimeout(fetchTimelines, 120);
}

function zoom(factor, around) {
  const v = state.view;
  const span = Math.min(DAY, Math.max(MIN_SPAN, (v.end - v.start) * factor));
  const at = around == null ? (v.start + v.end) / 2 : around;
  const share = (at - v.start) / (v.end - v.start);
  setView(at - share * span, at - share * span + span);
}

function attachPointer(line) {
  const c = line.canvas;
  let down = null;
  c.addEventListener("wheel", (e) => { e.preventDefault(); zoom(e.deltaY > 0 ? 1.5 : 1 / 1.5, line.timeAt(e.clientX)); });
  c.addEventListener("mousedown", (e) => {
    down = { x: e.clientX, t: line.timeAt(e.clientX), start: state.view.start, end: state.view.end, shift: e.shiftKey };
  });
  window.addEventListener("mousemove", (e) => {
    if (down && Math.abs(e.clientX - down.x) > 3) {
      if (down.shift) {
        state.view.selection = [down.t, line.timeAt(e.clientX)];
        state.selectionCamera = line.camera;
        $("export").disabled = false;
      } else {
        const shift = (down.x - e.clientX) / c.getBoundingClientRect().width * (down.end - down.start);
        setView(down.start + shift, down.end + shift);
      }
    }
  });
  window.addEventListener("mouseup", (e) => {
    if (down && Math.abs(e.clientX - down.x) <= 3 && e.target === c) {
      const wall = line.timeAt(e.clientX);
      if (line.camera !== state.tiles[0]?.camera && state.layout === 1) { state.selected = line.camera; markSelected(); buildTiles(); }
      seek(wall);
      if (state.clock.playing) setPlaying(true);
    }
    down = null;
  });
  c.addEventListener("mousemove", (e) => hover(line, e));
  c.addEventListener("mouseleave", () => { $("hover").hidden = true; $("hover-time").hidden = true; });
}

function hover(line, e) {
  const t = line.timeAt(e.clientX), label = $("hover-time"), img = $("hover");
  label.textContent = fmt(t);
  label.style.left = `${e.clientX + 8}px`;
  label.style.top = `${e.clientY - 24}px`;
  label.hidden = false;
  const recorded = line.ranges.recorded.some(([a, b]) => t >= a && t < b);
  clearTimeout(hover.timer);
  if (!recorded) { img.hidden = true; return; }
  hover.timer = setTimeout(() => {
    img.onload = () => { img.hidden = false; };
    img.onerror = () => { img.hidden = true; };
    img.src = `api/cameras/${encodeURIComponent(line.camera)}/thumbnail?t=${Math.floor(t / 1000) * 1000}`;
    img.style.left = `${e.clientX - 80}px`;
    img.style.top = `${line.canvas.getBoundingClientRect().top - 130}px`;
  }, 100);
}

// ---- cameras and days --------------------------------------------------------------------

function markSelected() {
  for (const li of $("cameras").children) li.classList.toggle("selected", li.dataset.camera === state.selected);
}

function buildCameras() {
  const list = $("cameras");
  list.innerHTML = "";
  for (const c of state.cameras) {
    const li = document.createElement("li");
    li.textContent = c.name;
    li.dataset.camera = c.id;
    li.onclick = () => { state.selected = c.id; markSelected(); buildTiles(); };
    list.append(li);
  }
  markSelected();
}

function buildCalendar() {
  const days = [...new Set(state.cameras.flatMap((c) => c.days))].sort();
  const box = $("calendar");
  box.innerHTML = "";
  for (const d of days) {
    const b = document.createElement("button");
    b.textContent = d;
    b.dataset.day = d;
    b.onclick = () => {
      for (const x of box.children) x.classList.toggle("selected", x === b);
      const start = Date.parse(`${d}T00:00:00Z`);
      setView(start, start + DAY);
      seek(Math.max(start, firstRecording(start)));
    };
    box.append(b);
  }
}

function firstRecording(after) {
  const starts = state.cameras.map((c) => c.start).filter((s) => s != null && s >= after);
  return starts.length ? Math.min(...starts) : after;
}

// ---- export ------------------------------------------------------------------------------

async function exportRange() {
  const sel = state.view.selection;
  if (!sel) return;
  const camera = state.selectionCamera || state.selected;
  const [from, to] = [Math.round(Math.min(...sel)), Math.round(Math.max(...sel))];
  const bar = $("export-progress"), text = $("export-state");
  bar.hidden = false; bar.value = 0; text.textContent = "writing";
  try {
    const job = await getJSON("api/exports", { method: "POST", headers: { "Content-Type": "application/json" },
                                                body: JSON.stringify({ camera, from, to }) });
    for (;;) {
      const s = await getJSON(`api/exports/${job.id}`);
      if (s.progress < 0) bar.removeAttribute("value"); else bar.value = s.progress; // < 0: it tells none
      if (s.error) throw new Error(s.error);
      if (s.done) break;
      await new Promise((r) => setTimeout(r, 300));
    }
    const a = document.createElement("a");
    a.href = `api/exports/${job.id}/clip.mp4`;
    a.download = `${camera}-${fmt(from)}.mp4`.replace(/[ :]/g, "_");
    document.body.append(a);
    a.click();
    a.remove();
    text.textContent = "done";
  } catch (e) {
    text.textContent = `export failed: ${e.message}`;
  }
}

// ---- start -------------------------------------------------------------------------------

function wire() {
  $("play").onclick = () => setPlaying(!state.clock.playing);
  $("step").onclick = () => stepFrames(1);
  $("back").onclick = () => stepFrames(-1);
  $("speed").onchange = (e) => {
    state.clock.rate = Number(e.target.value);
    for (const t of state.tiles) t.video.playbackRate = state.clock.rate;
  };
  $("go").onclick = () => {
    const value = $("goto").value;
    if (!value) return;
    const wall = Date.parse(`${value.length === 16 ? value + ":00" : value}Z`);
    const span = state.view.end - state.view.start;
    setView(wall - span / 2, wall + span / 2);
    seek(wall);
  };
  $("layout").onchange = (e) => { state.layout = Number(e.target.value); buildTiles(); };
  $("zoom-in").onclick = () => zoom(1 / 2, state.clock.wall);
  $("zoom-out").onclick = () => zoom(2, state.clock.wall);
  $("export").onclick = exportRange;
  document.addEventListener("keydown", (e) => {
    if (e.target.tagName === "INPUT") return;
    if (e.key === " ") { e.preventDefault(); setPlaying(!state.clock.playing); }
    if (e.key === ".") stepFrames(1);
    if (e.key === ",") stepFrames(-1);
  });
}

async function start() {
  wire();
  state.cameras = await getJSON("api/cameras");
  state.selected = state.cameras.length ? state.cameras[0].id : null;
  buildCameras();
  buildCalendar();
  const first = firstRecording(0);
  const day = first - (first % DAY);
  state.clock.wall = first;
  setView(day, day + DAY);
  buildTimelines();
  buildTiles();
  document.body.dataset.ready = "1";
  requestAnimationFrame(tick);
}

window.kz = { state, seek, setPlaying, stepFrames, zoom, setView, fetchTimelines };
start();
