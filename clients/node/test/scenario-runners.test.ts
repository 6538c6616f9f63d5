// The client against the scenario runners: the records and results a host gets for recorded
// desktops, and every exit status mapped to its error.
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  ClipboardRefusedError,
  HelperExitError,
  HelperNotFoundError,
  NothingToWorkWithError,
  OutputError,
  SignInCancelledError,
  SignInError,
  copyFiles,
  findHelper,
  listWindows,
  readClipboardFiles,
  resolveFileRefs,
  signInWithApple,
  watchDrags,
  webAuth,
  type DragRecord,
} from "../index";
import { HELPER_DIR, SOURCE_DIR, alive, scenario } from "./support";

const desktop = scenario("window-bridge", "scenarios", "desktop.json");
const sim = (file: string) => ({ helperDir: HELPER_DIR, scenario: file });

// The record as glidewatch wrote it: the typed record without the client's own fields.
function asWritten(record: DragRecord): unknown {
  const { kind, ...rest } = record as DragRecord & { full?: boolean };
  delete rest.full;
  assert.ok(kind);
  return rest;
}

test("watchDrags gives every recorded drag's records, typed", async () => {
  const dir = scenario("drag-monitor", "scenarios");
  const files = readdirSync(dir).filter((f) => f.endsWith(".json"));
  assert.ok(files.length > 10);
  const kinds = new Set<string>();
  for (const file of files) {
    const expected = readFileSync(join(dir, file.replace(/\.json$/, ".expected")), "utf8")
      .split("\n")
      .filter((l) => l)
      .map((l) => JSON.parse(l));
    const got: DragRecord[] = [];
    for await (const record of watchDrags(sim(join(dir, file)))) got.push(record);
    assert.deepEqual(got.map(asWritten), expected, file);
    for (const r of got) kinds.add(r.kind === "payload" ? `payload:${r.full}` : r.kind);
  }
  assert.deepEqual([...kinds].sort(), ["mouseLeft", "payload:false", "payload:true", "phase", "wheel"]);
});

test("leaving the loop early or disposing ends glidewatch", async () => {
  const long = mkdtempSync(join(tmpdir(), "deskhand-node-"));
  const file = join(long, "long.json");
  // An hour of simulated time: the runner would run far beyond the test.
  writeFileSync(file, JSON.stringify({ until: 3600, events: [{ at: 0.2, leftDown: true }, { at: 0.4, leftDown: false }] }));
  const watch = watchDrags(sim(file));
  for await (const record of watch) {
    assert.deepEqual(record, { kind: "mouseLeft", mouseLeftDown: true });
    break;
  }
  assert.equal(alive(watch.pid!), false);
  let pid = 0;
  {
    await using disposed = watchDrags(sim(file));
    pid = disposed.pid!;
    assert.equal(alive(pid), true);
  }
  assert.equal(alive(pid), false);
});

test("a line that is not a record is reported, never dropped", async () => {
  const dir = mkdtempSync(join(tmpdir(), "deskhand-node-"));
  // A helper that writes one record, one broken line and one more record.
  writeFileSync(join(dir, "glidewatch"), '#!/bin/sh\necho \'{"mouseLeftDown":true}\'\necho \'{"mouseLeftDown":\'\necho \'{"wheelDeltaY":40}\'\n');
  chmodSync(join(dir, "glidewatch"), 0o755);
  const seen: DragRecord[] = [];
  await assert.rejects(async () => {
    for await (const record of watchDrags({ helperDir: dir })) seen.push(record);
  }, (e: unknown) => e instanceof OutputError && e.line === '{"mouseLeftDown":');
  assert.equal(seen.length, 1);
  const reported: OutputError[] = [];
  const all: DragRecord[] = [];
  for await (const record of watchDrags({ helperDir: dir, onUnreadableLine: (e) => reported.push(e) })) all.push(record);
  assert.deepEqual(all, [{ kind: "mouseLeft", mouseLeftDown: true }, { kind: "wheel", wheelDeltaY: 40 }]);
  assert.deepEqual(reported.map((e) => e.line), ['{"mouseLeftDown":']);
});

test("panescout's results and errors on a recorded desktop", async () => {
  assert.deepEqual(await readClipboardFiles(sim(desktop)), ["/home/user/a.png", "/home/user/b c.png"]);
  assert.deepEqual(await resolveFileRefs(["a.png", "folder", "docs/report.pdf/"], sim(desktop)), ["/home/user/a.png", "/home/user/docs/report.pdf"]);
  assert.deepEqual(await listWindows(sim(desktop)), [{ x: 500, y: 40, w: 640, h: 480 }, { x: 10.5, y: -20, w: 300.25, h: 200 }]);
  assert.deepEqual(await copyFiles(["a.png", "missing.png"], sim(desktop)), { ok: true, count: 1 });
  const cases: [() => Promise<unknown>, (e: unknown) => boolean][] = [
    [() => resolveFileRefs(["missing"], sim(desktop)), (e) => e instanceof NothingToWorkWithError && e.diagnostic === "clipboard-file-reference-unresolved" && e.end?.status === 2],
    [() => resolveFileRefs([], sim(desktop)), (e) => e instanceof NothingToWorkWithError && e.diagnostic === "clipboard-file-reference-unresolved"],
    [() => copyFiles(["folder"], sim(desktop)), (e) => e instanceof NothingToWorkWithError && e.diagnostic === "clipboard-file-list-empty"],
    [() => copyFiles(["a.png", "b c.png"], sim(scenario("window-bridge", "scenarios", "desktop-refusing-write.json"))), (e) => e instanceof ClipboardRefusedError && e.count === 2 && e.end?.status === 3],
  ];
  for (const [call, check] of cases) await assert.rejects(call, check);
});

test("sign-in results and every error code with its status", async () => {
  const dir = scenario("sign-in", "scenarios");
  assert.deepEqual(await signInWithApple(sim(join(dir, "idgate-credential.json"))), {
    user: "001234.abcd", email: "a@example.com", fullName: "Ada Lovelace", identityToken: "eyJhbGciOiJSUzI1NiJ9", authorizationCode: "c123.abc",
  });
  const url = "https://auth.example.com/authorize";
  assert.deepEqual(await webAuth(url, "myapp", sim(join(dir, "portalkey-callback.json"))), { callbackUrl: "myapp://done?code=abc" });
  const failures: [() => Promise<unknown>, string, number, boolean][] = [
    [() => signInWithApple(sim(join(dir, "idgate-other-credential.json"))), "apple_credential_missing", 2, false],
    [() => signInWithApple(sim(join(dir, "idgate-cancelled.json"))), "apple_login_cancelled", 3, true],
    [() => signInWithApple(sim(join(dir, "idgate-failed.json"))), "apple_login_failed", 4, false],
    [() => webAuth("not a url", "myapp", sim(join(dir, "portalkey-callback.json"))), "web_auth_invalid_args", 2, false],
    [() => webAuth(url, "myapp", sim(join(dir, "portalkey-cancelled.json"))), "web_auth_cancelled", 3, true],
    [() => webAuth(url, "myapp", sim(join(dir, "portalkey-failed.json"))), "web_auth_failed", 4, false],
    [() => webAuth(url, "myapp", sim(join(dir, "portalkey-neither.json"))), "web_auth_callback_missing", 5, false],
    [() => webAuth(url, "myapp", sim(join(dir, "portalkey-refused-start.json"))), "web_auth_start_failed", 6, false],
  ];
  for (const [call, code, status, cancelled] of failures)
    await assert.rejects(call, (e: unknown) => e instanceof SignInError && e.code === code && e.end?.status === status && (e instanceof SignInCancelledError) === cancelled);
});

test("helpers are looked for in the folder given, and a missing one says where", () => {
  assert.equal(findHelper("panescout", { helperDir: HELPER_DIR }), join(HELPER_DIR, "panescout"));
  assert.equal(findHelper("panescout", { helperDir: HELPER_DIR, scenario: desktop }), join(HELPER_DIR, "panescout-sim"));
  assert.throws(() => findHelper("idgate", { helperDir: "/nonexistent" }), (e: unknown) => e instanceof HelperNotFoundError && /nonexistent/.test(e.message));
});

test("the real programs without a display: each says so in its own way", async () => {
  const nowhere = { helperDir: HELPER_DIR, env: { PATH: "/usr/bin:/bin" } };
  await assert.rejects(async () => {
    for await (const record of watchDrags(nowhere)) assert.fail(`a record without a display: ${JSON.stringify(record)}`);
  }, (e: unknown) => e instanceof HelperExitError && e.end?.status === 1 && /DISPLAY is not set/.test(e.end.stderr));
  assert.deepEqual(await listWindows(nowhere), []);
  assert.deepEqual(await readClipboardFiles(nowhere), []);
  await assert.rejects(copyFiles([join(SOURCE_DIR, "README.md")], nowhere), (e: unknown) => e instanceof ClipboardRefusedError && e.count === 1);
  await assert.rejects(signInWithApple(nowhere), (e: unknown) => e instanceof SignInError && e.code === "apple_login_failed" && e.end?.status === 4);
  await assert.rejects(webAuth("https://auth.example.com/", "myapp", nowhere), (e: unknown) => e instanceof SignInError && e.code === "web_auth_start_failed");
});
