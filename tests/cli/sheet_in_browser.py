#!/usr/bin/env python3
"""Loads a contact sheet in headless Chromium and checks what a person would see.

Usage: sheet_in_browser.py PAGE.html

Chromium is driven through its DevTools protocol on a pipe (--remote-debugging-
pipe: commands on fd 3, answers on fd 4), so nothing listens on the network. The
page passes when every image decoded (naturalWidth > 0) and the browser reported
no console message, exception or log entry of level error. Prints one line of
findings; exits 0 when the page passes, 1 when it does not, 77 when no Chromium
is found (on PATH, or in RASTRA_CHROMIUM).
"""
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 60


class Browser:
    def __init__(self, executable, profile):
        self.to_browser_read, self.to_browser = os.pipe()
        self.from_browser, self.from_browser_write = os.pipe()
        arguments = [
            executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank",
        ]
        # Chromium refuses to start as root with its sandbox; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")

        def pipes_as_3_and_4():
            # Copies first: a pipe may already be fd 3 or 4, and dup2 onto itself
            # would leave it closed on exec.
            commands, answers = os.dup(self.to_browser_read), os.dup(self.from_browser_write)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        close_fds=False, preexec_fn=pipes_as_3_and_4)
        os.close(self.to_browser_read)
        os.close(self.from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT_SECONDS

    def _receive(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        while True:
            message = self._receive()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method):
        for event in self.events:
            if event.get("method") == method:
                return
        while True:
            message = self._receive()
            self.events.append(message)
            if message.get("method") == method:
                return

    def close(self):
        try:
            self.call("Browser.close")
        except (EOFError, TimeoutError, RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def errors_in(events):
    found = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            found.append("exception: " + params["exceptionDetails"].get("text", ""))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            found.append("console: " + " ".join(str(a.get("value", "")) for a in params["args"]))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            found.append("log: " + params["entry"].get("text", ""))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2])
        return 2
    page = pathlib.Path(sys.argv[1]).resolve()
    executable = os.environ.get("RASTRA_CHROMIUM") or shutil.which("chromium")
    if not executable:
        print("no chromium on PATH (or in RASTRA_CHROMIUM)")
        return 77
    profile = tempfile.mkdtemp(prefix="rastra-chromium-")
    browser = Browser(executable, profile)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            browser.call(domain + ".enable", session=session)
        browser.call("Page.navigate", {"url": page.as_uri()}, session=session)
        browser.wait_for("Page.loadEventFired")
        result = browser.call("Runtime.evaluate", {
            "expression": "JSON.stringify(Array.from(document.images,"
                          " i => [i.getAttribute('src'), i.complete, i.naturalWidth]))",
            "returnByValue": True}, session=session)
        images = json.loads(result["result"]["value"])
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    undecoded = [src for src, complete, width in images if not complete or width <= 0]
    errors = errors_in(browser.events)
    print("%d images, %d not decoded%s; %d errors%s" % (
        len(images), len(undecoded), (": " + " ".join(undecoded)) if undecoded else "",
        len(errors), (": " + "; ".join(errors)) if errors else ""))
    return 0 if images and not undecoded and not errors else 1


if __name__ == "__main__":
    sys.exit(main())
