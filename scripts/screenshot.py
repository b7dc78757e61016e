"""Photographs TernBox's window in English: scripts/screenshot runs it on a session bus of its own.

usage: screenshot.py TERNBOX_EXE OUTPUT.png PAGE
The window is found through AT-SPI, like a screen reader finds it, and cut out of the X server's
picture with ffmpeg.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import accessibility_e2e as session  # noqa: E402
import pyatspi  # noqa: E402


def main():
    exe, out, page = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    folder = tempfile.mkdtemp(prefix="ternbox-shot-")
    server, display = session.start_x_server(folder)
    os.environ["DISPLAY"] = display
    env = dict(os.environ)
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    for sub in ("home", "config", "data", "run"):
        os.makedirs(os.path.join(folder, sub), mode=0o700, exist_ok=True)
    env.update({"DISPLAY": display, "LANG": "en_US.UTF-8", "HOME": os.path.join(folder, "home"),
                "XDG_CONFIG_HOME": os.path.join(folder, "config"),
                "XDG_DATA_HOME": os.path.join(folder, "data"),
                "XDG_RUNTIME_DIR": os.path.join(folder, "run"), "QT_QPA_PLATFORM": "xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "TERNBOX_TEST_DEVICES": "1",
                "TERNBOX_VCAM_SUFFIX": "-screenshot-%d" % os.getpid()})
    program = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        app = session.find_application(os.path.basename(exe))
        if app is None:
            raise SystemExit("TernBox did not come up")
        tab = session.find_button(app, session.PAGES["en"][page - 1])
        if tab is not None:
            session.press(tab)
        time.sleep(2.0)
        frame = next(app.getChildAtIndex(i) for i in range(app.childCount)
                     if session.showing(app.getChildAtIndex(i)))
        box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "%dx%d" % (box.width, box.height), "-i",
                        "%s+%d,%d" % (display, box.x, box.y), "-frames:v", "1", out], check=True)
        print(out)
    finally:
        program.terminate()
        program.wait(20)
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
