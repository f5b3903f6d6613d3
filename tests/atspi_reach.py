#!/usr/bin/python3
"""Drives the running program through AT-SPI and real input events, in each
of its states, and checks that nothing an assistive tool can reach crashes
it or does what the state does not allow. Started by atspi_reach_test.sh,
which starts the display, the buses and the program; see its header for
the settings (ATSPI_REACH_SEED, ATSPI_REACH_STEPS, ATSPI_REACH_FULL,
ATSPI_REACH_TRACE).

In every state the program's application is walked: every window, shown or
hidden, and every object in it. Each object gets every action it names,
every text change (set, insert, delete) with each of TEXTS, every selection
of its table rows (and its Selection interface, where it has one), and each
row of a list the action the row names. Objects of a window that the state
does not let the user reach (the hidden editor, a window under a modal one,
every window during a save or under a scan's progress) must carry out
nothing: no window appears or goes, the card keeps its bytes, a text box
keeps its text and a list its selected rows. In the window the user can
reach, what happens must be what that control does: 保存 writes exactly what
the editor shows, or nothing and its message when a value cannot be taken.
After every step: the program lives and its error output holds no
sanitizer report.
"""

import argparse
import collections
import ctypes
import os
import random
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

# The save record, counted from its start (the "S" of its block), written
# out here again: the costume, the save count, the ten held rows, the top
# row and the 64 box slots, each an item code and a quantity byte.
COSTUME_AT = 522
SAVE_COUNT_AT = 544
TOP_ITEM_AT = 1472
TOP_QUANTITY_AT = 1473
HELD_ROWS = 10
BOX_SLOTS = 64


def held_item_at(k):
    return 1432 + 4 * k


def held_quantity_at(k):
    return 1433 + 4 * k


def box_item_at(k):
    return 1476 + 4 * k


def box_quantity_at(k):
    return 1477 + 4 * k


# The sample card's three saves, by the character its list line starts with.
SAVE_STARTS = {"レオン": 8192, "クレア": 16384, "ハンク": 24576}

# The texts every text box is given.
TEXTS = ["", "abc", "-1", "300", "1e400", "9" * 10000]

UNKNOWN_ITEM = "[unkown item]"
TITLE = "Rokan バイオハザード２ v1.5"
INVALID_VALUE = "不正な値があったため処理を中止します"
NOT_FOUND = "バイオハザード２のデータが見つかりませんでした"
FILE_BUSY = "ファイルが他のプログラムで使用中のため保存を中止します"
SCAN_STOPPED = "検査を中止しました"
FILE_DIALOG = "ファイルを開く"

SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|"
                       r"runtime error:|SUMMARY: |Segmentation fault|Aborted|terminate called")


# at-spi2-core names some roles otherwise on Debian 13 than on Debian 12
# ("push button" became "button"); the test speaks of them by the older
# names.
ROLE_NAMES = {"button": "push button"}


def role_of(acc):
    name = acc.getRoleName()
    return ROLE_NAMES.get(name, name)


class Fault(Exception):
    pass


class Passed(Exception):
    """The scan or save a state stood for ended during a step."""


def names_from_test_header(path, array):
    """The names the tests state for the catalogue (tests/catalogue_names.h),
    by code."""
    text = open(path, encoding="utf-8").read()
    body = text.split(array, 1)[1].split("};", 1)[0]
    return re.findall(r'^\s*"((?:[^"\\]|\\.)*)",\s*//\s*\d+', body, re.M)


HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_NAMES = names_from_test_header(os.path.join(HERE, "catalogue_names.h"), "kItemNames")
COSTUME_NAMES = names_from_test_header(os.path.join(HERE, "catalogue_names.h"), "kCostumeNames")
assert len(ITEM_NAMES) == 100 and len(COSTUME_NAMES) == 16


def codes_named(names, name):
    """Every code a name stands for (two items share one name)."""
    return {code for code, n in enumerate(names) if n == name}


NUMBER = re.compile(r"^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$")


def number_of(text):
    """A typed value as the editor reads it: a whole number after rounding
    half to even, or None when it is no number."""
    if not NUMBER.match(text):
        return None
    try:
        value = float(text)
    except (OverflowError, ValueError):
        return None
    if value != value or value in (float("inf"), float("-inf")):
        return float("inf")
    return round(value)  # Python rounds a half to the even number


class X11:
    """The program's shown windows that no window manager handles: the open
    drop-down lists (and any other popup)."""

    def __init__(self, pid):
        self.pid = pid
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                         ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        # A window may go between the listing and the look at it: X's
        # errors are ignored (the default handler ends the process).
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self.on_error)
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise Fault("cannot open the X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def window_pid(self, window):
        x = self.x
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6,  # XA_CARDINAL
                                ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        x.XFree(data)
        return pid

    def popups(self):
        """Ids of the program's viewable override-redirect windows."""
        x = self.x
        root_return, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.display, self.root, ctypes.byref(root_return), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(n)):
            return []
        ids = [children[i] for i in range(n.value)]
        if children:
            x.XFree(children)
        found = []
        attributes = (ctypes.c_char * 256)()  # XWindowAttributes, 136 bytes on x86-64
        for window in ids:
            if not x.XGetWindowAttributes(self.display, window, attributes):
                continue
            raw = bytes(attributes)
            # map_state (int) at 92, override_redirect (Bool) at 120 on LP64.
            map_state = int.from_bytes(raw[92:96], "little")
            override = int.from_bytes(raw[120:124], "little")
            if map_state == 2 and override and self.window_pid(window) == self.pid:
                found.append(window)
        return found


class Node:
    """One object of the program's tree, as found by the walk."""

    def __init__(self, acc, window, path, role, name, interfaces, actions, rows):
        self.acc = acc
        self.window = window  # "main", "editor" or "dialog:<title>"
        self.path = path
        self.role = role
        self.name = name
        self.interfaces = interfaces
        self.actions = actions
        self.rows = rows  # rows of a list (its Table), else 0

    def label(self):
        return "%s %s %r [%s]" % (self.window, self.role, self.name, "/".join(map(str, self.path)))


class Reach:
    def __init__(self, args):
        self.args = args
        self.pid = args.pid
        self.card = args.card
        self.seed = args.seed
        self.rng = random.Random(args.seed)
        self.full = args.full
        self.started = time.monotonic()
        self.trace = open(args.trace, "w", encoding="utf-8") if args.trace else None
        self.recent = collections.deque(maxlen=25)
        self.step = 0
        self.stderr_at = 0
        self.lockers = []
        self.x11 = X11(self.pid)
        self.app = self.find_app()
        self.card_bytes = self.read_card()
        self.counts = {}
        self.put_back = 0  # rows Qt's own lists moved out of reach
        self.faults = []
        self.kinds = {}
        self.passing = None

    # ----- what the program shows ---------------------------------------

    def find_app(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.check_alive()
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.pid and app.childCount > 0:
                        # Every read goes to the program: a cached name or
                        # state would not see what a step changed.
                        app.set_cache_mask(Atspi.Cache.NONE)
                        return app
                except gi.repository.GLib.Error:
                    pass
            time.sleep(0.2)
        raise Fault("the program did not appear on the accessibility bus")

    def windows(self):
        """The application's windows: (kind, accessible, shown)."""
        found = []
        for i in range(self.app.childCount):
            try:
                window = self.app.getChildAtIndex(i)
                if window is None:
                    continue
                states = window.getState()
                shown = states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)
                key = (window.path, window.name)
                if key not in self.kinds:
                    self.kinds[key] = self.kind_of(window)
            except gi.repository.GLib.Error:
                continue  # a window gone meanwhile (a message closed)
            found.append((self.kinds[key], window, shown))
        return found

    def kind_of(self, window):
        name = window.name or ""
        if role_of(window) == "frame" and name == TITLE:
            return "main"
        if role_of(window) == "dialog" and self.has_child(window, "push button", "保存"):
            return "editor"
        if name == FILE_DIALOG:
            return "file dialog"
        # The progress dialog's counts change as the scan reads.
        return "dialog:" + name + " | " + re.sub(r"[0-9]+", "N", self.dialog_text(window))

    @staticmethod
    def has_child(window, role, name, depth=3):
        """Whether an object of role and name stands in window, up to depth
        levels down (where the editor scrolls, its buttons stand in a row of
        their own; Qt 6.8 may put a level between a window and its
        controls)."""
        for i in range(window.childCount):
            child = window.getChildAtIndex(i)
            if child is None:
                continue
            if role_of(child) == role and child.name == name:
                return True
            if depth > 1 and Reach.has_child(child, role, name, depth - 1):
                return True
        return False

    @staticmethod
    def dialog_text(window):
        texts = []
        for i in range(window.childCount):
            child = window.getChildAtIndex(i)
            if child is not None and role_of(child) in ("label", "static") and child.name:
                texts.append(child.name)
        return " ".join(texts)

    def observe(self):
        """What stands on screen: the shown windows' kinds, sorted, and how
        many popups."""
        shown = sorted(kind for kind, _, visible in self.windows() if visible)
        return (tuple(shown), len(self.x11.popups()))

    def busy(self):
        for kind, window, shown in self.windows():
            if shown and window.getState().contains(pyatspi.STATE_BUSY):
                return True
        return False

    def read_card(self):
        with open(self.card, "rb") as f:
            return f.read()

    # ----- faults ---------------------------------------------------------

    def log(self, text):
        text = "%7.2f %s" % (time.monotonic() - self.started, text)
        self.recent.append(text)
        if self.trace:
            self.trace.write(text + "\n")
            self.trace.flush()

    def fault(self, text):
        self.faults.append(text)
        self.log("  FAULT: " + text)
        print("FAULT: " + text, file=sys.stderr)

    def check_alive(self):
        try:
            with open("/proc/%d/status" % self.pid) as f:
                state = [line for line in f if line.startswith("State:")][0]
        except (OSError, IndexError):
            raise Fault("the program is gone")
        if "Z" in state.split()[1]:
            raise Fault("the program ended (crashed)")

    def check_stderr(self):
        with open(self.args.stderr, "rb") as f:
            f.seek(self.stderr_at)
            new = f.read().decode("utf-8", "replace")
            self.stderr_at = f.tell()
        for line in new.splitlines():
            self.log("  stderr: " + line)
            if SANITIZER.search(line):
                raise Fault("the program reported: " + line)

    def check(self, what):
        self.check_stderr()
        self.check_alive()
        now = self.read_card()
        if now != self.card_bytes:
            raise Fault("%s changed the card's bytes at %s" % (what, diff_at(self.card_bytes, now)))

    def settle(self, least=0.15, most=6.0):
        """Waits until what stands on screen has stayed the same a while."""
        deadline = time.monotonic() + most
        time.sleep(least)
        last = self.observe()
        quiet = 0
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.observe()
            if now == last and not self.busy():
                quiet += 1
                if quiet >= 2:
                    return now
            else:
                quiet = 0
                last = now
        return self.observe()

    # ----- the tree --------------------------------------------------------

    def walk(self):
        nodes = []
        for index, (kind, window, _) in enumerate(self.windows()):
            # Qt's own file dialog is left out: its buttons make folders and
            # its list renames and deletes files.
            if kind != "file dialog":
                try:
                    self.walk_from(window, kind, [index], nodes)
                except gi.repository.GLib.Error:
                    pass  # a window gone meanwhile
        return nodes

    def walk_from(self, acc, kind, path, nodes):
        interfaces = set(pyatspi.listInterfaces(acc))
        actions = []
        if "Action" in interfaces:
            action = acc.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        role = role_of(acc)
        rows = 0
        if role in ("list", "table", "tree", "tree table") and "Table" in interfaces:
            rows = acc.queryTable().nRows
        nodes.append(Node(acc, kind, path, role, acc.name or "", interfaces, actions, rows))
        if rows or role in ("list item", "table cell"):
            return  # a list's rows are reached by index, a sample of them
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                self.walk_from(child, kind, path + [i], nodes)

    def sample_rows(self, n, node):
        if self.full:
            return list(range(-1, n + 1))
        rows = {0, 1, n // 2, n - 1, n, -1}
        if n > 2:
            # Two more, the same for a node throughout the run.
            pick = random.Random("%d %s" % (self.seed, node.path))
            rows.update(pick.randrange(n) for _ in range(2))
        return sorted(r for r in rows if r >= -1)

    def ops_of(self, node):
        """Every way in that node offers: (name, callable, what it touches)."""
        ops = []
        for i, name in enumerate(node.actions):
            ops.append(("action %s" % name, lambda n=node, i=i: n.acc.queryAction().doAction(i), name))
        if "EditableText" in node.interfaces:
            for text in TEXTS:
                shown = text if len(text) < 12 else "%d digits" % len(text)
                ops.append(("setTextContents %r" % shown,
                            lambda n=node, t=text: n.acc.queryEditableText().setTextContents(t), "text"))
                ops.append(("insertText 0 %r" % shown,
                            lambda n=node, t=text: n.acc.queryEditableText().insertText(0, t, len(t)),
                            "text"))
            ops.append(("deleteText 0 1", lambda n=node: n.acc.queryEditableText().deleteText(0, 1), "text"))
            ops.append(("deleteText all", lambda n=node: n.acc.queryEditableText().deleteText(
                0, n.acc.queryText().characterCount), "text"))
        if node.rows or "Table" in node.interfaces:
            n = node.rows
            for r in self.sample_rows(n, node):
                ops.append(("addRowSelection %d" % r,
                            lambda nd=node, r=r: nd.acc.queryTable().addRowSelection(r), "select"))
                ops.append(("removeRowSelection %d" % r,
                            lambda nd=node, r=r: nd.acc.queryTable().removeRowSelection(r), "select"))
                if 0 <= r < n:
                    ops.append(("row %d action 0" % r, lambda nd=node, r=r: row_action(nd, r), "select"))
            ops.append(("addColumnSelection 0",
                        lambda nd=node: nd.acc.queryTable().addColumnSelection(0), "select"))
        if "Selection" in node.interfaces:
            for r in self.sample_rows(max(node.acc.childCount, node.rows), node):
                ops.append(("selectChild %d" % r,
                            lambda nd=node, r=r: nd.acc.querySelection().selectChild(r), "select"))
                ops.append(("deselectChild %d" % r,
                            lambda nd=node, r=r: nd.acc.querySelection().deselectChild(r), "select"))
            ops.append(("clearSelection", lambda nd=node: nd.acc.querySelection().clearSelection(), "select"))
            ops.append(("selectAll", lambda nd=node: nd.acc.querySelection().selectAll(), "select"))
        return ops

    # ----- one step ----------------------------------------------------------

    def reachable_window(self, shown):
        """The window the user can reach now, given the shown windows' kinds
        (a save running reaches none)."""
        dialogs = [k for k in shown if k.startswith("dialog:") or k == "file dialog"]
        if dialogs:
            return dialogs[0] if len(dialogs) == 1 else None
        if "editor" in shown:
            return None if self.busy() else "editor"
        return "main" if "main" in shown else None

    @staticmethod
    def in_drop_down(node):
        try:
            parent = node.acc.parent
            return parent is not None and role_of(parent) == "combo box"
        except gi.repository.GLib.Error:
            return False

    def node_state(self, node):
        """What a refused step must leave as it was: a text box's text, a
        list's selected rows, a drop-down list's name."""
        try:
            if "EditableText" in node.interfaces:
                return node.acc.queryText().getText(0, -1)
            if node.rows:
                return tuple(node.acc.queryTable().getSelectedRows())
            return node.acc.name
        except gi.repository.GLib.Error:
            return None

    def do(self, node, op, reachable):
        name, call, _ = op
        self.step += 1
        self.counts[node.window] = self.counts.get(node.window, 0) + 1
        self.log("%d: %s: %s%s" % (self.step, node.label(), name, "" if reachable else " (unreachable)"))
        try:
            call()
        except gi.repository.GLib.Error as error:
            # A call the program answers with an error (or, should it be
            # gone, does not answer) is looked at below.
            self.log("  error: %s" % error.message)
        except NotImplementedError:
            # The object no longer offers that interface (its list changed
            # since the walk); what it did is looked at below all the same.
            self.log("  the object no longer offers that interface")

    def refused_step(self, node, op, before):
        """A step on a window the user cannot reach now: nothing may happen."""
        kept = self.node_state(node)
        self.do(node, op, False)
        what = "%s on %s" % (op[0], node.label())
        self.check(what)
        after = self.observe()
        if after != before:
            if self.passing is not None and not self.passing():
                self.log("  (what the state stood for ended)")
                raise Passed()
            raise Fault("%s, unreachable, changed the windows shown: %s -> %s" % (what, before, after))
        now = self.node_state(node)
        if now != kept:
            if node.rows and op[2] == "select" and ("Selection" not in node.interfaces
                                                    or self.in_drop_down(node)):
                # Qt's own list interface moves the rows it is asked to: on
                # Qt 6.4 the program's lists have it (no Selection
                # interface; from Qt 6.8 their own refuses), and a hold runs
                # no handler for the move and puts the rows back when it
                # ends; a drop-down's list (reached through a reference kept
                # from when its chooser was in reach: the chooser offers it
                # only then) moves its highlight alone, not the chooser's
                # item, which the list's opening sets again. Nothing else
                # changed: the windows and the card were looked at above.
                self.put_back += 1
                self.log("  moved in Qt's own list, out of reach")
                return
            # Recorded, and the run goes on: the windows stand as they were.
            self.fault("%s, unreachable, was carried out: %s -> %s" % (what, short(kept), short(now)))

    def live_step(self, node, op):
        """A step on the window the user can reach: what it may do depends on
        the control. Returns what stands on screen afterwards."""
        before = self.observe()
        what = "%s on %s" % (op[0], node.label())
        pressing_save = node.window == "editor" and node.name == "保存" and op[2] == "Press"
        if pressing_save:
            expected = self.expected_save()
        self.do(node, op, True)
        if pressing_save:
            return self.after_save(what, expected)
        if op[2] in ("text", "SetFocus", "ShowMenu") or op[2] == "select" and node.window != "main":
            after = self.observe()  # nothing of these opens or closes a window
        else:
            after = self.settle(least=0.1)
        self.check(what)
        self.allowed(what, node, op, before, after)
        return after

    def allowed(self, what, node, op, before, after):
        shown, popups = after
        if popups and "editor" not in shown:
            raise Fault("%s left a drop-down list open without its editor: %s" % (what, after))
        if after == before:
            return
        window, kind = node.window, op[2]
        if window == "main":
            # "..." opens the file dialog, 再検査 scans (its progress, its
            # message), a row of the save list opens the editor.
            new = set(shown) - set(before[0])
            ok = (node.name in ("ファイルを開く", "再検査") and kind == "Press") or \
                 (node.role == "list" and new <= {"editor"})
            if not ok:
                raise Fault("%s opened what its control does not: %s -> %s" % (what, before, after))
        elif window == "editor":
            if shown != before[0] and not (node.name == "キャンセル" and kind == "Press"):
                raise Fault("%s changed the windows shown: %s -> %s" % (what, before, after))
            if popups > before[1] and kind != "ShowMenu":
                raise Fault("%s opened a drop-down list: %s -> %s" % (what, before, after))
        # A dialog's own buttons close it, and what it stood for goes on.

    # ----- 保存 and what it must write ---------------------------------------

    def editor_node(self, role, name):
        for node in self.walk_editor():
            if node.role == role and node.name == name:
                return node
        raise Fault("no %s %r in the editor" % (role, name))

    def walk_editor(self):
        nodes = []
        for index, (kind, window, _) in enumerate(self.windows()):
            if kind == "editor":
                self.walk_from(window, kind, [index], nodes)
        return nodes

    def expected_save(self):
        """What the open editor's values must make of the card: (allowed
        cards, taken) where taken says whether every value can be taken.
        Two items share a name, so a byte may have two right values."""
        editor = [w for k, w, shown in self.windows() if k == "editor" and shown]
        if not editor:
            raise Fault("保存 pressed with no editor shown")
        caption = editor[0].name
        start = None
        for character, at in SAVE_STARTS.items():
            if caption.startswith(character):
                start = at
        if start is None:
            raise Fault("the editor's caption names no save of the card: %r" % caption)
        fields = {}
        texts, combos, lists = {}, [], {}
        for node in self.walk_editor():
            if node.role == "text" and "EditableText" in node.interfaces:
                texts[node.name] = node.acc.queryText().getText(0, -1)
            elif node.role == "combo box":
                combos.append(node.acc.name or "")
            elif node.rows:
                lists[node.name] = [node.acc.getChildAtIndex(r).name for r in range(node.rows)]
        # The choosers in the window's order: costume, top row, rows 1-10, box.
        if len(combos) != 2 + HELD_ROWS + 1:
            raise Fault("the editor shows %d drop-down lists" % len(combos))
        loaded = self.card_bytes
        taken = True

        def whole(text):
            nonlocal taken
            value = number_of(text)
            if value is None or not 0 <= value <= 255:
                taken = False
                return 0
            return value

        def code(names, name, at):
            codes = codes_named(names, name)
            if not codes:
                raise Fault("the editor shows a name the catalogue lacks: %r" % name)
            return codes

        fields[SAVE_COUNT_AT] = {whole(texts["セーブ回数"])}
        fields[COSTUME_AT] = code(COSTUME_NAMES, combos[0], COSTUME_AT)
        fields[TOP_ITEM_AT] = code(ITEM_NAMES, combos[1], TOP_ITEM_AT)
        fields[TOP_QUANTITY_AT] = {whole(texts["所持アイテム 先頭 個数"])}
        for k in range(HELD_ROWS):
            fields[held_item_at(k)] = code(ITEM_NAMES, combos[2 + k], held_item_at(k))
            fields[held_quantity_at(k)] = {whole(texts["所持アイテム %d 個数" % (k + 1)])}
        rows = lists.get("アイテムボックス 品名一覧", [])
        if len(rows) != BOX_SLOTS:
            raise Fault("the item box lists %d slots" % len(rows))
        for k, row in enumerate(rows):
            item, _, quantity = row.rpartition(" ")
            if item == UNKNOWN_ITEM:
                fields[box_item_at(k)] = {loaded[start + box_item_at(k)]}
            else:
                fields[box_item_at(k)] = code(ITEM_NAMES, item, box_item_at(k))
            value = number_of(quantity)
            if value is None:
                taken = False
                value = 0
            fields[box_quantity_at(k)] = {min(max(value, 0), 255)}
        cards = [bytearray(loaded)]
        for at, values in fields.items():
            grown = []
            for card in cards:
                for value in sorted(values):
                    copy = bytearray(card)
                    copy[start + at] = value
                    grown.append(copy)
            cards = grown
        return [bytes(c) for c in cards], taken

    def after_save(self, what, expected):
        cards, taken = expected
        after = self.settle(least=0.2, most=10.0)
        self.check_stderr()
        self.check_alive()
        now = self.read_card()
        shown = after[0]
        messages = [k for k in shown if k.startswith("dialog:")]
        if not taken:
            if now != self.card_bytes:
                raise Fault("%s with a value that cannot be taken wrote %s" % (what, diff_at(self.card_bytes, now)))
            if not any(INVALID_VALUE in m for m in messages):
                raise Fault("%s with a value that cannot be taken showed %s" % (what, after))
        elif any(FILE_BUSY in m for m in messages):
            if now != self.card_bytes:
                raise Fault("%s refused as busy wrote %s" % (what, diff_at(self.card_bytes, now)))
        else:
            if now not in cards:
                raise Fault("%s wrote other bytes than the editor showed: %s" % (
                    what, diff_at(cards[0], now)))
            if "editor" in shown or messages:
                raise Fault("%s with values that can be taken left %s" % (what, after))
            self.log("  saved: %s" % diff_at(self.card_bytes, now))
            self.card_bytes = now
        return after

    # ----- real input ----------------------------------------------------------

    def key(self, *keys):
        self.step += 1
        self.log("%d: key %s" % (self.step, " ".join(keys)))
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(keys), check=True)

    def focus(self, node):
        if "SetFocus" in node.actions:
            node.acc.queryAction().doAction(node.actions.index("SetFocus"))

    # ----- getting to each state -----------------------------------------------

    def main_node(self, role, name):
        for node in self.walk():
            if node.window == "main" and node.role == role and node.name == name:
                return node
        raise Fault("no %s %r in the main window" % (role, name))

    def back_to_main(self):
        """Closes what stands over the main window: a message by its button,
        the rest by Esc (the editor, a drop-down list, the file dialog, the
        scan's progress)."""
        for _ in range(8):
            shown, popups = self.settle()
            if shown == ("main",) and not popups:
                return
            # An open drop-down list first, by Esc; then a message by its
            # button; the rest by Esc.
            if popups or not self.press_message_button(shown):
                self.key("Escape")
        raise Fault("the main window could not be got back: %s" % (self.observe(),))

    def press_message_button(self, shown):
        for kind, window, visible in self.windows():
            if not visible or not kind.startswith("dialog:"):
                continue
            for node in self.walk():
                if node.window == kind and node.role == "push button" and node.name in ("OK", "中止") \
                        and "Press" in node.actions:
                    self.log("%d: %s: Press (closing it)" % (self.step, node.label()))
                    node.acc.queryAction().doAction(node.actions.index("Press"))
                    self.settle()
                    self.check("closing " + kind)
                    return True
        return False

    def scan(self, path, then=True):
        """Types path into the main window's field and scans it by Enter."""
        field = self.main_node("text", "ファイルのパス")
        field.acc.queryEditableText().setTextContents(path)
        self.focus(field)
        self.key("Return")
        if then:
            return self.settle(least=0.3)

    def open_editor(self, row=0):
        save_list = self.main_node("list", "セーブデータ一覧")
        if save_list.rows < 3:
            self.scan(self.card)
            save_list = self.main_node("list", "セーブデータ一覧")
        self.log("%d: open the save of row %d" % (self.step, row))
        # By keys, as a user does: the list focused, the row made current
        # with the arrow keys, Space.
        self.focus(save_list)
        self.key(*(["Home"] + ["Down"] * row + ["space"]))
        shown, _ = self.settle()
        if "editor" not in shown:
            raise Fault("the save of row %d did not open: %s" % (row, shown))

    def set_text(self, name, text):
        node = self.editor_node("text", name)
        node.acc.queryEditableText().setTextContents(text)

    def press(self, name):
        node = self.editor_node("push button", name)
        return self.live_step(node, ("action Press", lambda: node.acc.queryAction().doAction(
            node.actions.index("Press")), "Press"))

    def choose_by_keys(self, chooser_name_index, downs):
        """Opens a drop-down list of the open editor (ShowMenu) and chooses by
        real keys."""
        combos = [n for n in self.walk_editor() if n.role == "combo box"]
        node = combos[chooser_name_index]
        self.live_step(node, ("action ShowMenu", lambda: node.acc.queryAction().doAction(
            node.actions.index("ShowMenu")), "ShowMenu"))
        shown, popups = self.observe()
        if popups != 1:
            raise Fault("ShowMenu on the open editor's %s showed %d lists" % (node.label(), popups))
        self.key(*(["Down"] * downs + ["Return"]))
        after = self.settle()
        self.check("choosing in " + node.label())
        if after[1]:
            raise Fault("the drop-down list stayed open after Return: %s" % (after,))

    def close_list(self, node):
        """Closes the drop-down list ShowMenu opened, by Esc or by choosing
        the next item with Down and Return."""
        if self.rng.random() < 0.5:
            self.key("Escape")
        else:
            self.key("Down", "Return")
        after = self.settle(least=0.05)
        self.check("closing the list of " + node.label())
        if after[1]:
            raise Fault("the drop-down list of %s stayed open: %s" % (node.label(), after))
        return after

    # ----- the sweep of one state ---------------------------------------------

    def sweep(self, state, keep_going=None, skip=0):
        """Every way in on every object; a step the reachable window carries
        out that leaves the state is followed by getting back to it."""
        start = time.monotonic()
        # A state that passes (a scan, a save) is taken as it stands.
        before = self.settle() if keep_going is None else self.observe()
        reachable = self.reachable_window(before[0])
        nodes = self.walk()
        refused = [n for n in nodes if n.window != reachable]
        live = [n for n in nodes if n.window == reachable]
        # Buttons that close or open a window last, so the rest stand in the
        # state as it was entered.
        live.sort(key=lambda n: n.role == "push button" or n.role == "list" and n.window == "main")
        steps = 0
        for node in refused:
            for op in self.ops_of(node):
                if skip:
                    skip -= 1
                    continue
                if keep_going is not None and not keep_going():
                    print("[ state    ] %-34s %5d steps %6.1f s (it ended)" % (
                        state["name"], steps, time.monotonic() - start))
                    return steps, False
                self.passing = keep_going
                try:
                    self.refused_step(node, op, before)
                except Passed:
                    return steps, False
                finally:
                    self.passing = None
                steps += 1
        done = True
        if state.get("live", True):
            for node in live:
                for op in self.ops_of(node):
                    if keep_going is not None and not keep_going():
                        return steps, False
                    after = self.live_step(node, op)
                    steps += 1
                    if op[2] == "ShowMenu" and after[1] > before[1]:
                        after = self.close_list(node)
                    if after != before:
                        state["back"]()
                        before = self.settle()
                        if self.reachable_window(before[0]) != reachable:
                            raise Fault("%s: the state could not be got back: %s" % (state["name"], before))
        print("[ state    ] %-34s %5d steps %6.1f s" % (state["name"], steps, time.monotonic() - start))
        sys.stdout.flush()
        return steps, done

    # ----- random sequences ------------------------------------------------------

    def random_steps(self, count):
        """Random steps over every object of every window, and real keys."""
        start = time.monotonic()
        keys = ["Escape", "Return", "space", "Tab", "Down", "Up"]
        nodes = self.walk()
        before = self.settle()
        for _ in range(count):
            reachable = self.reachable_window(before[0])
            if self.rng.random() < 0.1:
                nodes = self.walk()
            choice = self.rng.random()
            if before == (("main",), 0) and choice < 0.05:
                before = self.scan(self.rng.choice([self.card, self.card, self.args.blank, ""]))
                self.check("a scan")
                continue
            if choice < 0.25:
                before = self.random_key(self.rng.choice(keys), reachable, before)
                continue
            node = self.rng.choice(nodes)
            try:
                ops = self.ops_of(node)
            except gi.repository.GLib.Error:
                nodes = self.walk()
                continue
            if not ops:
                continue
            op = self.rng.choice(ops)
            # An open drop-down list takes all input until it closes: only a
            # chooser's ShowMenu reaches past it (its own list closes).
            list_open = before[1] > 0
            if node.window == reachable and (not list_open or op[0] == "action ShowMenu"):
                before = self.live_step(node, op)
                if "file dialog" in before[0]:
                    self.key("Escape")  # Qt's own dialog: not walked
                    before = self.settle()
            else:
                self.refused_step(node, op, before)
        self.back_to_main()
        print("[ random   ] seed %d: %d steps %6.1f s" % (self.seed, count, time.monotonic() - start))

    def random_key(self, key, reachable, before):
        """A real key. In the open editor Return and space may press 保存
        (or キャンセル): the card then holds what the editor showed, or is
        as it was."""
        expected = None
        if reachable == "editor" and not before[1] and key in ("Return", "space"):
            expected = self.expected_save()
        self.key(key)
        after = self.settle()
        what = "key %s (%s reachable)" % (key, reachable)
        self.check_stderr()
        self.check_alive()
        now = self.read_card()
        if now != self.card_bytes:
            if expected is None or now not in expected[0] or not expected[1]:
                raise Fault("%s changed the card's bytes at %s" % (what, diff_at(self.card_bytes, now)))
            self.log("  saved: %s" % diff_at(self.card_bytes, now))
            self.card_bytes = now
        if after[1] and "editor" not in after[0]:
            raise Fault("%s left a drop-down list open without its editor: %s" % (what, after))
        if reachable != "editor" and "editor" in after[0] and "editor" not in before[0] \
                and reachable != "main":
            raise Fault("%s opened the editor over %s" % (what, before))
        if "file dialog" in after[0]:
            self.key("Escape")
            after = self.settle()
        return after

    def stop_lockers(self):
        for locker in self.lockers:
            if locker.poll() is None:
                locker.kill()
            locker.wait()
        self.lockers = []

    def hold_lock(self, seconds):
        """Another process holds an exclusive flock on the card for seconds."""
        code = ("import fcntl, sys, time\n"
                "f = open(sys.argv[1], 'rb+')\n"
                "fcntl.flock(f, fcntl.LOCK_EX)\n"
                "print('locked', flush=True)\n"
                "time.sleep(float(sys.argv[2]))\n")
        locker = subprocess.Popen([sys.executable, "-c", code, self.card, str(seconds)],
                                  stdout=subprocess.PIPE, text=True)
        self.lockers.append(locker)
        if locker.stdout.readline().strip() != "locked":
            raise Fault("the lock on the card was not taken")
        return locker, time.monotonic() + seconds


def row_action(node, row):
    cell = node.acc.getChildAtIndex(row)
    if cell is None:
        return
    action = cell.queryAction()
    if action.nActions:
        action.doAction(0)


def short(value):
    text = repr(value)
    return text if len(text) < 60 else text[:40] + "... (%d characters)" % len(text)


def diff_at(old, new):
    if len(old) != len(new):
        return "length %d -> %d" % (len(old), len(new))
    changed = [i for i in range(len(old)) if old[i] != new[i]]
    return ", ".join("%d: %d -> %d" % (i, old[i], new[i]) for i in changed[:12]) + \
        (" ..." if len(changed) > 12 else "") if changed else "no byte"


def run(reach, large):
    r = reach

    def main_back():
        r.back_to_main()

    def editor_back():
        r.back_to_main()
        r.open_editor()

    print("[ seed     ] %d (ATSPI_REACH_SEED=%d repeats it)" % (r.seed, r.seed))
    sys.stdout.flush()
    r.settle(least=1.0)
    total = 0

    # No card yet.
    total += r.sweep({"name": "no card", "back": main_back})[0]
    # A blank path scanned, then the card's saves listed.
    r.back_to_main()
    r.scan(r.card)
    total += r.sweep({"name": "saves listed", "back": main_back})[0]

    # The editor open. Its own buttons last: the state is entered again
    # after each.
    r.back_to_main()
    r.scan(r.card)
    r.open_editor()
    total += r.sweep({"name": "the editor open", "back": editor_back})[0]

    # The editor closed each way, each after an edit.
    for way in ("保存", "キャンセル", "Esc"):
        r.back_to_main()
        r.scan(r.card)
        r.open_editor(row=r.rng.randrange(3))
        r.set_text("セーブ回数", str(r.rng.randrange(256)))
        r.set_text("所持アイテム %d 個数" % r.rng.randrange(1, 11), str(r.rng.randrange(256)))
        r.choose_by_keys(r.rng.randrange(13), r.rng.randrange(1, 4))
        box = r.editor_node("list", "アイテムボックス 個数一覧")
        box.acc.queryTable().addRowSelection(r.rng.randrange(BOX_SLOTS))
        r.set_text("アイテムボックス 選択中の個数", r.rng.choice(["-1", "300", str(r.rng.randrange(256))]))
        if way == "保存":
            r.press("保存")
        elif way == "キャンセル":
            r.press("キャンセル")
        else:
            r.key("Escape")
        shown, _ = r.settle()
        r.check("closing the editor by " + way)
        if shown != ("main",):
            raise Fault("the editor closed by %s left %s" % (way, shown))
        # The main window's own controls had every step in the states
        # above; here the hidden editor's.
        total += r.sweep({"name": "the editor closed by " + way, "back": main_back, "live": False})[0]

    # A message standing: the blank card's not-found message.
    r.back_to_main()
    shown, _ = r.scan(r.args.blank)
    if not any(NOT_FOUND in k for k in shown):
        raise Fault("the blank card's scan showed %s" % (shown,))
    total += r.sweep({"name": "the not-found message", "back": None, "live": False})[0]
    r.back_to_main()

    # 保存's failure message, over the editor.
    r.scan(r.card)
    r.open_editor()
    r.set_text("セーブ回数", "abc")
    shown, _ = r.press("保存")
    total += r.sweep({"name": "the save's failure message", "back": None, "live": False})[0]
    r.back_to_main()

    # A scan running, with its progress dialog: everything but the progress
    # dialog refused. Then the scan stopped from the dialog (its message).
    scanning = lambda: any("ファイルを検査しています" in k for k in r.observe()[0])
    done, rounds, reached = False, 0, 0
    while not done:
        rounds += 1
        if rounds > 8:
            raise Fault("8 scans were not long enough to reach every object during one")
        r.back_to_main()
        # A new file each round: a second scan of the same one reads its
        # zeros from the page cache, too fast to show its progress.
        fresh = "%s.%d" % (large, rounds)
        with open(fresh, "wb") as f:
            f.truncate(os.path.getsize(large))
        r.scan(fresh, then=False)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not scanning():
            time.sleep(0.05)
        if not scanning():
            raise Fault("the large card's scan showed no progress: %s" % (r.observe(),))
        steps, done = r.sweep({"name": "a scan running (round %d)" % rounds, "back": None, "live": False},
                              keep_going=scanning, skip=reached)
        reached += steps
        total += steps
        if done:
            # Stopped from its dialog: the stop's message.
            r.back_to_main()
    r.back_to_main()

    # A save running: another process holds the card's lock while 保存 waits
    # for it. Rounds until every object has been reached during one; a lock
    # held past the save's wait makes the busy message.
    done = False
    rounds = 0
    reached = 0
    while not done:
        rounds += 1
        if rounds > 8:
            raise Fault("8 saves were not long enough to reach every object during one")
        r.back_to_main()
        r.scan(r.card)
        r.open_editor()
        r.set_text("セーブ回数", str((r.card_bytes[8192 + SAVE_COUNT_AT] + 1) % 256))
        expected = r.expected_save()
        # The first round holds the lock past the save's wait (3 s): the
        # busy message, nothing written. The others let the save go on.
        held = 4.0 if rounds == 1 else 2.5
        locker, until = r.hold_lock(held)
        save = r.editor_node("push button", "保存")
        r.focus(save)
        r.key("space")
        time.sleep(0.2)
        if not r.busy():
            raise Fault("保存 with the card locked did not wait")
        steps, done = r.sweep({"name": "a save running (round %d)" % rounds, "back": None, "live": False},
                              keep_going=lambda: time.monotonic() < until - 0.3 and r.busy(),
                              skip=reached)
        reached += steps
        total += steps
        after = r.after_save("保存 with the card locked %.1f s" % held, expected)
        if held > 3 and not any(FILE_BUSY in k for k in after[0]):
            raise Fault("a lock held past the save's wait did not show the busy message: %s" % (after,))
        r.stop_lockers()
    r.back_to_main()

    # Random sequences.
    r.random_steps(r.args.steps)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--stderr", required=True)
    parser.add_argument("--card", required=True)
    parser.add_argument("--blank", required=True)
    parser.add_argument("--large", required=True)
    args = parser.parse_args()
    args.seed = int(os.environ.get("ATSPI_REACH_SEED") or int(time.time() * 1000) % 1000000007)
    args.steps = int(os.environ.get("ATSPI_REACH_STEPS") or 100)
    args.full = os.environ.get("ATSPI_REACH_FULL") == "1"
    args.trace = os.environ.get("ATSPI_REACH_TRACE") or None
    Atspi.set_timeout(5000, 15000)
    started = time.monotonic()
    reach = None
    try:
        reach = Reach(args)
        total = run(reach, args.large)
        reach.check("the run")
        if reach.faults:
            raise Fault("%d steps were carried out where they must not be (listed above)" % len(reach.faults))
    except Fault as fault:
        print("FAIL: %s" % fault, file=sys.stderr)
        if reach is not None:
            print("  seed %d, step %d; the last steps:" % (reach.seed, reach.step), file=sys.stderr)
            for line in reach.recent:
                print("    " + line, file=sys.stderr)
        return 1
    finally:
        if reach is not None:
            reach.stop_lockers()
    print("PASS: %d steps, seed %d, %.1f s; %d row changes in Qt's own lists out of reach" % (
        total + args.steps, args.seed, time.monotonic() - started, reach.put_back))
    return 0


if __name__ == "__main__":
    sys.exit(main())
