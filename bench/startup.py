#!/usr/bin/python3
"""Start-up of kvizor against the toolkit's floor, side by side on one X server (Xvfb).

For each run: the time from starting the program until its main window is mapped, and its peak
resident memory (the kernel's maxrss once it has exited, closed through WM_DELETE_WINDOW).
Runs alternate between the two programs; medians are reported with the ratio kvizor / floor.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xsession import Session  # noqa: E402
from Xlib import X  # noqa: E402


def one_run(session, argv, env):
    root = session.x.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    session.x.sync()
    while session.x.pending_events():
        session.x.next_event()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 20
    window = None
    while window is None:
        if time.monotonic() > deadline:
            proc.kill()
            raise RuntimeError(f"{argv[0]} mapped no window")
        event = session.x.next_event()
        if event.type == X.MapNotify and not event.override:
            window = event.window
    mapped = time.monotonic() - start
    session.close_window(window.id)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise RuntimeError(f"{argv[0]} ended with status {status}")
    return mapped, usage.ru_maxrss / 1024.0  # MiB


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvizor", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()

    with Session() as session:
        env = dict(session.env)
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        programs = {"floor": [os.path.abspath(args.floor)],
                    "kvizor": [os.path.abspath(args.kvizor)]}
        for argv in programs.values():  # warm the page cache
            one_run(session, argv, env)
        results = {name: [] for name in programs}
        for _ in range(args.runs):
            for name, argv in programs.items():
                results[name].append(one_run(session, argv, env))

    medians = {}
    print(f"start-up until the main window is mapped, {args.runs} runs each, medians:")
    for name, runs in results.items():
        ms = statistics.median(r[0] for r in runs) * 1000
        mib = statistics.median(r[1] for r in runs)
        medians[name] = (ms, mib)
        print(f"  {name:7} {ms:7.1f} ms   peak RSS {mib:6.1f} MiB")
    ratio = medians["kvizor"][0] / medians["floor"][0]
    extra = medians["kvizor"][1] - medians["floor"][1]
    extra_mb = extra * 1.048576
    verdict = "within target" if ratio <= 1.05 and extra_mb <= 2.0 else "OVER TARGET"
    print(f"  kvizor / floor: time x{ratio:.3f} (target <= 1.05), "
          f"memory {extra:+.1f} MiB (target <= +2 MB): {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
