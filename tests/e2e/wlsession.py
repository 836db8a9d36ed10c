"""A headless Wayland desktop for driving the real kvizor binary as a native Wayland client:
weston (headless backend, pixman renderer, client-side decorations, no seat) or sway (wlroots'
headless backend, server-side decorations, a seat without devices; as nobody when we are root). Each has a session bus of
its own for the accessibility bus; there is no X server, and QT_QPA_PLATFORM is not set."""

import glob
import os
import shutil
import subprocess
import tempfile
import time

from xsession import BaseSession, check, wait_for

APP_ID = "io.github.kvizor.Kvizor"
NOBODY = NOGROUP = 65534


class WaylandSession(BaseSession):
    def __init__(self, compositor):
        self.compositor = compositor
        self.procs = []
        self.runtime = tempfile.mkdtemp(prefix="wl-runtime-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "WAYLAND_SOCKET", "SWAYSOCK"):
            self.env.pop(name, None)
        self.log = open(os.path.join(self.runtime, f"{compositor}.log"), "w")
        # The compositor has a runtime folder of its own; clients name its socket by full path.
        served = self.served = tempfile.mkdtemp(prefix="wl-compositor-")
        env = dict(self.env, XDG_RUNTIME_DIR=served, HOME=served)
        if compositor == "weston":
            # No fading in, no animations and no panel with a ticking clock: a screenshot shows
            # just what the clients drew.
            config = os.path.join(served, "weston.ini")
            with open(config, "w") as f:
                f.write("[core]\nidle-time=0\n[shell]\nstartup-animation=none\nanimation=none\n"
                        "close-animation=none\nfocus-animation=none\npanel-position=none\n")
            argv = ["weston", "--backend=headless-backend.so", "--use-pixman",
                    f"--config={config}", "--socket=wayland-kvizor", "--width=1280",
                    "--height=1024", "--debug"]  # --debug lets weston-screenshooter in
        else:
            config = os.path.join(served, "sway.config")
            with open(config, "w") as f:
                f.write("xwayland disable\n")
            argv = ["sway", "-c", config]
            env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                       WLR_LIBINPUT_NO_DEVICES="1")
            if os.geteuid() == 0:
                # sway refuses to run as root: it alone runs as nobody, and root's clients
                # reach its sockets all the same.
                os.chown(served, NOBODY, NOGROUP)
                argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOGROUP}", "--clear-groups",
                        *argv]
        self.procs.append(subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                           stdout=self.log, stderr=subprocess.STDOUT))
        self.env["WAYLAND_DISPLAY"] = wait_for(f"{compositor}'s socket", lambda: [
            s for s in glob.glob(os.path.join(served, "wayland-*")) if not s.endswith(".lock")])[0]
        if compositor == "sway":
            self.env["SWAYSOCK"] = wait_for("sway's IPC socket", lambda: glob.glob(
                os.path.join(served, "sway-ipc.*.sock")))[0]

        self.start_bus()
        # pyatspi in this process reaches the same bus.
        os.environ.clear()
        os.environ.update(self.env)

    def close_window(self, title):
        """What the compositor's close button does: xdg_toplevel.close to the client (sway)."""
        check(self.compositor == "sway", "only sway closes windows from outside")
        subprocess.run(["swaymsg", f'[app_id="{APP_ID}" title="^{title}$"] kill'], env=self.env,
                       check=True, stdout=subprocess.DEVNULL)

    def screenshot(self, path):
        """The output as weston composes it, through its screenshooter."""
        check(self.compositor == "weston", "screenshots come from weston")
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["weston-screenshooter"], cwd=d, env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15)
            shot = wait_for("the screenshot", lambda: glob.glob(os.path.join(d, "*.png")))[0]
            time.sleep(0.1)
            shutil.move(shot, path)

    def stop(self):
        super().stop()
        self.log.close()
        shutil.rmtree(self.served, ignore_errors=True)
