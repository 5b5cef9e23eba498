"""The main window as a screen reader sees it, through AT-SPI: every
control that takes the focus or shows a result has a name, Send and Cancel
are pressed through their actions, and the response is read back.

Runs inside a D-Bus session of its own on a display of its own
(accessible-tree.sh sets both up). Usage: accessible_tree.py DEMO PORT"""

import os
import subprocess
import sys
import time

import pyatspi

DEMO, PORT = sys.argv[1], sys.argv[2]

# Every control a screen reader must be able to name, by role, with the
# name it must have.
EXPECTED = [
    ("text", "Request"),
    ("text", "Response"),
    ("label", "LRC sent"),
    ("label", "Start byte"),
    ("push button", "Send"),
    ("push button", "Cancel"),
    ("combo box", "Port"),
    ("push button", "Requests"),
    ("push button", "Repeat"),
    ("push button", "Log"),
    ("label", "Reading of the response"),
    ("label", "Port state"),
]


def fail(message):
    print(f"accessible tree: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, timeout=20.0, on_fail=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    if on_fail:
        on_fail()
    fail(f"{what} not within {timeout:.0f} s")


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def labels(node):
    """Its name, and the names of what labels it (a combo box is named by
    its label, its own name being the text in it)."""
    names = [node.name]
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def find(root, role, name):
    """The control of that role and name; of two, the one that has a
    description (the LRC display rather than the heading over it)."""
    found = [node for node, _ in walk(root) if node.getRoleName() == role and name in labels(node)]
    described = [node for node in found if node.description]
    return (described or found or [None])[0]


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{node.name}: no Press action among {names}")
    action.doAction(names.index("Press"))


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def window_of(app, title):
    for node in app:
        if node is not None and node.name.strip() == title.strip():
            return node
    return None


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORM", None)
    demo = subprocess.Popen([DEMO, "--port", PORT], env=env, stderr=subprocess.DEVNULL)
    try:
        # A sanitizer build on a machine busy with other tests takes its time
        # to start; the bound only matters when the window never comes.
        app = wait_for("the program on the accessibility bus", lambda: application("Q7265 Demo"), timeout=60.0)
        window = wait_for("the main window", lambda: window_of(app, "  Q7265 Utility"))
        send = wait_for("Send", lambda: find(window, "push button", "Send"))

        # The tree, as a screen reader lists it.
        for node, depth in walk(window):
            if node.name or node.getRoleName() not in ("filler", "panel", "scroll pane", "viewport"):
                print(f"{'  ' * depth}{node.getRoleName()}: {node.name!r} {node.description!r}")

        missing = [f"{role} {name!r}" for role, name in EXPECTED if find(window, role, name) is None]
        if missing:
            fail("not found by name: " + ", ".join(missing))
        # No control that takes the focus goes without a name.
        for node, _ in walk(window):
            if node.getState().contains(pyatspi.STATE_FOCUSABLE) and not node.name \
                    and node.getRoleName() not in ("scroll bar", "filler", "panel", "scroll pane", "viewport"):
                fail(f"a focusable {node.getRoleName()} without a name")

        # A window to a screen reader, and the frame around the exchange
        # controls a panel inside it: a second frame would be taken for an
        # inactive window, and the focus inside it not spoken.
        if window.getRoleName() != "frame":
            fail(f"the main window is a {window.getRoleName()}, not a frame")
        frames = [node for node, _ in walk(window) if node.getRoleName() == "frame" and node != window]
        if frames:
            fail(f"frames inside the window: {[node.name for node in frames]}")
        # The port box by its own name, not its text; the start byte says
        # what it is; the LRC heading and the LRC sent are told apart.
        if not any(node.getRoleName() == "combo box" and node.name == "Port" for node, _ in walk(window)):
            fail("no combo box whose own name is Port")
        start_byte = find(window, "label", "Start byte")
        if not start_byte.description.startswith("01"):
            fail(f"the start byte says {start_byte.description!r}")
        named_lrc = [node for node, _ in walk(window) if node.name == "LRC"]
        if len(named_lrc) != 1:
            fail(f"{len(named_lrc)} objects named LRC")

        cancel = find(window, "push button", "Cancel")
        response = find(window, "text", "Response")
        if enabled(cancel):
            fail("Cancel is enabled with no exchange waiting")

        # The reader never answers: Send starts a wait that only Cancel ends.
        press(send)
        wait_for("Cancel enabled while the exchange waits", lambda: enabled(cancel))
        if enabled(send):
            fail("Send is enabled while the exchange waits")
        press(cancel)
        wait_for("the response to say the wait was cancelled", lambda: text_of(response) == "Cancelled")
        wait_for("Send enabled again", lambda: enabled(send))
        # What the labels show reaches the screen reader too.
        lrc = find(window, "label", "LRC sent")
        if lrc.description != "4BB4":
            fail(f"the LRC display says {lrc.description!r} to a screen reader, not 4BB4")
        reading = find(window, "label", "Reading of the response")
        # The reader may still answer: the line is cleared of that first.
        if not reading.description.startswith("clearing the line: "):
            fail(f"the reading of the response says {reading.description!r}")
        # And the outcome is announced, the focus left where it is.
        wait_for("the outcome announced", lambda: any(
            node.getRoleName() == "notification" and node.name.startswith("Cancelled.")
            and node.getState().contains(pyatspi.STATE_SHOWING) for node, _ in walk(window)))
        # The windows of their own, opened through their buttons' actions.
        for button, title, controls in [
            ("Log", "Q7265 Session Log", [("text", "Session log"), ("push button", "Copy"), ("push button", "Save…")]),
            ("Requests", "Q7265 Requests", [("list", "Recent requests"), ("list", "Saved requests"),
                                            ("text", "Name"), ("text", "Saved request"), ("text", "Note"),
                                            ("text", "Expected reply"), ("push button", "New"),
                                            ("push button", "Apply"), ("push button", "Revert"),
                                            ("push button", "Send")]),
            ("Repeat", "Q7265 Repeat", [("spin button", "Repeat count"), ("spin button", "Interval"),
                                        ("check box", "Stop on the first failure"), ("push button", "Start"),
                                        ("push button", "Stop"), ("label", "Exchanges done"), ("label", "Outcomes"),
                                        ("label", "Exchange times"), ("chart", "Exchange time chart")]),
        ]:
            press(find(window, "push button", button))
            other = wait_for(f"the {title} window", lambda: window_of(app, title),
                             on_fail=lambda: print("windows:", [w.name for w in app if w is not None]))
            missing = [f"{role} {name!r}" for role, name in controls if find(other, role, name) is None]
            if missing:
                for node, depth in walk(other):
                    print(f"{'  ' * depth}{node.getRoleName()}: {node.name!r} {node.description!r}")
                fail(f"{title}: not found by name: " + ", ".join(missing))
        print("accessible tree: every control named; Send and Cancel pressed through their actions")
    finally:
        demo.terminate()
        demo.wait()


main()
