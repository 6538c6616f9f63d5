// Where the tests find the helpers and the recorded scenarios.
import { join, resolve } from "node:path";

export const SOURCE_DIR = process.env.DESKHAND_SOURCE_DIR ?? resolve(__dirname, "../../../..");
export const HELPER_DIR = process.env.DESKHAND_HELPER_DIR ?? join(SOURCE_DIR, "build/bin");
export const scenario = (...parts: string[]) => join(SOURCE_DIR, "tests", ...parts);

/** Whether a process is still there (a zombie counts as gone for our purpose once reaped). */
export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
