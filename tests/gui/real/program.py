"""The running tarnwick-gui as assistive technology sees it: its windows,
their widgets by role and caption, buttons pressed, rows selected, texts
typed, and keys sent to the focused widget."""

import os
import subprocess
import time

import pyatspi

from atspi_session import close_window

TITLE = "Velmora Tarnwick v1.0"
TIMEOUT = 30.0


class Timeout(AssertionError):
    pass


def wait_for(what, probe, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # objects vanish while windows change
            last_error = error
        time.sleep(0.05)
    raise Timeout("waited %.0f s for %s (%s)" % (timeout, what, last_error))


def walk(acc):
    stack = [acc]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            count = node.childCount
        except Exception:
            continue
        for i in range(count - 1, -1, -1):
            try:
                stack.append(node.getChildAtIndex(i))
            except Exception:
                pass


def has_state(acc, state):
    return acc.getState().contains(state)


def showing(acc):
    return has_state(acc, pyatspi.STATE_SHOWING)


def describe(acc, depth=0, out=None):
    out = [] if out is None else out
    try:
        flags = "".join(c for c, s in (("S", pyatspi.STATE_SHOWING), ("E", pyatspi.STATE_ENABLED),
                                       ("C", pyatspi.STATE_CHECKED), ("s", pyatspi.STATE_SELECTED))
                        if has_state(acc, s))
        out.append("  " * depth + "[%s] %r %s" % (acc.getRoleName(), acc.name, flags))
        for i in range(acc.childCount):
            describe(acc.getChildAtIndex(i), depth + 1, out)
    except Exception as error:
        out.append("  " * depth + "(gone: %s)" % error)
    return out


class Program:
    """tarnwick-gui started on a desktop, with its exit code once it ends."""

    def __init__(self, desktop, binary, args, env=None):
        self.desktop = desktop
        environment = dict(desktop.env)
        environment.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                           TARNWICK_NO_BROWSER="1", QT_ACCESSIBILITY="1")
        environment.update(env or {})
        self.log = open(os.path.join(desktop.home, "program.log"), "a")
        self.proc = subprocess.Popen([binary] + list(args), env=environment,
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        self.app = wait_for("the program on the accessibility bus", self._find_app)

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            try:
                if app.name == "tarnwick-gui" and app.get_process_id() == self.proc.pid:
                    return app
            except Exception:
                continue
        return None

    # ---- windows ----

    def windows(self):
        result = []
        for i in range(self.app.childCount):
            window = self.app.getChildAtIndex(i)
            if window is not None and showing(window):
                result.append(window)
        return result

    def page(self, marker, timeout=TIMEOUT):
        """The shown page that holds a widget captioned `marker`."""
        def probe():
            for window in self.windows():
                if window.getRoleName() in ("alert",):
                    continue
                if self.find(window, name=marker, required=False):
                    return window
            return None
        return wait_for("the page with %r" % marker, probe, timeout)

    def alert(self, text=None, timeout=TIMEOUT):
        """The shown message box (with `text` when given)."""
        def probe():
            for window in self.windows():
                if window.getRoleName() != "alert":
                    continue
                shown = self.texts(window)
                if text is None or text in shown:
                    return window
            return None
        return wait_for("a message box %r" % (text,), probe, timeout)

    def answer(self, button="OK", text=None, timeout=TIMEOUT):
        box = self.alert(text, timeout)
        shown = self.texts(box)
        self.press(self.find(box, role="push button", name=button))
        wait_for("the box to close", lambda: not self._still_shown(box))
        return shown

    def _still_shown(self, acc):
        try:
            return showing(acc)
        except Exception:
            return False

    def texts(self, acc):
        return [node.name for node in walk(acc)
                if node.getRoleName() in ("label", "text") and node.name]

    def no_alert(self):
        return not [w for w in self.windows() if w.getRoleName() == "alert"]

    # ---- widgets ----

    def find(self, root, role=None, name=None, required=True, shown=True):
        for node in walk(root):
            try:
                if role is not None and node.getRoleName() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                if shown and not showing(node):
                    continue
                return node
            except Exception:
                continue
        if required:
            raise AssertionError("no %s %r in\n%s" % (role, name, "\n".join(describe(root))))
        return None

    def find_all(self, root, role):
        return [node for node in walk(root) if node.getRoleName() == role]

    def enabled(self, acc):
        return has_state(acc, pyatspi.STATE_ENABLED)

    def checked(self, acc):
        return has_state(acc, pyatspi.STATE_CHECKED)

    def press(self, acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "ShowMenu", "Toggle", "toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        raise AssertionError("%r cannot be pressed (%s)" % (acc.name, names))

    def press_button(self, window, name):
        button = self.find(window, role="push button", name=name)
        wait_for("%r enabled" % name, lambda: self.enabled(button))
        self.press(button)

    def toggle(self, acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Toggle"))

    def focus(self, acc):
        acc.queryComponent().grabFocus()

    def click(self, acc, dx=None, dy=None):
        """A mouse click on a widget (its middle, or `dx`, `dy` inside it),
        after the page got the input focus."""
        import pyatspi
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = box.x + (box.width // 2 if dx is None else dx)
        y = box.y + (box.height // 2 if dy is None else dy)
        for window_id in self.visible_windows():
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window_id)],
                           env=self.desktop.env, check=False)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       env=self.desktop.env, check=True)

    def set_text(self, acc, text):
        editable = acc.queryEditableText()
        editable.setTextContents(text)

    def text_of(self, acc):
        content = acc.queryText()
        return content.getText(0, content.characterCount)

    def select_row(self, view, row):
        view.queryTable().addRowSelection(row)

    def rows(self, view):
        """The texts of a list or tree: one list of cell texts per row."""
        table = view.queryTable()
        result = []
        for row in range(table.nRows):
            cells = []
            for column in range(table.nColumns):
                cell = table.getAccessibleAt(row, column)
                cells.append(cell.name if cell is not None else "")
            result.append(cells)
        return result

    def cell(self, view, row, column=0):
        return view.queryTable().getAccessibleAt(row, column)

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                               env=self.desktop.env, capture_output=True, text=True)
        return [int(line) for line in found.stdout.split()]

    def key(self, *keys):
        """Keys typed on the keyboard into the shown page's focused widget.
        With no window manager, the page gets the input focus first."""
        for window_id in self.visible_windows():
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window_id)],
                           env=self.desktop.env, check=False)
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), env=self.desktop.env,
                       check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "5", text], env=self.desktop.env, check=True)

    def close_box(self):
        """The close box of the newest shown window (the window manager's request)."""
        ids = self.visible_windows()
        if not ids:
            raise AssertionError("no window to close")
        # The newest shown window: a box over a page, or the page itself.
        close_window(self.desktop.env["DISPLAY"], ids[-1])

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.desktop.env, check=False,
                       stderr=subprocess.DEVNULL)

    # ---- the end ----

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("the program did not end")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
