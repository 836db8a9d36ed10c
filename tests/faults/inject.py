#!/usr/bin/python3
"""The real file layer with its system calls failed one at a time, and killed at each of them.

A small program (qa_step) does one load or one save. Ready for it, it stops itself, and strace
attaches then, so that it counts the step's own system calls from the first. It runs once so to
list the system calls of that step; then once for every call of the step with that call failed
(`strace -e inject=CALL:error=ERRNO:when=N`), and once killed with SIGKILL as it enters each
call. After every run the folder is checked: the answer file holds exactly its old bytes or
exactly the new line, no other name has appeared, no descriptor is left open, an interrupted
call (EINTR) is never a failure, and a success is never reported for a file left unchanged.
A table of rows then pins the code that particular failures must give.
"""

import argparse
import collections
import concurrent.futures
import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OLD = b"old answer\r\n"
NEW = "нет".encode("cp1251") + b"\r\n"
QUESTION = "Вопрос?"


def setup_load(d):
    write(d, "q.txt", QUESTION.encode("cp1251") + b"\r\nsecond\r\n")


def setup_over(d):
    write(d, "a.txt", OLD)
    os.chmod(os.path.join(d, "a.txt"), 0o640)


def setup_linked(d):
    setup_over(d)
    os.link(os.path.join(d, "a.txt"), os.path.join(d, "b.txt"))


def setup_symlink(d):
    setup_over(d)
    os.symlink("a.txt", os.path.join(d, "link.txt"))


def setup_dangling(d):
    os.symlink("a.txt", os.path.join(d, "link.txt"))


def write(d, name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# name: (setup, arguments of qa_step, the file whose bytes are checked, its old bytes)
SITUATIONS = {
    "load": (setup_load, ["load", "q.txt"], "q.txt", None),
    "save new": (lambda d: None, ["save", "a.txt", "нет"], "a.txt", None),
    "save over": (setup_over, ["save", "a.txt", "нет"], "a.txt", OLD),
    "save hard-linked": (setup_linked, ["save", "a.txt", "нет"], "a.txt", OLD),
    "save through symlink": (setup_symlink, ["save", "link.txt", "нет"], "a.txt", OLD),
    "save dangling symlink": (setup_dangling, ["save", "link.txt", "нет"], "a.txt", None),
}

# (situation, call, its occurrence within the step, errno) -> code. The rows that pin a code.
CODES = [
    ("load", "openat", "1", "ENOMEM", 8),
    ("load", "newfstatat", "1", "EIO", 30),
    ("load", "read", "1", "EIO", 30),
    ("save new", "newfstatat", "3", "EACCES", 5),   # the folder cannot be examined
    ("save new", "newfstatat", "3", "ENOMEM", 8),
    ("save new", "newfstatat", "3", "ENOENT", 3),
    ("save new", "openat", "1", "EDQUOT", 101),
    ("save over", "openat", "1", "EACCES", 5),
    ("save over", "openat", "2", "EOPNOTSUPP", 0),  # no unnamed files: a named one instead
    ("save over", "openat", "2", "ENOSPC", 101),    # no free inodes
    ("save over", "readlink", "1", "EIO", 30),
    ("save over", "fchown", "1", "EPERM", 0),       # the group cannot be kept: in place
    ("save over", "fgetxattr", "1", "EIO", 0),      # the ACL cannot be read: in place
    ("save over", "write", "1", "ENOSPC", 101),
    ("save over", "fsync", "1", "EIO", 29),
    ("save over", "linkat", "1", "EDQUOT", 101),
    ("save over", "rename", "1", "EIO", 29),
    ("save dangling symlink", "newfstatat", "2", "EIO", 30),  # the lstat that finds the link
    ("save hard-linked", "fcntl", "1+", "EAGAIN", 32),  # another saver holds the lock
    ("save hard-linked", "ftruncate", "1", "EFBIG", 101),
]

# Calls that cannot fail as injected: close frees the descriptor whatever it returns, which a
# skipped call would not.
# Nor are the allocator's calls the file layer's to handle.
NOT_FAILED = {"close", "geteuid", "getpid", "umask", "mmap", "munmap", "brk", "mprotect",
              "madvise", "mremap"}

ERRNOS = ["EINTR", "EIO", "EACCES", "ENOSPC"]

# Where a replacement would split the links, the file is rewritten in place: not atomic.
IN_PLACE = {"save hard-linked"}


# LeakSanitizer cannot run under ptrace; the sanitizer build's other tests look for leaks.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


class Step:
    def __init__(self, binary, situation):
        self.binary = binary
        self.name = situation
        self.setup, self.args, self.target, self.old = SITUATIONS[situation]

    def run(self, strace_args=()):
        d = tempfile.mkdtemp(prefix="inject-")
        try:
            self.setup(d)
            before = sorted(os.listdir(d))
            returncode, stdout = self.traced(d, strace_args)
            fields = dict(line.split(" ", 1) for line in stdout.splitlines() if " " in line)
            path = os.path.join(d, self.target)
            return {
                "killed": returncode < 0 or "code" not in fields,
                "code": int(fields.get("code", -1)),
                "leaked": int(fields.get("leaked", 0)),
                "question": bytes.fromhex(fields.get("question", "")).decode(),
                "bytes": open(path, "rb").read() if os.path.exists(path) else None,
                "before": before,
                "after": sorted(os.listdir(d)),
                "link kept": (not os.path.lexists(os.path.join(d, "link.txt")) or
                              os.path.islink(os.path.join(d, "link.txt"))),
            }
        finally:
            shutil.rmtree(d)

    def traced(self, cwd, strace_args):
        """Runs the step with strace attached once the program is ready for it."""
        proc = subprocess.Popen([self.binary, *self.args], cwd=cwd, env=ENV, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            wait_for_stop(proc.pid)
            tracer = subprocess.Popen(["strace", "-p", str(proc.pid),
                                       *(strace_args or ["-o", "/dev/null"])],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      text=True)
            for line in tracer.stderr:
                if "attached" in line:
                    break
            os.kill(proc.pid, signal.SIGCONT)
            stdout, _ = proc.communicate(timeout=30)
            tracer.communicate(timeout=30)
            return proc.returncode, stdout
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def calls(self):
        """The step's system calls in order, and how often each ran before the step."""
        with tempfile.NamedTemporaryFile("r") as trace:
            self.run(["-o", trace.name])
            lines = trace.read().splitlines()
        calls = [m.group(1) if m else "" for line in lines for m in [re.match(r"(\w+)\(", line)]]
        begin = next(i for i, line in enumerate(lines) if "kvizor-step-begins" in line)
        end = next(i for i, line in enumerate(lines) if "kvizor-step-ends" in line)
        return collections.Counter(calls[:begin + 1]), calls[begin + 1:end]

    def is_save(self):
        return self.args[0] == "save"


def wait_for_stop(pid, timeout=30):
    """Until the process has stopped itself."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.002)
    raise AssertionError(f"process {pid} did not get ready")


@dataclasses.dataclass
class Job:
    """One run: `fault` (an errno, or KILL on entry) at occurrence `when` of `call`."""
    step: Step
    call: str
    occurrence: str  # within the step; "N+" for the Nth and every later one
    fault: str
    code: int = None  # the code the run must end with, if one is pinned
    after_linkat: bool = False

    def __str__(self):
        return f"{self.step.name}: {self.fault} at {self.call} #{self.occurrence}"

    def strace_args(self, counts):
        first, plus, _ = self.occurrence.partition("+")
        when = f"{counts[self.call] + int(first)}{plus}"
        action = "signal=KILL" if self.fault == "KILL" else f"error={self.fault}"
        return ["-e", f"inject={self.call}:{action}:when={when}"]


def check_invariants(job, result):
    step = job.step
    problems = []
    if job.fault == "KILL" and not result["killed"]:
        problems.append("was not killed")
    if not result["killed"] and result["leaked"]:
        problems.append(f"{result['leaked']} descriptors left open")
    if step.is_save():
        whole = (step.old, NEW)
        if step.name in IN_PLACE and job.call == "ftruncate":
            # Rewritten in place, a longer old line is cut only after the new one is written.
            whole += (NEW + step.old[len(NEW):],)
        if result["bytes"] not in whole:
            problems.append(f"answer file holds {result['bytes']!r}")
        if not result["killed"] and result["code"] == 0 and result["bytes"] != NEW:
            problems.append("success reported, file not written")
        if not result["link kept"]:
            problems.append("the symbolic link was replaced")
    allowed = set(result["before"]) | {step.target}
    stray = [n for n in result["after"] if n not in allowed]
    if job.fault == "KILL" and job.after_linkat:
        # Killed between naming the replacement and renaming it: the one moment it has a name.
        stray = [n for n in stray if not n.startswith(".kvizor-")]
    if stray:
        problems.append(f"stray files {stray}")
    if job.code is not None:
        if result["code"] != job.code:
            problems.append(f"code {result['code']}, not {job.code}")
        if not step.is_save() and job.code == 0 and result["question"] != QUESTION:
            problems.append(f"question {result['question']!r}")
    return [f"{job}: {p}" for p in problems]


def sweep(binary):
    jobs, counts = [], {}
    for situation in SITUATIONS:
        step = Step(binary, situation)
        counts[situation], calls = step.calls()
        seen = collections.Counter()
        # Killed as it enters each call; the step's end marker stands for "after the last".
        for i, call in enumerate(calls + ["access"]):
            seen[call] += 1
            occurrence = str(seen[call])
            jobs.append(Job(step, call, occurrence, "KILL",
                            after_linkat=i > 0 and calls[i - 1] == "linkat"))
            if i < len(calls) and call not in NOT_FAILED:
                jobs += [Job(step, call, occurrence, errno, 0 if errno == "EINTR" else None)
                         for errno in ERRNOS]
        jobs += [Job(step, call, occurrence, errno, code)
                 for row, call, occurrence, errno, code in CODES if row == situation]

    def one(job):
        result = job.step.run(job.strace_args(counts[job.step.name]))
        return check_invariants(job, result)

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        problems = [p for found in pool.map(one, jobs) for p in found]
    return len(jobs), problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the qa_step program")
    args = parser.parse_args()
    runs, problems = sweep(os.path.abspath(args.binary))
    for p in problems:
        print("FAIL:", p)
    print(f"{runs} runs with a system call failed or killed, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
