#!/usr/bin/python3
"""The desktop program as a user starts it: tarnwick-gui itself (its real
main) on a desktop of its own (Xvfb, a D-Bus session, the accessibility bus),
driven over AT-SPI and the keyboard from the first page to files saved on
disk, on a volume image and on disk images made by mkfs.fat, mtools and
sfdisk, by the file system and by raw recovery (carving). Back, Stop, the
hidden EXIT and the close box are pressed on the real windows.

usage: walk.py BUILD_DIR [SCENARIO...]"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from atspi_session import Desktop  # noqa: E402

# Names a file gets in the images, with the modification time each is given
# (even seconds: FAT keeps two-second steps) and its contents.
FILES = {
    "README.TXT": ("2021-03-04 05:06:08", b"read me first\n"),
    "DOCS/REPORT.TXT": ("2019-11-12 13:14:16", b"quarterly report\n" * 300),
    "DOCS/Long file name.dat": ("2020-01-02 03:04:06", bytes(range(256)) * 40),
    "DOCS/DEEP/NOTE.TXT": ("2018-07-08 09:10:12", b"deep note\n"),
}


def run(argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)


def make_volume(folder, name, fat="16"):
    """A FAT volume image made by mkfs.fat and filled with mtools."""
    image = os.path.join(folder, name)
    kib = 16 * 1024 if fat == "16" else 40 * 1024  # FAT32 needs 65525 clusters
    run(["mkfs.fat", "-C", "-F", fat, "-n", "TARNWICK", image, str(kib)],
        stderr=subprocess.DEVNULL)
    env = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
    source = os.path.join(folder, "source-" + name)
    for path, (stamp, data) in FILES.items():
        full = os.path.join(source, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)
        run(["touch", "-d", stamp + " UTC", full])
    folders = set()
    for path in FILES:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[:depth]) for depth in range(1, len(parts) + 1))
    for folder_name in sorted(folders):
        run(["mmd", "-i", image, "::/" + folder_name], env=env)
    for path in FILES:
        run(["mcopy", "-m", "-i", image, os.path.join(source, path), "::/" + path], env=env)
    return image


def make_disk(folder, volume, kind="c"):
    """A whole-disk image: an MBR written by sfdisk with the volume at 2048."""
    disk = os.path.join(folder, "disk.img")
    size = os.path.getsize(volume)
    with open(disk, "wb") as out:
        out.truncate(2048 * 512 + size + 1024 * 512)
    run(["sfdisk", "--quiet", disk], input=b"label: dos\nstart=2048, size=%d, type=%s\n"
        % (size // 512, kind.encode()))
    run(["dd", "if=" + volume, "of=" + disk, "bs=512", "seek=2048", "conv=notrunc",
         "status=none"])
    return disk


def make_carve_source(folder):
    """Pictures, a document and a text made by ImageMagick and Ghostscript, on
    a FAT16 volume filled by mtools so that the photo lies in two pieces: a
    filler takes the first clusters, a text follows it, the filler is deleted
    and the photo, larger than the hole, fills it and goes on past the text.
    The document is deleted again: only its bytes are left. Returns the
    volume and the originals by name."""
    source = os.path.join(folder, "carve-source")
    os.makedirs(source)

    def made(name, argv):
        path = os.path.join(source, name)
        run([path if arg == "{}" else arg for arg in argv])
        return path
    originals = {
        "PHOTO.JPG": made("PHOTO.JPG", ["convert", "-seed", "7", "-size", "480x360",
                                        "plasma:fractal", "-quality", "92", "{}"]),
        "PICTURE.PNG": made("PICTURE.PNG", ["convert", "-seed", "11", "-size", "160x120",
                                            "plasma:fractal", "{}"]),
        "LETTER.PDF": made("LETTER.PDF", [
            "gs", "-q", "-sDEVICE=pdfwrite", "-o", "{}", "-c",
            "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Carved letter) show "
            "showpage"]),
    }
    hole = os.path.join(source, "HOLE.DAT")
    with open(hole, "wb") as out:
        out.write(bytes(range(256)) * 32)  # four 2 KiB clusters
    text = os.path.join(source, "BETWEEN.TXT")
    with open(text, "w") as out:
        out.writelines("line %d of the text between the pieces\n" % i for i in range(600))

    volume = os.path.join(folder, "carve.img")
    run(["mkfs.fat", "-C", "-F", "16", "-n", "CARVE", volume, str(16 * 1024)],
        stderr=subprocess.DEVNULL)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    for step in (["mcopy", hole], ["mcopy", text], ["mdel", "::HOLE.DAT"],
                 ["mcopy", originals["PHOTO.JPG"]], ["mcopy", originals["PICTURE.PNG"]],
                 ["mcopy", originals["LETTER.PDF"]], ["mdel", "::LETTER.PDF"]):
        run(step[:1] + ["-i", volume] + step[1:] + (["::"] if step[0] == "mcopy" else []),
            env=env)
    return volume, originals


def sector_runs(image, offset, name):
    """The runs of consecutive sectors a file of a FAT volume in `image` (at
    sector `offset`) lies on, as The Sleuth Kit's fls and istat read them."""
    listing = subprocess.run(["fls", "-o", str(offset), image], check=True,
                             capture_output=True, text=True).stdout
    inode = [line.split()[1].rstrip(":") for line in listing.splitlines()
             if line.split("\t")[-1] == name]
    assert len(inode) == 1, listing
    shown = subprocess.run(["istat", "-o", str(offset), image, inode[0]], check=True,
                           capture_output=True, text=True).stdout
    sectors = [int(s) for s in shown.split("Sectors:", 1)[1].split() if s != "0"]
    runs = [[sectors[0], sectors[0]]]
    for sector in sectors[1:]:
        if sector == runs[-1][1] + 1:
            runs[-1][1] = sector
        else:
            runs.append([sector, sector])
    return runs


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_saved(out, under, names):
    """The files below `under` came out whole, with their modification times."""
    problems = []
    for path in names:
        stamp, data = FILES[path]
        saved = os.path.join(out, path[len(under):].lstrip("/") if under else path)
        if not os.path.exists(saved):
            problems.append("missing %s (found %s)" % (saved, sorted(
                os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out)
                for f in fs)))
            continue
        with open(saved, "rb") as f:
            if f.read() != data:
                problems.append("%s differs" % saved)
        wanted = int(time.mktime(time.strptime(stamp, "%Y-%m-%d %H:%M:%S")))
        got = int(os.stat(saved).st_mtime)
        if got != wanted:
            problems.append("%s modified %s, expected %s" % (
                saved, time.strftime("%F %T", time.gmtime(got)), stamp))
    assert not problems, "\n".join(problems)


class Walk:
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.binary = os.path.join(build, "tarnwick-gui")
        self.desktop = None

    def start(self, args, env=None):
        from program import Program
        return Program(self.desktop, self.binary, args, env)

    # ---- scenarios ----

    def folder_tree(self, prog, page):
        for tree in prog.find_all(page, "tree"):
            if prog.find(tree, role="table column header", name="Folders", required=False,
                         shown=False):
                return tree
        raise AssertionError("no folder tree")

    def file_list(self, prog, page):
        for tree in prog.find_all(page, "tree"):
            if prog.find(tree, role="table column header", name="File(s) List", required=False,
                         shown=False):
                return tree
        raise AssertionError("no file list")

    def find_tree(self, prog, page):
        """The raw recovery page's tree of finds (not the file list beside it)."""
        for tree in prog.find_all(page, "tree"):
            if not prog.find(tree, role="table column header", name="File(s) List",
                             required=False, shown=False):
                return tree
        raise AssertionError("no tree of finds")

    def row_of(self, prog, view, text):
        for row, cells in enumerate(prog.rows(view)):
            if cells[0].strip() == text:
                return row
        raise AssertionError("no row %r in %s" % (text, prog.rows(view)))

    def selected_rows(self, prog, view):
        table = view.queryTable()
        rows = prog.rows(view)
        return [rows[r][0] for r in range(table.nRows) if table.isRowSelected(r)]

    def choose_folder(self, prog, folder):
        """The folder chooser the page opens: type the folder, press Choose."""
        from program import wait_for
        box = wait_for("the folder chooser", lambda: [
            w for w in prog.windows() if w.name == "Please choose a folder."])[0]
        prog.set_text(prog.find(box, role="text", name="Directory:"), folder)
        prog.press_button(box, "Choose")
        wait_for("the chooser to close",
                 lambda: not [w for w in prog.windows() if w.name == "Please choose a folder."])

    def scan_to_results(self, prog):
        """From the recovery mode page, Standard, to the scan page's results."""
        page = prog.page("Select Recovery Mode:")
        standard = prog.find(page, name="Standard")
        assert prog.checked(standard), "Standard is not the chosen mode"
        prog.press_button(page, "Next")
        page = prog.page("Volume Data:")
        shown = prog.answer("OK")
        assert "Scanning processing done.Select save button to save the data." in shown, shown
        return page

    def save_folder(self, prog, page, name, out):
        tree = self.folder_tree(prog, page)
        prog.select_row(tree, self.row_of(prog, tree, name))
        prog.press_button(page, "Save")
        self.choose_folder(prog, out)
        question = prog.answer("Yes")
        assert any("number of files found inside this folder" in t for t in question), question
        prog.answer("OK", "work done")

    def scenario_volume(self):
        """A volume image: select, Next, volume information, Back and Next
        again, Standard, the result tree read and moved by keys, Save."""
        volume = make_volume(self.work, "volume.img")
        prog = self.start(["--images-only", "--volume", volume])
        try:
            first = prog.page("Currently system contains:")
            tree = prog.find(first, role="tree")
            assert prog.rows(tree) == [["VOLUMES:"], [volume], ["PHYSICAL DRIVES:"]], \
                prog.rows(tree)
            prog.press_button(first, "Next")
            assert "Please select a volume or a drive.." in prog.answer("OK")
            prog.select_row(tree, 1)
            prog.press_button(first, "Next")
            info = prog.page("Volume Information:")
            texts = prog.texts(info)
            assert "FAT" in texts and "16  MB" in texts, texts
            prog.press_button(info, "Back")
            first = prog.page("Currently system contains:")
            prog.press_button(first, "Next")
            info = prog.page("Volume Information:")
            prog.press_button(info, "Next")
            page = self.scan_to_results(prog)

            folders = self.folder_tree(prog, page)
            names = [cells[0].strip() for cells in prog.rows(folders)]
            assert names == ["ROOT", "DOCS", "README.TXT"], names
            # The keyboard moves the selection; the file list follows it.
            # A click on the first item's text gives the tree the keyboard.
            prog.click(prog.cell(folders, 0), dx=40)
            prog.key("End")
            from program import wait_for
            wait_for("End to select the last item",
                     lambda: self.selected_rows(prog, folders) == ["README.TXT"])
            prog.key("Home")
            wait_for("Home to select ROOT", lambda: self.selected_rows(prog, folders) == ["ROOT"])
            prog.key("Down")
            wait_for("Down to select DOCS",
                     lambda: [s.strip() for s in self.selected_rows(prog, folders)] == ["DOCS"])
            files = self.file_list(prog, page)
            wait_for("the files of DOCS in the list", lambda: sorted(
                r[0] for r in prog.rows(files)) == ["Long file name.dat", "REPORT.TXT"])
            listed = {r[0]: r for r in prog.rows(files)}
            assert listed["REPORT.TXT"][3].startswith("11/12/2019"), listed
            # Ticks by keyboard (Space on the selected item), read back over the
            # bus; an assistive tool's toggle on an item selects it.
            docs = prog.cell(folders, self.row_of(prog, folders, "DOCS"))
            readme = prog.cell(folders, self.row_of(prog, folders, "README.TXT"))
            root = prog.cell(folders, 0)
            prog.key("space")
            wait_for("Space to tick DOCS", lambda: prog.checked(docs))
            assert not prog.checked(root), "ROOT ticked with README.TXT not ticked"
            prog.toggle(readme)
            wait_for("the toggle to select README.TXT",
                     lambda: self.selected_rows(prog, folders) == ["README.TXT"])
            prog.key("space")
            wait_for("Space to tick README.TXT", lambda: prog.checked(readme))
            wait_for("ROOT ticked with all below it", lambda: prog.checked(root))
            prog.key("space")
            wait_for("README.TXT cleared", lambda: not prog.checked(readme))
            wait_for("ROOT no longer ticked", lambda: not prog.checked(root))

            out = os.path.join(self.work, "saved-volume")
            os.mkdir(out)
            self.save_folder(prog, page, "DOCS", out)
            check_saved(out, "DOCS",
                        ["DOCS/REPORT.TXT", "DOCS/Long file name.dat", "DOCS/DEEP/NOTE.TXT"])

            # The hidden "EXIT" of the scan page ends the program.
            prog.press(prog.find(page, role="push button", name="EXIT", shown=False))
            assert prog.wait_exit() == 0
        finally:
            prog.kill()

    def volume_list(self, prog, disk, rows):
        """From the first page, the disk and Standard Scan to the table walk's
        volume list, which must hold `rows`; its first volume selected."""
        first = prog.page("Currently system contains:")
        tree = prog.find(first, role="tree")
        prog.select_row(tree, self.row_of(prog, tree, disk))
        prog.press_button(first, "Next")
        modes = prog.page("Choose any one of the mode and Click Next....")
        assert prog.checked(prog.find(modes, name="Standard Scan"))
        assert disk in prog.texts(modes)
        prog.press_button(modes, "Next")
        volumes = prog.page("Select volume and click next button...")
        table = prog.find(volumes, role="table")
        assert prog.rows(table) == rows, prog.rows(table)
        prog.select_row(table, 0)
        return volumes

    def scenario_disk(self):
        """A disk image with an MBR: the scan mode page, the table walk's
        volume list, Back from the scan page, Save; the close box (No, then
        Yes) ends the program."""
        volume = make_volume(self.work, "part.img", fat="32")
        disk = make_disk(self.work, volume)
        prog = self.start(["--images-only", "--disk", disk])
        try:
            volumes = self.volume_list(prog, disk, [["0", "FAT32", "40   MB", "2048"]])
            prog.press_button(volumes, "Next")
            page = self.scan_to_results(prog)
            # Back from the results shows the recovery mode page as it was.
            prog.press_button(page, "Back")
            page = self.scan_to_results(prog)

            out = os.path.join(self.work, "saved-disk")
            os.mkdir(out)
            self.save_folder(prog, page, "DOCS", out)
            check_saved(out, "DOCS",
                        ["DOCS/REPORT.TXT", "DOCS/Long file name.dat", "DOCS/DEEP/NOTE.TXT"])

            prog.close_box()
            prog.answer("No", "Do you want to Close Application ?")
            assert prog.proc.poll() is None, "No ended the program"
            prog.page("Volume Data:")
            prog.close_box()
            prog.answer("Yes", "Do you want to Close Application ?")
            assert prog.wait_exit() == 0
        finally:
            prog.kill()

    def scenario_carve(self):
        """Raw recovery of a disk's volume: the volume list's custom settings
        treat it as RAW, Parse carves it with the default signatures, the tree
        root is ticked and Save writes the finds, each picture and the
        document byte for byte, the photo put together from its two pieces."""
        volume, originals = make_carve_source(self.work)
        disk = make_disk(self.work, volume, kind="6")
        runs = sector_runs(disk, 2048, "PHOTO.JPG")
        assert len(runs) == 2, "the photo is not in two pieces: %s" % runs
        from program import wait_for
        prog = self.start(["--images-only", "--disk", disk])
        try:
            volumes = self.volume_list(prog, disk, [["0", "FAT16", "16   MB", "2048"]])
            custom = prog.find(volumes, role="check box",
                               name="Custom Settings For Selected Volume ")
            wait_for("the custom settings box enabled", lambda: prog.enabled(custom))
            prog.press(custom)
            wait_for("the custom settings ticked", lambda: prog.checked(custom))
            treat = prog.find(volumes, role="combo box")
            wait_for("the file system choice enabled", lambda: prog.enabled(treat))
            # RAW is the last entry: a click opens the list (which the bus
            # does not show), End goes to its last entry and Return takes it.
            prog.click(treat)
            prog.key("End")
            prog.key("Return")
            wait_for("RAW chosen", lambda: treat.name == "RAW")
            prog.press_button(volumes, "Next")

            raw = prog.page("Load Default Items")
            assert prog.checked(prog.find(raw, name="Load Default Items"))
            prog.press_button(raw, "Parse")
            prog.answer("OK", "Scanning processing done.Select save button to save the data..",
                        timeout=60)
            prog.page("Processing done")
            found = self.find_tree(prog, raw)
            rows = [cells[0].strip() for cells in prog.rows(found)]
            # One find in each of the three categories, none elsewhere.
            counted = [r for r in rows if r.rsplit(" (", 1)[-1].rstrip(")").isdigit()]
            assert sorted(counted) == ["Documents (PDF) (1)", "Images (JPEG) (1)",
                                       "Images (PNG) (1)"], rows
            prog.press_button(raw, "Save")
            prog.answer("OK", "Please Select item from tree to save")
            # The root ticked by keyboard ticks every find below it. A click
            # on its text gives the tree the keyboard.
            root = prog.cell(found, 0)
            prog.click(root, dx=40)
            wait_for("the click to select the root",
                     lambda: [r.strip() for r in self.selected_rows(prog, found)] == rows[:1])
            prog.key("space")
            wait_for("Space to tick the root", lambda: prog.checked(root))

            out = os.path.join(self.work, "saved-carve")
            os.mkdir(out)
            prog.press_button(raw, "Save")
            self.choose_folder(prog, out)
            shown = prog.answer("OK", timeout=60)
            saved = [os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs]
            assert "%d file(s) saved to %s." % (len(saved), out) in shown, (shown, saved)
            by_content = {sha(path): os.path.relpath(path, out) for path in saved}
            missing = [name for name, path in originals.items() if sha(path) not in by_content]
            assert not missing, "not saved whole: %s (saved %s)" % (
                missing, sorted(by_content.values()))
            # Each is named by where it starts in the volume, and its kind.
            with open(volume, "rb") as f:
                image = f.read()
            for name, path in originals.items():
                with open(path, "rb") as f:
                    start = image.find(f.read(512))
                wanted = "%d.%s" % (start, name.split(".")[1].lower())
                assert os.path.basename(by_content[sha(path)]) == wanted, (
                    name, by_content[sha(path)], wanted)

            prog.close_box()
            prog.answer("Yes", "Do you want to Close Application ?")
            assert prog.wait_exit() == 0
        finally:
            prog.kill()

    def choose_file(self, prog, path):
        """The file chooser a button opens: type the file's path, press Open."""
        from program import wait_for

        def chooser():
            return [w for w in prog.windows() if prog.find(
                w, role="text", name="File name:", required=False)]
        box = wait_for("the file chooser", chooser)[0]
        prog.set_text(prog.find(box, role="text", name="File name:"), path)
        prog.press_button(box, "Open")
        wait_for("the chooser to close", lambda: not chooser())

    def scenario_badmap(self):
        """A GNU ddrescue mapfile chosen for an image on the first page: what
        it marks as not rescued is read as unreadable, the save says which
        file did not come out whole, and every other file is whole."""
        volume = make_volume(self.work, "mapped.img")
        with open(volume, "rb") as f:
            image = f.read()
        report = image.find(FILES["DOCS/REPORT.TXT"][1][:64])
        assert report > 0 and report % 512 == 0, report
        bad = report + 1024  # the file's third sector
        mapfile = os.path.join(self.work, "rescue.map")
        with open(mapfile, "w") as out:
            out.write("# Mapfile. Created by GNU ddrescue\n0x00000000     +\n"
                      "0x00000000  0x%08X  +\n0x%08X  0x00000200  -\n0x%08X  0x%08X  +\n"
                      % (bad, bad, bad + 512, len(image) - bad - 512))
        prog = self.start(["--images-only", "--volume", volume])
        try:
            first = prog.page("Currently system contains:")
            tree = prog.find(first, role="tree")
            prog.select_row(tree, self.row_of(prog, tree, volume))
            prog.press_button(first, "Bad-sector map\u2026")
            self.choose_file(prog, mapfile)
            assert prog.no_alert(), "the mapfile was refused"
            prog.press_button(first, "Next")
            info = prog.page("Volume Information:")
            prog.press_button(info, "Next")
            page = self.scan_to_results(prog)

            out = os.path.join(self.work, "saved-mapped")
            os.mkdir(out)
            self.save_folder(prog, page, "DOCS", out)
            shown = prog.answer("OK")
            assert any(t.startswith("Not every file came out whole.") and "/REPORT.TXT" in t
                       for t in shown), shown
            assert not any("NOTE.TXT" in t or "Long file name" in t for t in shown), shown
            check_saved(out, "DOCS", ["DOCS/Long file name.dat", "DOCS/DEEP/NOTE.TXT"])
            # Only the marked sector is lost, in place.
            data = FILES["DOCS/REPORT.TXT"][1]
            lost = bad - report
            wanted = data[:lost] + bytes(512) + data[lost + 512:]
            with open(os.path.join(out, "REPORT.TXT"), "rb") as f:
                assert f.read() == wanted, "REPORT.TXT is not the file with one sector zeroed"

            prog.press(prog.find(page, role="push button", name="EXIT", shown=False))
            assert prog.wait_exit() == 0
        finally:
            prog.kill()

    def scenario_stop(self):
        """A signature scan of a large sparse disk stopped with Stop; the
        first page's hidden EXIT ends the program."""
        disk = os.path.join(self.work, "large.img")
        with open(disk, "wb") as out:
            out.truncate(1 << 40)
        prog = self.start(["--images-only", "--disk", disk])
        try:
            first = prog.page("Currently system contains:")
            tree = prog.find(first, role="tree")
            prog.select_row(tree, self.row_of(prog, tree, disk))
            prog.press_button(first, "Next")
            modes = prog.page("Choose any one of the mode and Click Next....")
            prog.press(prog.find(modes, name="Advance Scan"))
            from program import wait_for
            wait_for("Advance Scan chosen",
                     lambda: prog.checked(prog.find(modes, name="Advance Scan")))
            prog.press_button(modes, "Next")
            volumes = prog.page("VOLUME_SIZE")
            stop = prog.find(volumes, role="push button", name="Stop")
            back = prog.find(volumes, role="push button", name="Back")
            assert not prog.enabled(back), "Back is enabled during the scan"
            prog.press(stop)
            assert "populated partitions...." in prog.answer("OK")
            prog.page("Select volume and click next button...")
            prog.press_button(volumes, "Back")
            modes = prog.page("Choose any one of the mode and Click Next....")
            prog.press_button(modes, "Back")
            first = prog.page("Currently system contains:")
            prog.press(prog.find(first, role="push button", name="EXIT", shown=False))
            assert prog.wait_exit() == 0
        finally:
            prog.kill()

    def scenario_about(self):
        """The About box closes with its close box; the program's close box
        on the first page ends it."""
        prog = self.start(["--images-only"])
        try:
            first = prog.page("Currently system contains:")
            # The Help menu by keyboard: its button, then the About item.
            prog.click(prog.find(first, role="push button", name="Help"))
            from program import wait_for

            def about_box():
                # Popup menus are not listed on the bus: the About item is
                # typed (its mnemonic) until its box shows.
                boxes = [w for w in prog.windows() if prog.find(
                    w, role="push button", name="support@velmora.example", required=False)]
                if not boxes:
                    prog.key("a")
                return boxes
            about = wait_for("the About box", about_box, timeout=15)[0]
            prog.close_box()
            wait_for("the About box to close", lambda: not prog._still_shown(about))
            assert prog.proc.poll() is None
            prog.close_box()
            prog.answer("Yes", "Do you want to Close Application ?")
            assert prog.wait_exit() == 0
        finally:
            prog.kill()


SCENARIOS = ["volume", "disk", "carve", "badmap", "stop", "about"]


def main(argv):
    os.environ["TZ"] = "UTC"
    time.tzset()
    build = os.path.abspath(argv[1])
    chosen = argv[2:] or SCENARIOS
    failed = []
    work = tempfile.mkdtemp(prefix="tarnwick-walk-")
    desktop = Desktop()
    try:
        walker = Walk(build, work)
        walker.desktop = desktop
        for name in chosen:
            started = time.monotonic()
            try:
                getattr(walker, "scenario_" + name)()
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except Exception:
                failed.append(name)
                print("FAIL %s" % name, flush=True)
                traceback.print_exc()
                log = os.path.join(desktop.home, "program.log")
                if os.path.exists(log):
                    print(open(log).read()[-3000:])
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(chosen) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
