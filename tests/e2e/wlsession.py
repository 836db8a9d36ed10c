"""A headless Wayland desktop (weston) for driving the real kvizor binary as a native Wayland
client, with a session bus of its own for the accessibility bus."""

import os
import shutil
import subprocess
import tempfile
import time

from xsession import check, wait_for


class WaylandSession:
    def __init__(self, width=1280, height=1024):
        self.procs = []
        self.runtime = tempfile.mkdtemp(prefix="wl-runtime-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-kvizor",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # A pure Wayland session: no X server to fall back to, and Qt picks the platform itself.
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_SOCKET"):
            self.env.pop(name, None)
        self.weston_log = os.path.join(self.runtime, "weston.log")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--no-config",
             "--socket=wayland-kvizor", f"--width={width}", f"--height={height}",
             "--idle-time=0", "--debug", f"--log={self.weston_log}"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.procs.append(self.weston)
        socket = os.path.join(self.runtime, "wayland-kvizor")
        wait_for("weston's socket", lambda: os.path.exists(socket))
        read_fd, write_fd = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                     f"--print-address={write_fd}"],
                                    pass_fds=[write_fd], env=self.env, start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(self.bus)
        with os.fdopen(read_fd) as f:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = f.readline().strip()
        check(self.env["DBUS_SESSION_BUS_ADDRESS"], "dbus-daemon did not start")
        os.environ.update(self.env)
        for name in ("DISPLAY", "QT_QPA_PLATFORM"):
            os.environ.pop(name, None)

    def start(self, argv, cwd, env=None):
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen(argv, cwd=cwd, env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        proc.log = log
        self.procs.append(proc)
        return proc

    @staticmethod
    def output(proc):
        proc.log.seek(0)
        return proc.log.read().decode(errors="replace")

    def screenshot(self, path):
        """The whole output as weston draws it (its screenshooter, allowed by --debug)."""
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["weston-screenshooter"], cwd=d, env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15)
            shot = wait_for("the screenshot", lambda: [f for f in os.listdir(d)
                                                       if f.endswith(".png")])[0]
            time.sleep(0.1)
            shutil.move(os.path.join(d, shot), path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        try:
            os.killpg(self.bus.pid, 9)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.runtime, ignore_errors=True)
