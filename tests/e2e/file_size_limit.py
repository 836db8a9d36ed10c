#!/usr/bin/python3
"""Started under a file-size limit of 0 (`ulimit -f 0`), the real kvizor binary reports a save
as "Disk full." and goes on running, instead of being ended by SIGXFSZ; the old answer file
stays as it was and nothing else appears in its folder."""

import argparse
import os
import resource
import sys
import tempfile

import pyatspi

import atspi
from xsession import Session, TIMEOUT, check, report, wait_for

OLD = b"\xe4\xe0\r\n"


def no_file_growth():
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))


def run(binary):
    with tempfile.TemporaryDirectory() as work, Session() as session:
        path = os.path.join(work, "a.txt")
        with open(path, "wb") as f:
            f.write(OLD)
        kvizor = session.start([binary], cwd=work, preexec_fn=no_file_growth)
        main = session.window("Квизор")
        session.type_into(main, 100, 210, "a.txt")
        session.click(main, 100, 244)  # second "Применить"
        report = session.window("Kvizor")
        texts = wait_for("the report's text", lambda: [
            l.name for l in atspi.find(kvizor.pid, pyatspi.ROLE_LABEL) if l.name == "Disk full."])
        check(texts == ["Disk full."], f"report says {texts}")
        session.xdotool("windowfocus", report)
        session.xdotool("key", "Return")
        session.gone("Kvizor")
        check(kvizor.poll() is None, f"kvizor ended with {kvizor.poll()}")
        check(open(path, "rb").read() == OLD, "the old answer was damaged")
        check(os.listdir(work) == ["a.txt"], f"stray files: {os.listdir(work)}")
        session.close_window(main)
        code = kvizor.wait(timeout=TIMEOUT)
        check(code == 0, f"exit code {code}")
    print("a save under a file-size limit of 0 is reported as Disk full.")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    return report(run, os.path.abspath(parser.parse_args().binary))


if __name__ == "__main__":
    sys.exit(main())
