"""The user's session for the browser-route tests: a home with XDG folders shared by every run of a
suite (as one user's login session is), portalhop registered for myapp:, and a real browser
(Chromium or Firefox ESR) as the desktop's default for http and https, in a throw-away profile that
opens myapp: without asking. The browser is started by portalkey through the desktop; its pid is
recorded by the launcher, so that the suite stops exactly that process and nothing else.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "webkit"))
import webkit_session as ws  # noqa: E402

PORTALHOP = os.environ.get("PORTALHOP", "")

CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"
BROWSER_FOLDERS = ("/usr/lib/chromium/", "/usr/lib/firefox-esr/")

# Chromium on this closed network: no background connections, no first-run screens. Root needs
# --no-sandbox.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--no-default-browser-check",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--password-store=basic", "--disable-features=Translate,MediaRouter"]

FIREFOX_PREFS = {
    # myapp: goes to the desktop's handler without a question.
    "security.external_protocol_requires_permission": False,
    "network.protocol-handler.external.myapp": True,
    "network.protocol-handler.warn-external.myapp": False,
    # No first-run, update, telemetry or network chatter.
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.enabled": False,
    "extensions.update.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.tabs.warnOnClose": False,
    "browser.sessionstore.resume_from_crash": False,
    "toolkit.startup.max_resumed_crashes": -1,
}


def desktop_entry(name, exec_line, mime=""):
    return "[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nTerminal=false\nNoDisplay=true\n%s" % (
        name, exec_line, "MimeType=%s;\n" % mime if mime else "")


class Session:
    """One user's session folders, shared by the runs of a suite."""

    def __init__(self, desktop_env, kind, origin):
        self.kind = kind
        self.origin = origin
        self.root = ws.tempfile.mkdtemp(prefix="portalkey-session-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.applications = os.path.join(self.data, "applications")
        self.browser_dir = os.path.join(self.root, "browser")
        self.pid_file = os.path.join(self.browser_dir, "pids")
        for d in (self.applications, self.config, self.runtime, self.browser_dir):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.env = dict(desktop_env, HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=self.runtime,
                        TMPDIR=os.path.join(self.root, "tmp"))
        os.makedirs(self.env["TMPDIR"], exist_ok=True)
        self._write_launcher()
        self.fresh_profile()
        self.set_default("test-browser.desktop", "x-scheme-handler/http")
        self.set_default("test-browser.desktop", "x-scheme-handler/https")

    # ---- the browser ----

    def profile(self):
        return os.path.join(self.browser_dir, "profile")

    def _write_launcher(self):
        # The browser keeps its caches and anything else it writes out of the session's home, so
        # that what portalkey itself writes can be checked there.
        launcher = os.path.join(self.browser_dir, "launch")
        own_home = os.path.join(self.browser_dir, "home")
        os.makedirs(own_home, exist_ok=True)
        if self.kind == "chromium":
            command = " ".join([CHROMIUM, *CHROMIUM_FLAGS, '--user-data-dir="%s"' % self.profile()])
        else:
            command = '%s --profile "%s"' % (FIREFOX, self.profile())
        # Its own config folder too (Chromium keeps its crash reports there), which sees the session's
        # default applications, so that the browser hands myapp: to portalhop.
        own_config = os.path.join(own_home, ".config")
        os.makedirs(own_config, exist_ok=True)
        os.symlink(os.path.join(self.config, "mimeapps.list"), os.path.join(own_config, "mimeapps.list"))
        with open(launcher, "w") as f:
            f.write("#!/bin/sh\necho $$ >> '%s'\nexport HOME='%s' XDG_CACHE_HOME='%s/.cache' XDG_CONFIG_HOME='%s' "
                    "MOZ_CRASHREPORTER_DISABLE=1\nexec %s \"$@\"\n" % (self.pid_file, own_home, own_home, own_config,
                                                                      command))
        os.chmod(launcher, 0o755)
        self.add_application("test-browser.desktop", desktop_entry("Test browser", launcher + " %u"))

    def fresh_profile(self):
        """An empty profile that opens myapp: from the loopback origin without asking."""
        shutil.rmtree(self.profile(), ignore_errors=True)
        os.makedirs(self.profile())
        if self.kind == "chromium":
            os.makedirs(os.path.join(self.profile(), "Default"))
            prefs = {"protocol_handler": {"allowed_origin_protocol_pairs": {self.origin: {"myapp": True}}},
                     "browser": {"has_seen_welcome_page": True}}
            with open(os.path.join(self.profile(), "Default", "Preferences"), "w") as f:
                json.dump(prefs, f)
        else:
            with open(os.path.join(self.profile(), "user.js"), "w") as f:
                for name, value in FIREFOX_PREFS.items():
                    f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
            with open(os.path.join(self.profile(), "handlers.json"), "w") as f:
                json.dump({"defaultHandlersVersion": {}, "mimeTypes": {},
                           "schemes": {"myapp": {"action": 4, "ask": False}}}, f)

    def browser_pids(self):
        """The browsers the desktop started, and what they detached (Chromium's crash handler)."""
        try:
            with open(self.pid_file) as f:
                pids = [int(line) for line in f if line.strip()]
        except OSError:
            pids = []
        for pid in ws._child_pids():
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
            except OSError:
                continue
            if exe.startswith(BROWSER_FOLDERS) and pid not in pids:
                pids.append(pid)
        return pids

    def stop_browser(self):
        """Ends the browsers the desktop started for us, by the pids their launcher wrote."""
        pids = self.browser_pids()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        end = time.monotonic() + 10
        for pid in pids:
            while time.monotonic() < end:
                try:
                    if os.waitpid(pid, os.WNOHANG)[0] == pid:
                        break
                except ChildProcessError:
                    if not os.path.exists("/proc/%d" % pid):
                        break
                time.sleep(0.05)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass
        ws._reap_zombie_children(timeout=5)
        if os.path.exists(self.pid_file):
            os.unlink(self.pid_file)

    # ---- the desktop's associations ----

    def add_application(self, desktop_id, text):
        with open(os.path.join(self.applications, desktop_id), "w") as f:
            f.write(text)

    def set_default(self, desktop_id, mime):
        subprocess.run(["xdg-mime", "default", desktop_id, mime], env=self.env, check=True, timeout=30)

    def default_for(self, mime):
        return subprocess.run(["xdg-mime", "query", "default", mime], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    def portalhop(self, *args, preexec_fn=None):
        return subprocess.run([PORTALHOP, *args], env=self.env, capture_output=True, text=True, timeout=30,
                              preexec_fn=preexec_fn)

    def close(self):
        self.stop_browser()
        shutil.rmtree(self.root, ignore_errors=True)


class SessionRun(ws.Portalkey):
    """portalkey in the shared session. The browser that the desktop starts for it is the user's,
    not portalkey's: it is left out of what portalkey leaves behind."""

    def __init__(self, program, args, session):
        self.session = session
        super().__init__(program, args, session.env, home=session.root)
        # Portalkey's own temporary and working folders stay apart; the session folders are shared.
        self.env = session.env

    def _orphans(self):
        browsers = set(self.session.browser_pids())
        return [p for p in super()._orphans() if p not in browsers]

    def cleanup(self):
        pass  # the session's folders belong to the suite
