// A private desktop for the client's desktop tests, on the ideas of tests/desktop_harness.py:
// Xvfb on a display number of its own choosing (-displayfd), openbox on it, a private session bus
// for WebKit, and every process stopped by its id when the desktop is closed.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface, type Interface } from "node:readline";

const SANDBOX_PROBE = ["/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--die-with-parent",
  "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--", "/bin/true"];

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The lines a process prints, awaited one predicate at a time. */
export class Lines {
  private seen: string[] = [];
  private waiters: (() => void)[] = [];
  private closed = false;
  constructor(readonly reader: Interface) {
    reader.on("line", (line) => {
      this.seen.push(line);
      this.waiters.splice(0).forEach((w) => w());
    });
    reader.on("close", () => {
      this.closed = true;
      this.waiters.splice(0).forEach((w) => w());
    });
  }
  async waitFor(predicate: (line: string) => boolean, ms: number): Promise<string> {
    const end = Date.now() + ms;
    for (let from = 0; ; ) {
      for (; from < this.seen.length; from++) if (predicate(this.seen[from])) return this.seen[from];
      if (this.closed || Date.now() > end) throw new Error(`no such line; seen: ${JSON.stringify(this.seen).slice(0, 500)}`);
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 100);
      });
    }
  }
}

export class Desktop {
  readonly env: NodeJS.ProcessEnv;
  private processes: ChildProcess[] = [];
  private constructor(readonly display: string, xvfb: ChildProcess, readonly home: string) {
    this.processes.push(xvfb);
    const runtime = join(home, "run");
    mkdirSync(runtime, { mode: 0o700 });
    this.env = { PATH: process.env.PATH ?? "/usr/bin:/bin", DISPLAY: display, HOME: home, LANG: "C.UTF-8", XDG_RUNTIME_DIR: runtime,
      // No accessibility bus: it would detach from the session bus and outlive the desktop.
      NO_AT_BRIDGE: "1",
      XDG_CACHE_HOME: join(home, ".cache"), XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share") };
  }

  static async start(): Promise<Desktop> {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    const number = await new Promise<string>((resolve, reject) => {
      let text = "";
      const fd = xvfb.stdio[3] as NodeJS.ReadableStream;
      fd.on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(text.trim());
      });
      xvfb.on("exit", () => reject(new Error("Xvfb ended at start")));
    });
    const desktop = new Desktop(`:${number}`, xvfb, mkdtempSync(join(tmpdir(), "deskhand-node-desktop-")));
    try {
      const bus = desktop.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"]);
      desktop.env.DBUS_SESSION_BUS_ADDRESS = await bus.lines.waitFor((l) => l.startsWith("unix:"), 30000);
      desktop.start(["openbox"]);
      for (let i = 0; i < 100 && spawnSync("wmctrl", ["-m"], { env: desktop.env }).status !== 0; i++) await sleep(100);
      if (spawnSync(SANDBOX_PROBE[0], SANDBOX_PROBE.slice(1), { stdio: "ignore" }).status !== 0)
        desktop.env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = "1"; // a machine where bubblewrap cannot run
    } catch (error) {
      await desktop.close();
      throw error;
    }
    return desktop;
  }

  /** Starts a program on this desktop; it is stopped when the desktop closes. */
  start(argv: string[], env: NodeJS.ProcessEnv = {}): { child: ChildProcess; lines: Lines } {
    const child = spawn(argv[0], argv.slice(1), { env: { ...this.env, ...env }, stdio: ["ignore", "pipe", "ignore"] });
    this.processes.push(child);
    return { child, lines: new Lines(createInterface({ input: child.stdout! })) };
  }

  xdotool(...args: (string | number)[]): void {
    spawnSync("xdotool", args.map(String), { env: this.env });
  }

  async close(): Promise<void> {
    for (const child of this.processes.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const ended = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const late = setTimeout(() => child.kill("SIGKILL"), 5000);
      await ended;
      clearTimeout(late);
    }
  }
}
