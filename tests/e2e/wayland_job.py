#!/usr/bin/python3
"""A person's whole job with the real kvizor binary as a native Wayland client on a headless
compositor, driven only through the accessibility bus: names typed through EditableText,
buttons pressed through their Action.

Loads a Cyrillic UTF-8 question and reads it back, opens the answer window (a transient child
of the main window: xdg_toplevel.set_parent), answers "Нет", saves and checks the bytes, meets
the error report for a missing file (a transient child of the main window too, also where no
window is active) and closes it.

On weston (client-side decorations, no seat, so no window is ever active) it also checks that
the main window is drawn at its designed size, decorations included, and that showing and
hiding the answer window leaves nothing of the main window changed. On sway it closes the main
window as the compositor's close button does and expects exit code 0 and no stray files.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import pyatspi

import atspi
from wlsession import WaylandSession
from xsession import TIMEOUT, check, report, wait_for

QUESTION = "Вы готовы к экзамену?"
EDIT1 = "Введите имя файла вопросов"
EDIT3 = "Вопрос"
EDIT2 = "Введите имя файла для сохранения ответов"


class Kvizor:
    """The running program as assistive technologies reach it."""

    def __init__(self, proc):
        self.proc = proc

    def edits(self):
        return {e.name: e for e in atspi.find(self.proc.pid, pyatspi.ROLE_TEXT)}

    def type_name(self, box, text):
        edit = wait_for(f"edit box {box!r}", lambda: self.edits().get(box))
        check(edit.queryEditableText().setTextContents(text), f"could not type into {box!r}")
        wait_for(f"{text!r} in {box!r}", lambda: atspi.text_of(self.edits()[box]) == text)

    def press(self, name, description=None):
        def button():
            return [b for b in atspi.find(self.proc.pid, pyatspi.ROLE_PUSH_BUTTON)
                    if b.name == name and (description is None or b.description == description)]
        action = wait_for(f"button {name!r}", button)[0].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names, f"{name!r} offers {names}")
        action.doAction(names.index("Press"))

    def windows(self, role):
        app = atspi.application(self.proc.pid)
        return [w.name for w in app if w is not None and w.getRole() == role and
                atspi.showing(w)] if app else []

    def protocol(self):
        return WaylandSession.output(self.proc)


def toplevels(log):
    """Each toplevel's title and the title of the toplevel it is a transient child of. The log
    is read in order, since the id of a destroyed toplevel is given to the next one."""
    live, made = {}, []
    for m in re.finditer(r'-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)|'
                         r'-> xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\)|'
                         r'-> xdg_toplevel@(\d+)\.set_title\("([^"]*)"\)', log):
        new, child, parent, titled, title = m.groups()
        if new:
            live[new] = {"title": None, "parent": None}
            made.append(live[new])
        elif child:
            live[child]["parent"] = live.get(parent)
        else:
            live[titled]["title"] = title
    return {top["title"]: top["parent"] and top["parent"]["title"] for top in made}


def check_parent(kvizor, title):
    """The window is a transient child of the main window. Its requests are read as they come:
    set_parent may follow set_title."""
    wait_for(f"{title!r} as a transient child of the main window",
             lambda: toplevels(kvizor.protocol()).get(title) == "Квизор", timeout=5)


def window_geometries(log):
    """The window geometries (decorations included) that each xdg_surface announced."""
    found = {}
    for m in re.finditer(r"-> xdg_surface@(\d+)\.set_window_geometry\(([-\d, ]+)\)", log):
        found.setdefault(m.group(1), set()).add(tuple(int(v) for v in m.group(2).split(",")))
    return found


def differing_pixels(a, b):
    """How many pixels of two screenshots differ."""
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                         text=True)
    return int(float(out.stderr.split()[0]))


def job(session, work, binary):
    with open(os.path.join(work, "q.txt"), "wb") as f:
        f.write(f"{QUESTION}\r\nвторая строка\r\n".encode("utf-8"))
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"old answer\r\n")

    proc = session.start([binary], cwd=work, env={"WAYLAND_DEBUG": "1"})
    kvizor = Kvizor(proc)
    wait_for("the edit boxes", lambda: len(kvizor.edits()) == 3)
    check("xdg_toplevel" in kvizor.protocol(), "not a native Wayland client")
    check(kvizor.windows(pyatspi.ROLE_FRAME) == ["Квизор"], "no main window")

    # Load the question.
    kvizor.type_name(EDIT1, "q.txt")
    kvizor.press("Применить", "Загрузить вопрос из файла")
    wait_for("the question", lambda: atspi.text_of(kvizor.edits()[EDIT3]) == QUESTION)
    weston = session.compositor == "weston"
    shots = tempfile.mkdtemp(dir=work, prefix=".shots-") if weston else None
    if weston:
        session.screenshot(os.path.join(shots, "before.png"))

    # Answer "Нет" in the answer window, a transient child of the main window.
    kvizor.press("Ответить")
    wait_for("the answer window", lambda: kvizor.windows(pyatspi.ROLE_DIALOG) == ["Ответьте!"])
    check_parent(kvizor, "Ответьте!")
    if weston:
        session.screenshot(os.path.join(shots, "answering.png"))
    kvizor.press("Нет")
    wait_for("the answer window to go", lambda: not kvizor.windows(pyatspi.ROLE_DIALOG))
    if weston:
        # Shown and hidden again, the answer window left the main window exactly as it was:
        # title bar, icon and Label1 included.
        session.screenshot(os.path.join(shots, "after.png"))
        changed = differing_pixels(os.path.join(shots, "before.png"),
                                   os.path.join(shots, "after.png"))
        check(changed == 0, f"{changed} pixels of the screen changed")
        check(differing_pixels(os.path.join(shots, "before.png"),
                               os.path.join(shots, "answering.png")) > 0,
              "the answer window was not seen")
        # Decorations included, both windows have their designed sizes.
        sizes = sorted(g for found in window_geometries(kvizor.protocol()).values() for g in found)
        check(sizes == [(0, 0, 392, 152), (0, 0, 696, 480)], f"window geometries {sizes}")

    # Save.
    kvizor.type_name(EDIT2, "a.txt")
    kvizor.press("Применить", "Сохранить ответ в файл")
    path = os.path.join(work, "a.txt")
    wait_for("the answer file", lambda: open(path, "rb").read() == b"\xed\xe5\xf2\r\n")

    # A failure is reported over the main window, whether or not any window is active.
    kvizor.type_name(EDIT1, "missing.txt")
    kvizor.press("Применить", "Загрузить вопрос из файла")
    wait_for("the report", lambda: "File not found." in [
        label.name for label in atspi.find(proc.pid, pyatspi.ROLE_LABEL)])
    check_parent(kvizor, "Kvizor")
    kvizor.press("OK")
    wait_for("the report to go", lambda: "File not found." not in [
        label.name for label in atspi.find(proc.pid, pyatspi.ROLE_LABEL)])
    check(proc.poll() is None, "kvizor ended after an error report")

    if session.compositor == "sway":
        session.close_window("Квизор")
        code = proc.wait(timeout=TIMEOUT)
        said = [l for l in kvizor.protocol().splitlines() if not l.startswith("[")]
        check(code == 0, f"exit code {code}; kvizor said: {said[-40:]}")
    check(open(path, "rb").read() == b"\xed\xe5\xf2\r\n", "the answer file changed")
    names = sorted(n for n in os.listdir(work) if not n.startswith(".shots-"))
    check(names == ["a.txt", "q.txt"], f"stray files: {names}")


def run(args):
    with tempfile.TemporaryDirectory() as work, WaylandSession(args.compositor) as session:
        job(session, work, args.binary)
    print("whole job done as a native Wayland client on", args.compositor)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--compositor", choices=["weston", "sway"], required=True)
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    return report(run, args)


if __name__ == "__main__":
    sys.exit(main())
