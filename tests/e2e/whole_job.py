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
import sys
import tempfile

import pyatspi

import atspi
from xsession import Session, TIMEOUT, check, report, wait_for

LABELS = ["Введите имя файла вопросов", "Вопрос", "Введите имя файла для сохранения ответов"]


def check_accessible(pid):
    """What a screen reader finds: named edit boxes with their labels, buttons told apart by
    their descriptions, and a main window that is a frame."""
    edits = wait_for("the edit boxes on the accessibility bus",
                     lambda: (e := atspi.find(pid, pyatspi.ROLE_TEXT)) and len(e) == 3 and e)
    by_name = {e.name: e for e in edits}
    check(sorted(by_name) == sorted(LABELS), f"edit boxes named {sorted(by_name)}")
    for name, edit in by_name.items():
        labelled_by = [r.getTarget(i).name for r in edit.getRelationSet()
                       if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                       for i in range(r.getNTargets())]
        check(labelled_by == [name], f"{name!r} is labelled by {labelled_by}")
    buttons = {(b.name, b.description) for b in atspi.find(pid, pyatspi.ROLE_PUSH_BUTTON)}
    check(buttons == {("Применить", "Загрузить вопрос из файла"),
                      ("Применить", "Сохранить ответ в файл"), ("Ответить", "")},
          f"buttons {buttons}")
    frames = [w.name for w in atspi.application(pid) if w.getRole() == pyatspi.ROLE_FRAME]
    check(frames == ["Квизор"], f"frames {frames}")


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
    with tempfile.TemporaryDirectory() as work, Session(wm=args.wm) as session:
        return job(session, work, args)


def job(session, work, args):
    with open(os.path.join(work, "q.txt"), "wb") as f:
        f.write("Вы готовы?\r\nвторая строка\r\n".encode("cp1251"))
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"old answer\r\n")

    # In the C locale, as on a machine set up in English: the interface stays Russian.
    kvizor = session.start([os.path.abspath(args.binary)], cwd=work,
                           env={"LANG": "C", "LC_ALL": "C", "LANGUAGE": ""})
    main = session.window("Квизор")
    # Frame and all, the window stands where and as large as designed.
    session.expect_frame(main, (204, 153, 696, 480))
    maps = open(f"/proc/{kvizor.pid}/maps").read()
    check("qtbase_ru.qm" in maps, "Qt's Russian texts are not loaded")

    # Keys typed at once land in Edit1, with no click first: a kiosk has no window manager to
    # activate the window.
    wait_for("the keyboard focus on the main window",
             lambda: session.xdotool_maybe("getwindowfocus") == [str(main)])
    session.xdotool("type", "--delay", "15", "q.txt")
    wait_for("the name typed into Edit1", lambda: "q.txt" in [
        atspi.text_of(e) for e in atspi.find(kvizor.pid, pyatspi.ROLE_TEXT)])
    check_accessible(kvizor.pid)

    # Load the question.
    session.click(main, 100, 76)  # first "Применить"
    texts = wait_for("the question in the window",
                     lambda: (t := accessible_texts(kvizor.pid)) and "Вы готовы?" in t and t)
    check(texts == ["q.txt", "Вы готовы?", ""], f"edit boxes read {texts}")

    # Answer "Нет" in the answer window.
    session.click(main, 100, 156)  # "Ответить"
    answer = session.window("Ответьте!")
    session.expect_frame(answer, (225, 313, 392, 152))
    dialogs = wait_for("the answer window on the accessibility bus", lambda: [
        w.name for w in atspi.application(kvizor.pid) if w.getRole() == pyatspi.ROLE_DIALOG])
    check(dialogs == ["Ответьте!"], f"dialogs {dialogs}")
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
    if said := Session.output(kvizor):
        print("kvizor said:", said)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--wm", action="store_true", help="run under the openbox window manager")
    args = parser.parse_args()
    return report(run, args)


if __name__ == "__main__":
    sys.exit(main())
