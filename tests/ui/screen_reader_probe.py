"""What a Linux screen reader learns about the updater window over AT-SPI.

    screen_reader_probe.py OUTPUT_FILE PROGRAM [ARGS...]

Starts PROGRAM with the toolkit's accessibility bridge switched on, waits for
it to appear on the accessibility bus, and writes one line per presented
element of its window to OUTPUT_FILE:

    ROLE<TAB>NAME<TAB>INTERFACES<TAB>ACTIONS<TAB>VALUE

INTERFACES and ACTIONS are comma-separated; VALUE is "current min max" when
the element has the Value interface, else empty. Run it inside its own
session bus (dbus-run-session), so the accessibility bus is its own too.
Exit status 0 once the file is written, 1 if the program never appeared.
"""

import os
import subprocess
import sys
import time

import pyatspi

TITLE = "Korvanta 6 Firmware Update"
APPEAR_LIMIT_S = 20


def find_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == TITLE:
                return child
    return None


def describe(element):
    interfaces = ",".join(sorted(pyatspi.listInterfaces(element)))
    actions = ""
    value = ""
    if "Action" in interfaces.split(","):
        action = element.queryAction()
        actions = ",".join(action.getName(i) for i in range(action.nActions))
    if "Value" in interfaces.split(","):
        v = element.queryValue()
        value = f"{v.currentValue:g} {v.minimumValue:g} {v.maximumValue:g}"
    name = element.name.replace("\n", "\\n")
    return "\t".join([element.getRoleName(), name, interfaces, actions, value])


def main():
    output, program = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    child = subprocess.Popen(program, env=env)
    try:
        deadline = time.monotonic() + APPEAR_LIMIT_S
        window = find_window()
        while window is None and time.monotonic() < deadline:
            time.sleep(0.2)
            window = find_window()
        if window is None:
            print("the window never appeared on the accessibility bus", file=sys.stderr)
            return 1
        lines = [describe(element) for element in window if element is not None]
        with open(output, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        return 0
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    sys.exit(main())
