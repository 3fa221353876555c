"""The desktop program on a private Xvfb display, its main web view driven through WebKitWebDriver: what the
desktop benchmarks share."""
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LISTENING = "embedded server listening"
# Update checks, catalog loads and the account pool never reach the public services.
OFFLINE = {
    "KAVRICODE_NPM_REGISTRY_URL": "http://127.0.0.1:9",
    "KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL": "http://127.0.0.1:9/claude-code-settings.json",
    "KAVRICODE_QLIX_SERVER_URL": "http://127.0.0.1:9",
    "KAVRICODE_VORN_SIGN_IN_URL": "http://127.0.0.1:9",
    "KAVRICODE_CLAUDE_SIGN_IN_URL": "http://127.0.0.1:9",
    "KAVRICODE_CLAUDE_CONSOLE_URL": "http://127.0.0.1:9",
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_display(size="1400x1000x24"):
    """Xvfb on a display number of its own choosing; returns the process and the display name."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", size, "-nolisten", "tcp"],
                            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb gave no display")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def desktop_env(display, home, extra=None):
    env = dict(os.environ, DISPLAY=display, KAVRICODE_HOME=home, PATH="/usr/bin:/bin", NO_COLOR="1", **OFFLINE)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra or {})
    return env


def wait_for_log(home, text, proc, timeout=120, since=0):
    log = os.path.join(home, "userdata", "logs", "desktop.log")
    deadline = time.monotonic() + timeout
    while True:
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                f.seek(since)
                if text in f.read():
                    return
        if proc.poll() is not None:
            raise RuntimeError(f"kavri-desktop exited with {proc.returncode} before {text!r}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"kavri-desktop did not log {text!r} in time")
        time.sleep(0.02)


def request(method, url, body=None, timeout=600):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"content-type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return json.loads(answer.read())["value"]
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{method} {url}: {error.code} {error.read().decode(errors='replace')[:500]}") from None


class Desktop:
    """A running kavri-desktop (a test build, for --automation) with a WebDriver session on its main web view."""

    def __init__(self, binary, display, home, extra_env=None):
        self.home = home
        inspector = free_port()
        env = desktop_env(display, home, dict(extra_env or {}, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}"))
        self.proc = subprocess.Popen([binary, "--automation"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=env)
        self.driver = None
        try:
            wait_for_log(home, LISTENING, self.proc)
            port = free_port()
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{inspector}"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.base = f"http://127.0.0.1:{port}"
            self.session = None
            for _ in range(300):
                try:
                    self.session = request("POST", f"{self.base}/session", {"capabilities": {"alwaysMatch": {
                        "webkitgtk:browserOptions": {"binary": "/bin/true"}}}})["sessionId"]
                    break
                except OSError:
                    time.sleep(0.1)
            if self.session is None:
                raise RuntimeError("WebKitWebDriver gave no session")
            request("POST", f"{self.base}/session/{self.session}/timeouts", {"script": 600000})
            for _ in range(600):
                if self.run("arguments[0](typeof window.desktopBridge === 'object' && document.readyState !== 'loading')"):
                    break
                time.sleep(0.05)
        except BaseException:
            self.stop()
            raise

    def run(self, script, *args):
        """Runs `script` in the page as an async WebDriver script: it ends by calling its last argument."""
        return request("POST", f"{self.base}/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def stop(self):
        if self.driver:
            self.driver.send_signal(signal.SIGKILL)
            self.driver.wait()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
