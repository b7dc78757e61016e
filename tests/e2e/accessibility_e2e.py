#!/usr/bin/python3
"""The window as a screen reader reads it, through AT-SPI.

Starts the real program under an X server of its own, once with LANG=en_US.UTF-8 and once with
LANG=zh_CN.UTF-8, and opens each of the five pages (and each section of the effect page) through
the page buttons' own AT-SPI actions. On every page every visible control a user can operate must
carry a name; in English no visible name, description or label holds Chinese (content such as
camera, font and file names aside), in Chinese the page's texts show in Chinese.

Run under dbus-run-session: the accessibility bus is started for this session alone.
usage: accessibility_e2e.py TERNBOX_EXE [SCREENSHOT_FOLDER]
With a screenshot folder, each English page is saved there as PNG (ffmpeg's x11grab).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

HAN = re.compile(r"[\u3400-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]")

# What a user operates. Scroll bars are left out: Qt gives them no name, and a screen reader
# announces them by their role and position.
OPERABLE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_PAGE_TAB,
}
# Roles whose children are the user's content: cameras, sizes, fonts, files, pendants.
CONTENT = {
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE,
    pyatspi.ROLE_TREE,
}

PAGES = {
    "en": ["Camera", "Effects", "Videos", "Pictures", "Record"],
    "zh": ["摄像头", "特效", "视频", "图片", "录制"],
}
EFFECT_SECTIONS = {
    "en": ["Beauty", "Pendants", "Caption", "Background"],
    "zh": ["美颜", "挂件", "字幕", "背景"],
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


def start_x_server(folder):
    log = open(os.path.join(folder, "xvfb.log"), "w")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp"], stdout=log, stderr=log, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            byte = pipe.read(1)
            if not byte:
                break
            number += byte
    if not number.strip():
        raise SystemExit("no X server came up")
    return server, ":" + number.decode().strip()


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(accessible, inside_content=False):
    """Yields (accessible, inside_content) for every showing descendant."""
    try:
        count = accessible.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        if child is None or not showing(child):
            continue
        yield child, inside_content
        yield from walk(child, inside_content or child.getRole() in CONTENT)


def texts_of(accessible):
    texts = [accessible.name or "", accessible.description or ""]
    try:
        text = accessible.queryText()
        texts.append(text.getText(0, text.characterCount))
    except NotImplementedError:
        pass
    except Exception:
        pass
    return texts


def describe(accessible):
    return "%s '%s'" % (accessible.getRoleName(), accessible.name)


def find_application(name, seconds=60):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                for j in range(app.childCount):
                    frame = app.getChildAtIndex(j)
                    if frame is not None and showing(frame):
                        return app
        return None
    return wait_until(look, seconds)


def find_button(root, name):
    for accessible, _ in walk(root):
        # Qt reads a checkable button out as a check box.
        if accessible.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                                    pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PAGE_TAB) \
                and accessible.name == name:
            return accessible
    return None


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            return action.doAction(i)
    return action.doAction(0)


def check_page(app, language, page):
    """Checks what a screen reader reads on the page now shown; returns the names seen."""
    # What is shown changed by the press: read the tree afresh, not from the bus's cache.
    app.clearCache()
    names = []
    for accessible, inside_content in walk(app):
        role = accessible.getRole()
        names.append(accessible.name or "")
        if role in OPERABLE and not inside_content and not (accessible.name or "").strip():
            fail("%s, %s: a %s without a name" % (language, page, accessible.getRoleName()))
        if language == "en" and not inside_content and role != pyatspi.ROLE_MENU_ITEM:
            for text in texts_of(accessible):
                # The caption's font box shows the font's own name, content like a file name.
                if HAN.search(text) and role != pyatspi.ROLE_COMBO_BOX:
                    fail("en, %s: %s reads Chinese: %r" % (page, describe(accessible), text))
    return names


# The background section's modes, each with its tool tip as its description.
BACKGROUND_MODES = {"en": ["Off", "Blur", "Replace"], "zh": ["关闭", "虚化", "替换"]}


def check_background_section(app, language):
    """The background section's modes as a screen reader reads them: named, described, one
    of them checked."""
    radios = [a for a, _ in walk(app) if a.getRole() == pyatspi.ROLE_RADIO_BUTTON]
    names = [radio.name for radio in radios]
    if names != BACKGROUND_MODES[language]:
        fail("%s: the background modes read %s" % (language, names))
    for radio in radios:
        if not (radio.description or "").strip():
            fail("%s: background mode '%s' has no tool tip" % (language, radio.name))
    if sum(radio.getState().contains(pyatspi.STATE_CHECKED) for radio in radios) != 1:
        fail("%s: not exactly one background mode reads as chosen" % language)


def screenshot(display, path):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                    "1280x1024", "-i", display + "+0,0", "-frames:v", "1", path], check=False)


def run_language(exe, display, folder, language, locale, shots):
    home = os.path.join(folder, language)
    for sub in ("home", "config", "data", "run"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    env = dict(os.environ)
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({
        "DISPLAY": display, "LANG": locale, "HOME": os.path.join(home, "home"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"), "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "TERNBOX_TEST_DEVICES": "1",
        "TERNBOX_VCAM_SUFFIX": "-a11y-%d-%s" % (os.getpid(), language),
    })
    log = open(os.path.join(home, "ternbox.log"), "w")
    program = subprocess.Popen([exe], env=env, stdout=log, stderr=log)
    try:
        app = find_application(os.path.basename(exe))
        if app is None:
            fail("%s: TernBox did not appear on the accessibility bus" % language)
            return
        for index, page in enumerate(PAGES[language]):
            tab = wait_until(lambda: find_button(app, page), 20)
            if tab is None:
                fail("%s: no page button named '%s'" % (language, page))
                continue
            press(tab)
            if not wait_until(lambda: tab.getState().contains(pyatspi.STATE_CHECKED), 20):
                fail("%s: the page button '%s' is not shown checked after a press" %
                     (language, page))
            time.sleep(1.0)
            sections = EFFECT_SECTIONS[language] if index == 1 else [None]
            for section in sections:
                where = page if section is None else page + "/" + section
                if section is not None:
                    button = wait_until(lambda: find_button(app, section), 20)
                    if button is None:
                        fail("%s: no effect section button named '%s'" % (language, section))
                        continue
                    press(button)
                    time.sleep(1.0)
                    if section == EFFECT_SECTIONS[language][3]:
                        check_background_section(app, language)
                names = check_page(app, language, where)
                if language == "zh" and not any(HAN.search(n) for n in names):
                    fail("zh, %s: no Chinese text on the page" % where)
                if shots and language == "en":
                    screenshot(display, os.path.join(
                        shots, "%d-%s.png" % (index + 1,
                                              where.lower().replace("/", "-").replace(" ", "-"))))
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="ternbox-a11y-")
    server, display = start_x_server(folder)
    os.environ["DISPLAY"] = display
    try:
        run_language(exe, display, folder, "en", "en_US.UTF-8", shots)
        run_language(exe, display, folder, "zh", "zh_CN.UTF-8", None)
    finally:
        server.terminate()
        server.wait()
    if failures:
        print("%d failure(s); logs kept in %s" % (len(failures), folder))
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("every page readable in English and Chinese")
    return 0


if __name__ == "__main__":
    sys.exit(main())
