// The client against the real programs on a private X desktop: a drag, a clipboard round trip, a
// window list, and a browser sign-in against the loopback server of the WebKit tests.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignInCancelledError, copyFiles, listWindows, readClipboardFiles, watchDrags, webAuth, type DragRecord } from "../index";
import { Desktop, sleep } from "./desktop";
import { HELPER_DIR, SOURCE_DIR } from "./support";

const IMAGE_URL = "https://example.org/pictures/cat.png";
let desktop: Desktop;
const on = () => ({ helperDir: HELPER_DIR, env: desktop.env });

before(async () => {
  desktop = await Desktop.start();
});
after(async () => {
  await desktop?.close();
});

async function dragSource(...args: string[]) {
  const source = desktop.start(["/usr/bin/python3", join(SOURCE_DIR, "tests/x11/drag_source.py"), ...args], { GDK_BACKEND: "x11" });
  const [x, y, w, h] = (await source.lines.waitFor((l) => l.startsWith("ready "), 30000)).split(" ").slice(1).map(Number);
  return { source, area: { x, y, w, h } };
}

test("a drag out of a GTK window comes as typed records, and close() ends glidewatch", { timeout: 120000 }, async () => {
  const { source, area } = await dragSource("--uri-list", IMAGE_URL, "--text", "A cat");
  const watch = watchDrags(on());
  const records: DragRecord[] = [];
  let wake = () => {};
  const reading = (async () => {
    for await (const record of watch) {
      records.push(record);
      wake();
    }
  })();
  const waitFor = async (want: (r: DragRecord) => boolean, ms: number, from = 0) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const found = records.slice(from).find(want);
      if (found) return found;
      await new Promise<void>((r) => {
        wake = r;
        setTimeout(r, 100);
      });
    }
    return undefined;
  };
  // Clicks on the bare desktop until glidewatch reports the release: from then on it is watching.
  desktop.xdotool("mousemove", 5, 5);
  for (let i = 0; i < 30 && !(await waitFor((r) => r.kind === "mouseLeft" && !r.mouseLeftDown, 1000)); i++)
    desktop.xdotool("click", 1);
  const from = records.length;
  desktop.xdotool("mousemove", area.x + (area.w >> 1), area.y + (area.h >> 1));
  desktop.xdotool("mousedown", 1);
  for (let i = 0; i < 6; i++) {
    desktop.xdotool("mousemove_relative", "--", 10, 10);
    await sleep(30);
  }
  await source.lines.waitFor((l) => l.startsWith("drag-begin"), 10000);
  assert.ok(await waitFor((r) => r.kind === "phase" && r.phase === "active", 10000, from), JSON.stringify(records));
  desktop.xdotool("mouseup", 1);
  assert.ok(await waitFor((r) => r.kind === "phase" && r.phase === "inactive", 10000, from), JSON.stringify(records));
  const drag = records.slice(from);
  assert.deepEqual(drag.map((r) => r.kind), ["mouseLeft", "payload", "phase", "mouseLeft", "phase"]);
  const payload = drag[1];
  assert.ok(payload.kind === "payload" && payload.full);
  assert.deepEqual(payload.payload.urls, [IMAGE_URL]);
  assert.deepEqual(payload.payload.text, ["A cat"]);
  await watch.close();
  await reading;
  assert.throws(() => process.kill(watch.pid!, 0));
});

test("files copied to the clipboard are read back", { timeout: 60000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "deskhand-node-files-"));
  const files = ["a.png", "b c.png", "café.png"].map((name) => join(dir, name));
  files.forEach((f) => writeFileSync(f, "x"));
  assert.deepEqual(await copyFiles([...files, join(dir, "missing.png")], on()), { ok: true, count: 3 });
  assert.deepEqual(await readClipboardFiles(on()), files);
});

test("the window list holds a window that is on screen", { timeout: 60000 }, async () => {
  const { area } = await dragSource("--text", "a window");
  const holds = (w: { x: number; y: number; w: number; h: number }) =>
    w.x <= area.x && w.y <= area.y && w.x + w.w >= area.x + area.w && w.y + w.h >= area.y + area.h;
  // The window manager lists a new window in its own time after the window is on screen.
  let windows = await listWindows(on());
  for (let i = 0; i < 50 && !windows.some(holds); i++) {
    await sleep(100);
    windows = await listWindows(on());
  }
  assert.ok(windows.some(holds), `${JSON.stringify(area)} in none of ${JSON.stringify(windows)}`);
});

test("a browser sign-in ends at its callback URL, and an abort cancels it", { timeout: 120000 }, async () => {
  const server = desktop.start(["/usr/bin/python3", join(SOURCE_DIR, "tests/webkit/sign_in_server.py")], { PYTHONDONTWRITEBYTECODE: "1" });
  const port = JSON.parse(await server.lines.waitFor((l) => l.includes('"port"'), 30000)).port as number;
  const page = (name: string) => `http://127.0.0.1:${port}/page?name=${name}`;
  assert.deepEqual(await webAuth(page("form"), "myapp", on()), { callbackUrl: "myapp://cb?code=posted" });
  // A host that gives up aborts: the sign-in ends as cancelled, with its line.
  const abort = new AbortController();
  setTimeout(() => abort.abort(), 1000);
  await assert.rejects(webAuth(page("stay"), "myapp", { ...on(), signal: abort.signal }),
    (e: unknown) => e instanceof SignInCancelledError && e.code === "web_auth_cancelled" && e.end?.status === 3);
});
