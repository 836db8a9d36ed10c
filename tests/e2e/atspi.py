"""The program's widgets as assistive technologies see them, through the accessibility bus."""

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(pid, role=None, name=None, only_showing=True):
    """The program's accessible objects with that role and name, in tree order."""
    app = application(pid)
    if app is None:
        return []
    return [n for n in descendants(app)
            if (role is None or n.getRole() == role) and (name is None or n.name == name) and
            (not only_showing or showing(n))]


def text_of(node):
    return node.queryText().getText(0, -1)
