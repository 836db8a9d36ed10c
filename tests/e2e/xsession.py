"""An X session for driving the real kvizor binary from outside, as a person would."""

import os
import shutil
import subprocess
import tempfile
import time

from Xlib import X, display as xdisplay, protocol

TIMEOUT = 15.0


def wait_for(what, probe, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def report(test, *args):
    """Runs a test: a failed check or tool ends it with its message and exit code 1."""
    try:
        return test(*args)
    except (AssertionError, subprocess.CalledProcessError) as e:
        print("FAIL:", e)
        return 1


class BaseSession:
    """What every desktop of the tests has: a session bus of its own, so that runs side by
    side do not share an accessibility bus, and the programs started on it."""

    bus = None
    runtime = None

    def start_bus(self):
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

    def start(self, argv, cwd, preexec_fn=None, env=None):
        """Starts a program on this desktop; its output goes to a file, read by `output`."""
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen(argv, cwd=cwd, env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                preexec_fn=preexec_fn)
        proc.log = log
        self.procs.append(proc)
        return proc

    @staticmethod
    def output(proc):
        proc.log.seek(0)
        return proc.log.read().decode(errors="replace").strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        # The bus's process group holds the accessibility daemons that it started.
        if self.bus is not None:
            try:
                os.killpg(self.bus.pid, 9)
            except ProcessLookupError:
                pass
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)


class Session(BaseSession):
    """Xvfb, a session bus of its own and, with `wm`, the openbox window manager."""

    def __init__(self, wm=False):
        self.procs = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.runtime = tempfile.mkdtemp(prefix="runtime-")
        self.env = dict(os.environ, DISPLAY=f":{number}", XDG_RUNTIME_DIR=self.runtime,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.start_bus()
        os.environ.update(self.env)
        self.x = xdisplay.Display(self.env["DISPLAY"])
        if wm:
            self.procs.append(subprocess.Popen(["openbox"], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
            check_atom = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_for("the window manager",
                     lambda: self.x.screen().root.get_full_property(check_atom, X.AnyPropertyType))

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *map(str, words)], env=self.env, check=True,
                              capture_output=True, text=True).stdout.split()

    def windows_named(self, name):
        """The mapped windows whose title (_NET_WM_NAME, UTF-8 whatever the locale) is `name`."""
        net_name = self.x.intern_atom("_NET_WM_NAME")
        found = []

        def walk(win):
            try:
                title = win.get_full_property(net_name, X.AnyPropertyType)
                if title is not None and title.value.decode(errors="replace") == name and \
                        win.get_attributes().map_state == X.IsViewable:
                    found.append(win.id)
                for child in win.query_tree().children:
                    walk(child)
            except Exception:  # a window that went away while we looked
                pass

        walk(self.x.screen().root)
        return found

    def window(self, name):
        return wait_for(f"window {name!r}", lambda: self.windows_named(name))[0]

    def xdotool_maybe(self, *words):
        result = subprocess.run(["xdotool", *map(str, words)], env=self.env,
                                capture_output=True, text=True)
        return result.stdout.split() if result.returncode == 0 else []

    def gone(self, name):
        wait_for(f"window {name!r} to go", lambda: not self.windows_named(name))

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, x, y, "click", "1")

    def type_into(self, window, x, y, text):
        self.click(window, x, y)
        self.xdotool("key", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "15", text)

    def close_window(self, window):
        """What a window manager's close box does: ask the client to close."""
        win = self.x.create_resource_object("window", int(window))
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=win, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event)
        self.x.flush()

    def frame(self, window):
        """The outer geometry of a window: its window manager's frame, if it has one."""
        win = self.x.create_resource_object("window", int(window))
        root = self.x.screen().root
        while (parent := win.query_tree().parent) != root:
            win = parent
        g = win.get_geometry()
        return (g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width)

    def expect_frame(self, window, wanted):
        got = wait_for(f"the designed geometry {wanted}",
                       lambda: self.frame(window) == wanted and wanted, timeout=5)
        check(got == wanted, f"window at {self.frame(window)}, not {wanted}")
