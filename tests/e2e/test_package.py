#!/usr/bin/python3
"""Builds the Debian package, unpacks it into a temporary root and checks what it holds: the
files at their paths, dependencies found from the binary's libraries, and a binary that starts,
shows its main window and exits with code 0 when the window is closed."""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

from xsession import Session, check

APP_ID = "io.github.kvizor.Kvizor"
EXPECTED = [
    "usr/bin/kvizor",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"usr/share/icons/hicolor/48x48/apps/{APP_ID}.png",
    f"usr/share/icons/hicolor/16x16/apps/{APP_ID}.png",
    "usr/share/man/man1/kvizor.1.gz",
    "usr/share/doc/kvizor/copyright",
]


def run(args):
    with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as root:
        subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=args.build_dir, check=True,
                       stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(out, "kvizor_*.deb"))
        check(len(debs) == 1, f"packages built: {debs}")
        deb = debs[0]

        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], check=True,
                                capture_output=True, text=True).stdout
        check("Package: kvizor" in fields, fields)
        for library in ("libqt6widgets6", "libqt6core6", "libc6"):
            check(library in fields, f"{library} missing from {fields}")

        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        for path in EXPECTED:
            check(os.path.isfile(os.path.join(root, path)), f"{path} is not in the package")
        check(os.access(os.path.join(root, "usr/bin/kvizor"), os.X_OK), "kvizor not executable")

        with Session() as session, tempfile.TemporaryDirectory() as work:
            kvizor = session.start([os.path.join(root, "usr/bin/kvizor")], cwd=work)
            main = session.window("Квизор")
            session.close_window(main)
            code = kvizor.wait(timeout=15)
            check(code == 0, f"exit code {code}: {Session.output(kvizor)}")
    print("package", os.path.basename(deb), "holds", len(EXPECTED), "files and starts")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    try:
        return run(parser.parse_args())
    except (AssertionError, subprocess.CalledProcessError) as e:
        print("FAIL:", e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
