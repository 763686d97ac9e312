#!/usr/bin/python3
"""Pictures of the real tarnwick-gui for reviewers: the program itself, as
a user starts it, on a disk image made by mkfs.fat, mtools and sfdisk, at
two window sizes and at a device-pixel ratio of 2 (QT_SCALE_FACTOR=2).

usage: screenshots.py BUILD_DIR   (writes BUILD_DIR/screenshots-real/*.png)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from atspi_session import Desktop  # noqa: E402
import walk  # noqa: E402

# name, window size in device-independent pixels, scale factor
SETUPS = [("770x488", (770, 488), "1"), ("1200x800", (1200, 800), "1"),
          ("770x488-dpr2", (770, 488), "2")]


def shoot(prog, out, name):
    from program import wait_for
    time.sleep(0.4)  # let the last repaint land
    ids = prog.visible_windows()
    wait_for("a window", lambda: ids)
    subprocess.run(["import", "-window", str(ids[-1]), os.path.join(out, name + ".png")],
                   env=prog.desktop.env, check=True)


def resize(prog, size, scale):
    for window_id in prog.visible_windows():
        subprocess.run(["xdotool", "windowsize", "--sync", str(window_id),
                        str(size[0] * int(scale)), str(size[1] * int(scale))],
                       env=prog.desktop.env, check=False)


def main(argv):
    os.environ["TZ"] = "UTC"
    time.tzset()
    build = os.path.abspath(argv[1])
    out = os.path.join(build, "screenshots-real")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tarnwick-shots-")
    desktop = Desktop(width=2600, height=1800)
    try:
        volume = walk.make_volume(work, "part.img", fat="32")
        disk = walk.make_disk(work, volume)
        w = walk.Walk(build, work)
        w.desktop = desktop
        for label, size, scale in SETUPS:
            prog = w.start(["--images-only", "--disk", disk, "--volume", volume],
                           env={"QT_SCALE_FACTOR": scale})
            try:
                first = prog.page("Currently system contains:")
                resize(prog, size, scale)
                tree = prog.find(first, role="tree")
                prog.select_row(tree, w.row_of(prog, tree, disk))
                shoot(prog, out, label + "-1-drive-selection")
                prog.press_button(first, "Next")
                modes = prog.page("Choose any one of the mode and Click Next....")
                shoot(prog, out, label + "-2-scan-mode")
                prog.press_button(modes, "Next")
                volumes = prog.page("Select volume and click next button...")
                table = prog.find(volumes, role="table")
                prog.select_row(table, 0)
                shoot(prog, out, label + "-3-volume-list")
                prog.press_button(volumes, "Next")
                prog.page("Select Recovery Mode:")
                shoot(prog, out, label + "-4-recovery-mode")
                page = w.scan_to_results(prog)
                folders = w.folder_tree(prog, page)
                prog.select_row(folders, w.row_of(prog, folders, "DOCS"))
                shoot(prog, out, label + "-5-results")
                prog.press(prog.find(page, role="push button", name="EXIT", shown=False))
                prog.wait_exit()
            finally:
                prog.kill()
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    for name in sorted(os.listdir(out)):
        print(os.path.join(out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
