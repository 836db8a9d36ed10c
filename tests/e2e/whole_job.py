#!/usr/bin/python3
"""A person's whole job with the real kvizor binary on a real X server.

Starts Xvfb (and, with --wm, the openbox window manager), starts kvizor in a fresh folder,
and drives it only through the X server with xdotool: types a question file name, loads the
question, answers in the answer window, types an answer file name, saves, meets an error
report, and closes the main window as a window manager would. The question shown is read back
through the accessibility bus (AT-SPI). Checks the answer file's bytes and the exit code.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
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


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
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
        # A session bus of our own, so that runs side by side do not share an accessibility bus.
        self.runtime = tempfile.mkdtemp(prefix="runtime-")
        self.env = dict(os.environ, DISPLAY=f":{number}", XDG_RUNTIME_DIR=self.runtime,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        read_fd, write_fd = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                f"--print-address={write_fd}"],
                               pass_fds=[write_fd], env=self.env, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(bus)
        self.bus = bus
        with os.fdopen(read_fd) as f:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = f.readline().strip()
        check(self.env["DBUS_SESSION_BUS_ADDRESS"], "dbus-daemon did not start")
        os.environ.update(self.env)
        self.x = xdisplay.Display(self.env["DISPLAY"])
        if args.wm:
            self.procs.append(subprocess.Popen(["openbox"], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
            check_atom = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_for("the window manager",
                     lambda: self.x.screen().root.get_full_property(check_atom, X.AnyPropertyType))

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *map(str, words)], env=self.env, check=True,
                              capture_output=True, text=True).stdout.split()

    def window(self, name):
        return wait_for(f"window {name!r}",
                        lambda: self.xdotool_maybe("search", "--onlyvisible", "--name",
                                                   f"^{name}$"))[0]

    def xdotool_maybe(self, *words):
        result = subprocess.run(["xdotool", *map(str, words)], env=self.env,
                                capture_output=True, text=True)
        return result.stdout.split() if result.returncode == 0 else []

    def gone(self, name):
        wait_for(f"window {name!r} to go",
                 lambda: not self.xdotool_maybe("search", "--onlyvisible", "--name", f"^{name}$"))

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

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        # The bus's process group holds the accessibility daemons that it started.
        try:
            os.killpg(self.bus.pid, 9)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.runtime, ignore_errors=True)


def accessible_texts(pid):
    """The texts of the program's edit boxes, top to bottom, as assistive tools see them."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        found = []

        def walk(node):
            for child in node:
                if child is None:
                    continue
                if child.getRole() == pyatspi.ROLE_TEXT and \
                        child.getState().contains(pyatspi.STATE_SHOWING):
                    y = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
                    found.append((y, child.queryText().getText(0, -1)))
                walk(child)

        walk(app)
        return [text for _, text in sorted(found)]
    return None


def run(args):
    with tempfile.TemporaryDirectory() as work:
        session = Session(args, work)
        try:
            return job(session, work, args)
        finally:
            session.stop()


def job(session, work, args):
    with open(os.path.join(work, "q.txt"), "wb") as f:
        f.write("Вы готовы?\r\nвторая строка\r\n".encode("cp1251"))
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"old answer\r\n")

    log = tempfile.TemporaryFile()
    kvizor = subprocess.Popen([os.path.abspath(args.binary)], cwd=work, env=session.env,
                              stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    session.procs.append(kvizor)
    main = session.window("Квизор")
    # Frame and all, the window stands where and as large as designed.
    session.expect_frame(main, (204, 153, 696, 480))

    # Load the question.
    session.type_into(main, 100, 42, "q.txt")
    session.click(main, 100, 76)  # first "Применить"
    texts = wait_for("the question in the window",
                     lambda: (t := accessible_texts(kvizor.pid)) and "Вы готовы?" in t and t)
    check(texts == ["q.txt", "Вы готовы?", ""], f"edit boxes read {texts}")

    # Answer "Нет" in the answer window.
    session.click(main, 100, 156)  # "Ответить"
    answer = session.window("Ответьте!")
    session.expect_frame(answer, (225, 313, 392, 152))
    session.click(answer, 288, 60)  # "Нет"
    session.gone("Ответьте!")

    # Save.
    session.type_into(main, 100, 210, "a.txt")
    session.click(main, 100, 244)  # second "Применить"
    wanted = b"\xed\xe5\xf2\r\n"
    path = os.path.join(work, "a.txt")
    wait_for("the answer file", lambda: open(path, "rb").read() == wanted)

    # A failure is reported and the program goes on.
    session.type_into(main, 100, 42, "missing.txt")
    session.click(main, 100, 76)
    report = session.window("Kvizor")
    session.xdotool("windowfocus", report)
    session.xdotool("key", "Return")
    session.gone("Kvizor")
    check(kvizor.poll() is None, "kvizor ended after an error report")

    # Answer "Да" now, and leave the answer window open while the main window closes.
    session.click(main, 100, 156)
    answer = session.window("Ответьте!")
    session.click(answer, 96, 60)  # "Да"
    session.gone("Ответьте!")
    session.click(main, 100, 156)
    session.window("Ответьте!")
    session.close_window(main)
    code = kvizor.wait(timeout=TIMEOUT)
    check(code == 0, f"exit code {code}")
    # Closing saved nothing: the file holds the answer of the last save.
    check(open(path, "rb").read() == wanted, "the answer file changed at the end")
    check(sorted(os.listdir(work)) == ["a.txt", "q.txt"], f"stray files: {os.listdir(work)}")
    print("whole job done", "with openbox" if args.wm else "without a window manager")
    log.seek(0)
    if said := log.read().decode(errors="replace").strip():
        print("kvizor said:", said)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--wm", action="store_true", help="run under the openbox window manager")
    args = parser.parse_args()
    try:
        return run(args)
    except AssertionError as e:
        print("FAIL:", e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
