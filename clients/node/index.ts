// A typed client for the Deskhand helper programs: it starts them as child processes, reads their
// JSON lines and turns exit statuses and diagnostics into typed errors. No runtime dependencies.
import { spawn, type ChildProcess } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

// ---- Options and helper lookup ---------------------------------------------------------------

/** Where the helpers are looked for when no folder is given: the Debian package's place, then
 * that of `cmake --install` with the default prefix. */
export const INSTALLED_HELPER_DIRS: readonly string[] = ["/usr/libexec/deskhand", "/usr/local/libexec/deskhand"];

export interface HelperOptions {
  /** The folder holding the helper programs; without it, INSTALLED_HELPER_DIRS are searched. */
  helperDir?: string;
  /** Run the program's scenario runner (`glidewatch-sim` etc.) on this scenario file instead of
   * the real program: the same output, without a desktop. For the host's own tests. */
  scenario?: string;
  /** The environment of the helper (DISPLAY chooses the desktop); default: this process's. */
  env?: NodeJS.ProcessEnv;
  /** Ends the helper (SIGTERM) when aborted. A sign-in ended this way reports a cancel. */
  signal?: AbortSignal;
}

export type ProgramName = "glidewatch" | "panescout" | "idgate" | "portalkey";

function isExecutable(path: string): boolean {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/** The path of a helper (or of its scenario runner); throws HelperNotFoundError. */
export function findHelper(program: ProgramName, options: HelperOptions = {}): string {
  const name = options.scenario !== undefined ? `${program}-sim` : program;
  const dirs = options.helperDir !== undefined ? [options.helperDir] : INSTALLED_HELPER_DIRS;
  for (const dir of dirs) {
    const path = join(dir, name);
    if (isExecutable(path)) return path;
  }
  throw new HelperNotFoundError(program, `${name} is not an executable file in ${dirs.join(" or ")}`);
}

function commandLine(program: ProgramName, args: readonly string[], options: HelperOptions): [string, string[]] {
  const path = findHelper(program, options);
  return [path, options.scenario !== undefined ? [options.scenario, ...args] : [...args]];
}

// ---- Errors ----------------------------------------------------------------------------------

export interface HelperEnd {
  /** The exit status, or null when a signal ended the helper. */
  status: number | null;
  signal: NodeJS.Signals | null;
  /** What the helper wrote on standard error (the start of it). */
  stderr: string;
}

/** Every error of this client. */
export class DeskhandError extends Error {
  constructor(
    readonly program: ProgramName,
    message: string,
    readonly end?: HelperEnd,
  ) {
    super(`${program}: ${message}`);
    this.name = new.target.name;
  }
}

/** The helper program is not where it was looked for. */
export class HelperNotFoundError extends DeskhandError {}

/** A line that does not parse as the output it should be, or output where none belongs. */
export class OutputError extends DeskhandError {
  constructor(
    program: ProgramName,
    message: string,
    readonly line: string,
    end?: HelperEnd,
  ) {
    super(program, `${message}: ${JSON.stringify(line.slice(0, 300))}`, end);
  }
}

/** The helper ended in a way its outcomes do not include (a signal, an unknown status; glidewatch
 * without a display: status 1 with the reason on standard error). */
export class HelperExitError extends DeskhandError {}

/** panescout status 2: nothing to work with, with its fixed diagnostic. */
export class NothingToWorkWithError extends DeskhandError {
  constructor(
    readonly diagnostic: "clipboard-file-reference-unresolved" | "clipboard-file-list-empty",
    end: HelperEnd,
  ) {
    super("panescout", diagnostic, end);
  }
}

/** panescout --copy-files status 3: the clipboard refused the files (its old contents are gone). */
export class ClipboardRefusedError extends DeskhandError {
  constructor(
    readonly count: number,
    end: HelperEnd,
  ) {
    super("panescout", `the clipboard refused ${count} file(s)`, end);
  }
}

export type AppleSignInErrorCode = "apple_credential_missing" | "apple_login_cancelled" | "apple_login_failed";
export type WebAuthErrorCode =
  | "web_auth_invalid_args"
  | "web_auth_cancelled"
  | "web_auth_failed"
  | "web_auth_callback_missing"
  | "web_auth_start_failed";
export type SignInErrorCode = AppleSignInErrorCode | WebAuthErrorCode;

/** A sign-in that did not succeed: `code` is the helper's error code, `systemMessage` the
 * platform's description when it gave one (show it, do not match on it). */
export class SignInError extends DeskhandError {
  constructor(
    program: ProgramName,
    readonly code: SignInErrorCode,
    readonly systemMessage: string | undefined,
    end: HelperEnd,
  ) {
    super(program, systemMessage ? `${code}: ${systemMessage}` : code, end);
  }
}

/** The user cancelled the sign-in (or it was ended by a signal, the abort signal included). */
export class SignInCancelledError extends SignInError {}

// ---- Records and results ---------------------------------------------------------------------

export interface FullDragPayload {
  types: string[];
  urls: string[];
  filePaths: string[];
  html: string[];
  text: string[];
  dataUrls: string[];
  changeCount: number;
  /** UTC, whole seconds: 2026-12-05T16:37:42Z. */
  capturedAt: string;
}

/** A creative application's own drag: its contents are not read. */
export interface MinimalDragPayload {
  types: string[];
  changeCount: number;
  capturedAt: string;
}

export type ActiveReason = "left-button-pasteboard" | "pointerless-pasteboard" | "pointerless-move";

export type DragRecord =
  | { kind: "mouseLeft"; mouseLeftDown: boolean }
  | { kind: "payload"; full: true; payload: FullDragPayload }
  | { kind: "payload"; full: false; payload: MinimalDragPayload }
  | { kind: "phase"; phase: "active"; reason?: ActiveReason }
  | { kind: "phase"; phase: "inactive"; reason?: "inactive" }
  | { kind: "wheel"; wheelDeltaY: number };

export interface WindowBounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CopyResult {
  ok: true;
  count: number;
}

export interface AppleCredential {
  user: string;
  email: string;
  fullName: string;
  identityToken: string;
  authorizationCode: string;
}

export interface WebAuthResult {
  callbackUrl: string;
}

// ---- Parsing ---------------------------------------------------------------------------------

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const isObject = (v: unknown): v is { [key: string]: Json } => typeof v === "object" && v !== null && !Array.isArray(v);
const isStringArray = (v: unknown): v is string[] => Array.isArray(v) && v.every((s) => typeof s === "string");
const hasOnly = (o: object, keys: readonly string[]) => Object.keys(o).every((k) => keys.includes(k));
const CAPTURED_AT = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/;
const ACTIVE_REASONS: readonly string[] = ["left-button-pasteboard", "pointerless-pasteboard", "pointerless-move"];
const FULL_KEYS = ["types", "urls", "filePaths", "html", "text", "dataUrls", "changeCount", "capturedAt"] as const;

function parseJson(line: string): Json | undefined {
  try {
    return JSON.parse(line) as Json;
  } catch {
    return undefined;
  }
}

/** One glidewatch line as a record, or undefined when it is none of the four kinds. */
export function parseDragRecord(line: string): DragRecord | undefined {
  const v = parseJson(line);
  if (!isObject(v)) return undefined;
  const keys = Object.keys(v);
  if (keys.length === 1 && typeof v.mouseLeftDown === "boolean") return { kind: "mouseLeft", mouseLeftDown: v.mouseLeftDown };
  if (keys.length === 1 && typeof v.wheelDeltaY === "number") return { kind: "wheel", wheelDeltaY: v.wheelDeltaY };
  if (typeof v.phase === "string" && hasOnly(v, ["phase", "reason"])) {
    if (v.phase === "active" && (v.reason === undefined || ACTIVE_REASONS.includes(v.reason as string)))
      return v.reason === undefined ? { kind: "phase", phase: "active" } : { kind: "phase", phase: "active", reason: v.reason as ActiveReason };
    if (v.phase === "inactive" && (v.reason === undefined || v.reason === "inactive"))
      return v.reason === undefined ? { kind: "phase", phase: "inactive" } : { kind: "phase", phase: "inactive", reason: "inactive" };
    return undefined;
  }
  if (keys.length === 1 && isObject(v.payload)) {
    const p = v.payload;
    if (!isStringArray(p.types) || !Number.isInteger(p.changeCount) || typeof p.capturedAt !== "string" || !CAPTURED_AT.test(p.capturedAt))
      return undefined;
    const base = { types: p.types, changeCount: p.changeCount as number, capturedAt: p.capturedAt };
    if (Object.keys(p).length === 3) return { kind: "payload", full: false, payload: base };
    if (!hasOnly(p, FULL_KEYS) || Object.keys(p).length !== FULL_KEYS.length) return undefined;
    if (![p.urls, p.filePaths, p.html, p.text, p.dataUrls].every(isStringArray)) return undefined;
    return {
      kind: "payload",
      full: true,
      payload: { ...base, urls: p.urls as string[], filePaths: p.filePaths as string[], html: p.html as string[], text: p.text as string[], dataUrls: p.dataUrls as string[] },
    };
  }
  return undefined;
}

// ---- Running helpers -------------------------------------------------------------------------

const STDERR_KEEP = 64 * 1024;

interface Finished extends HelperEnd {
  stdout: string;
}

function run(program: ProgramName, args: readonly string[], options: HelperOptions): Promise<Finished> {
  const [path, argv] = commandLine(program, args, options);
  return new Promise((resolve, reject) => {
    const child = spawn(path, argv, { env: options.env ?? process.env, stdio: ["ignore", "pipe", "pipe"], signal: options.signal });
    const out: Buffer[] = [];
    let err = "";
    child.stdout.on("data", (chunk: Buffer) => out.push(chunk));
    child.stderr.on("data", (chunk: Buffer) => {
      if (err.length < STDERR_KEEP) err += chunk.toString("utf8");
    });
    // An abort ends the helper; its own outcome (a cancel, for a sign-in) is what is reported.
    child.on("error", (error: Error & { code?: string }) => {
      if (error.name !== "AbortError") reject(new HelperExitError(program, `cannot run ${path}: ${error.message}`));
    });
    child.on("close", (status, signal) => resolve({ status, signal, stderr: err, stdout: Buffer.concat(out).toString("utf8") }));
  });
}

/** The one JSON line of a one-shot helper, or undefined when it wrote nothing. */
function oneLine(program: ProgramName, done: Finished): Json | undefined {
  if (done.stdout === "") return undefined;
  const body = done.stdout.endsWith("\n") ? done.stdout.slice(0, -1) : undefined;
  if (body === undefined || body.includes("\n")) throw new OutputError(program, "not one line", done.stdout, done);
  const value = parseJson(body);
  if (value === undefined) throw new OutputError(program, "not JSON", body, done);
  return value;
}

function unexpected(program: ProgramName, done: Finished): HelperExitError {
  const how = done.signal ? `ended by ${done.signal}` : `ended with status ${done.status}`;
  return new HelperExitError(program, `${how}${done.stderr ? `: ${done.stderr.trim()}` : ""}`, done);
}

async function paths(args: string[], options: HelperOptions): Promise<string[]> {
  const done = await run("panescout", args, options);
  if (done.status === 2 && done.stderr === "clipboard-file-reference-unresolved\n")
    throw new NothingToWorkWithError("clipboard-file-reference-unresolved", done);
  if (done.status !== 0) throw unexpected("panescout", done);
  const value = oneLine("panescout", done);
  if (!isStringArray(value)) throw new OutputError("panescout", "not a list of paths", done.stdout, done);
  return value;
}

/** The bounds of the ordinary on-screen windows, front to back. */
export async function listWindows(options: HelperOptions = {}): Promise<WindowBounds[]> {
  const done = await run("panescout", [], options);
  if (done.status !== 0) throw unexpected("panescout", done);
  const value = oneLine("panescout", done);
  const isBounds = (w: Json): boolean =>
    isObject(w) && hasOnly(w, ["x", "y", "w", "h"]) && ["x", "y", "w", "h"].every((k) => typeof w[k] === "number");
  if (!Array.isArray(value) || !value.every(isBounds)) throw new OutputError("panescout", "not a window list", done.stdout, done);
  return value as unknown as WindowBounds[];
}

/** The existing files whose file URLs are on the clipboard; [] when there are none. */
export function readClipboardFiles(options: HelperOptions = {}): Promise<string[]> {
  return paths(["--read-clipboard-files"], options);
}

/** The given paths that name existing files, made absolute. Throws NothingToWorkWithError when
 * none does (also for an empty list). */
export function resolveFileRefs(files: readonly string[], options: HelperOptions = {}): Promise<string[]> {
  return paths(["--resolve-file-refs", ...files], options);
}

/** Puts the existing files among `files` on the clipboard. Throws NothingToWorkWithError when
 * none is usable, ClipboardRefusedError when the clipboard refused them. */
export async function copyFiles(files: readonly string[], options: HelperOptions = {}): Promise<CopyResult> {
  const done = await run("panescout", ["--copy-files", ...files], options);
  if (done.status === 2 && done.stderr === "clipboard-file-list-empty\n") throw new NothingToWorkWithError("clipboard-file-list-empty", done);
  if (done.status !== 0 && done.status !== 3) throw unexpected("panescout", done);
  const value = oneLine("panescout", done);
  if (!isObject(value) || typeof value.ok !== "boolean" || !Number.isInteger(value.count) || value.ok !== (done.status === 0))
    throw new OutputError("panescout", "not a copy result", done.stdout, done);
  if (!value.ok) throw new ClipboardRefusedError(value.count as number, done);
  return { ok: true, count: value.count as number };
}

const SIGN_IN_STATUS: Record<SignInErrorCode, number> = {
  apple_credential_missing: 2,
  apple_login_cancelled: 3,
  apple_login_failed: 4,
  web_auth_invalid_args: 2,
  web_auth_cancelled: 3,
  web_auth_failed: 4,
  web_auth_callback_missing: 5,
  web_auth_start_failed: 6,
};

async function signIn(program: "idgate" | "portalkey", args: string[], options: HelperOptions): Promise<{ [key: string]: Json }> {
  const done = await run(program, args, options);
  const value = done.stdout === "" ? undefined : oneLine(program, done);
  if (value === undefined) throw unexpected(program, done);
  if (!isObject(value) || typeof value.success !== "boolean") throw new OutputError(program, "not a sign-in result", done.stdout, done);
  if (value.success) {
    if (done.status !== 0) throw unexpected(program, done);
    return value;
  }
  const code = value.error as SignInErrorCode;
  const codes = Object.keys(SIGN_IN_STATUS).filter((c) => c.startsWith(program === "idgate" ? "apple_" : "web_auth_"));
  if (!codes.includes(code)) throw new OutputError(program, "unknown error code", done.stdout, done);
  if (SIGN_IN_STATUS[code] !== done.status) throw unexpected(program, done);
  const message = typeof value.message === "string" ? value.message : undefined;
  const Kind = code === "apple_login_cancelled" || code === "web_auth_cancelled" ? SignInCancelledError : SignInError;
  throw new Kind(program, code, message, done);
}

/** Sign in with Apple (idgate). On Linux this always fails with apple_login_failed. */
export async function signInWithApple(options: HelperOptions = {}): Promise<AppleCredential> {
  const v = await signIn("idgate", [], options);
  const keys = ["user", "email", "fullName", "identityToken", "authorizationCode"] as const;
  if (!keys.every((k) => typeof v[k] === "string")) throw new OutputError("idgate", "credential without its fields", JSON.stringify(v));
  return { user: v.user as string, email: v.email as string, fullName: v.fullName as string, identityToken: v.identityToken as string, authorizationCode: v.authorizationCode as string };
}

/** A browser sign-in (portalkey) at `url` that ends at a URL of `callbackScheme`. */
export async function webAuth(url: string, callbackScheme: string, options: HelperOptions = {}): Promise<WebAuthResult> {
  const v = await signIn("portalkey", [url, callbackScheme], options);
  if (typeof v.callbackUrl !== "string") throw new OutputError("portalkey", "success without a callback URL", JSON.stringify(v));
  return { callbackUrl: v.callbackUrl };
}

// ---- glidewatch ------------------------------------------------------------------------------

export interface WatchOptions extends HelperOptions {
  /** Called with each line that is not a record, and the stream goes on. Without it such a line
   * ends the iteration with an OutputError (and ends glidewatch). */
  onUnreadableLine?: (error: OutputError) => void;
}

/** A running glidewatch: iterate it for its records. Leaving the loop, `close()` or disposing it
 * (`await using`) ends the process. */
export interface DragWatch extends AsyncIterable<DragRecord>, AsyncDisposable {
  readonly pid: number | undefined;
  close(): Promise<void>;
}

const asyncDispose: typeof Symbol.asyncDispose = Symbol.asyncDispose ?? (Symbol.for("nodejs.asyncDispose") as typeof Symbol.asyncDispose);

function stopChild(child: ChildProcess, closed: Promise<unknown>): Promise<void> {
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  return closed.then(() => undefined);
}

/** Starts glidewatch; its records arrive as the iteration goes on. */
export function watchDrags(options: WatchOptions = {}): DragWatch {
  const [path, argv] = commandLine("glidewatch", [], options);
  const child = spawn(path, argv, { env: options.env ?? process.env, stdio: ["ignore", "pipe", "pipe"], signal: options.signal });
  let stderr = "";
  let stopping = false;
  let failure: Error | undefined;
  child.stderr!.on("data", (chunk: Buffer) => {
    if (stderr.length < STDERR_KEEP) stderr += chunk.toString("utf8");
  });
  child.on("error", (error) => {
    if (error.name !== "AbortError") failure = new HelperExitError("glidewatch", `cannot run ${path}: ${error.message}`);
  });
  const closed = new Promise<HelperEnd>((resolve) => child.on("close", (status, signal) => resolve({ status, signal, stderr })));
  const close = () => {
    stopping = true;
    return stopChild(child, closed);
  };

  async function* records(): AsyncGenerator<DragRecord> {
    const lines = createInterface({ input: child.stdout!, crlfDelay: Infinity });
    try {
      for await (const line of lines) {
        const record = parseDragRecord(line);
        if (record) {
          yield record;
          continue;
        }
        const error = new OutputError("glidewatch", "not a drag record", line);
        if (!options.onUnreadableLine) throw error;
        options.onUnreadableLine(error);
      }
      const end = await closed;
      if (failure) throw failure;
      // Ended by us (close, abort), or by itself after its reader went away: the stream is over.
      if (stopping || options.signal?.aborted || end.status === 0) return;
      const how = end.signal ? `ended by ${end.signal}` : `ended with status ${end.status}`;
      throw new HelperExitError("glidewatch", `${how}${end.stderr ? `: ${end.stderr.trim()}` : ""}`, end);
    } finally {
      lines.close();
      await close();
    }
  }

  const iterator = records();
  return {
    pid: child.pid,
    close,
    [Symbol.asyncIterator]: () => iterator,
    [asyncDispose]: async () => {
      await close();
      await iterator.return(undefined);
    },
  };
}
