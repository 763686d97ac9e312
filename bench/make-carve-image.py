#!/usr/bin/env python3
"""Builds the carving benchmark image: real files of the shipped families
(ImageMagick, ghostscript, zip, Python's wave and sqlite3) laid at sector
starts between random filler, in groups of back-to-back files. Writes the
image and a manifest (offset, size, sha256 of every file).

usage: make-carve-image.py FOLDER SIZE_MIB
"""
import hashlib, json, os, random, sqlite3, struct, subprocess, sys, wave

folder, size_mib = sys.argv[1], int(sys.argv[2])
files_dir = os.path.join(folder, "files")
os.makedirs(files_dir, exist_ok=True)
rng = random.Random(2026)


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def path(name):
    return os.path.join(files_dir, name)


def with_exif_thumbnail(photo, thumb, out):
    data, small = open(photo, "rb").read(), open(thumb, "rb").read()
    app1 = b"Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0" + small
    seg = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
    open(out, "wb").write(data[:2] + seg + data[2:])


def pdf_with_update(src, out):
    data = open(src, "rb").read()
    xref = len(data) + 1
    data += (b"\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n%d\n%%%%EOF\n"
             % xref)
    open(out, "wb").write(data)


def make_files():
    made = []
    run("convert", "-size", "96x64", "gradient:red-blue", path("thumb.jpg"))
    for i in range(40):
        w, h = rng.choice([(640, 480), (1024, 768), (1600, 1200), (2400, 1600)])
        kind = "plasma:fractal" if i % 2 else "xc:"
        extra = [] if i % 2 else ["+noise", "Random"]
        base = path(f"photo{i}.base.jpg")
        run("convert", "-size", f"{w}x{h}", "-seed", str(i), kind, *extra, "-quality", "92", base)
        name = path(f"photo{i}.jpg")
        if i % 3 == 0:
            with_exif_thumbnail(base, path("thumb.jpg"), name)
        else:
            os.replace(base, name)
        made.append(("jpg", name))
    for i in range(20):
        w, h = rng.choice([(320, 240), (800, 600), (1200, 900)])
        name = path(f"image{i}.png")
        run("convert", "-size", f"{w}x{h}", "-seed", str(100 + i), "plasma:fractal", name)
        made.append(("png", name))
    for i in range(15):
        name = path(f"anim{i}.gif")
        run("convert", "-size", "200x150", "-seed", str(200 + i), "-delay", "10", "plasma:fractal",
            "plasma:fractal", "gradient:blue-yellow", name)
        made.append(("gif", name))
    for i in range(10):
        w, h = rng.choice([(101, 77), (640, 480), (1024, 768)])
        name = path(f"picture{i}.bmp")
        run("convert", "-size", f"{w}x{h}", "-seed", str(300 + i), "plasma:fractal", "BMP3:" + name)
        made.append(("bmp", name))
    for i in range(15):
        src = path(f"doc{i}.base.pdf")
        pages = " ".join(f"/Helvetica findfont 18 scalefont setfont 72 700 moveto (page {p} of {i}) show showpage"
                         for p in range(1 + i % 4))
        run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", f"-sOutputFile={src}", "-c", pages)
        name = path(f"doc{i}.pdf")
        if i % 2:
            pdf_with_update(src, name)
        else:
            os.replace(src, name)
        made.append(("pdf", name))
    for i in range(15):
        name = path(f"archive{i}.zip")
        blob = path(f"blob{i}.bin")
        open(blob, "wb").write(os.urandom(rng.randint(1000, 3_000_000)))
        text = path(f"numbers{i}.txt")
        open(text, "w").write("\n".join(str(n) for n in range(rng.randint(10, 200000))))
        run("zip", "-q", "-j", name, blob, text)
        if i % 2 == 0:
            subprocess.run(["zip", "-q", "-z", name], input=b"comment %d\n" % i, check=True)
        os.remove(blob), os.remove(text)
        made.append(("zip", name))
    for i in range(10):
        name = path(f"sound{i}.wav")
        w = wave.open(name, "wb")
        w.setnchannels(2), w.setsampwidth(2), w.setframerate(44100)
        w.writeframes(os.urandom(4 * rng.randint(1000, 400000)))
        w.close()
        made.append(("wav", name))
    for i in range(10):
        name = path(f"data{i}.db")
        if os.path.exists(name):
            os.remove(name)
        c = sqlite3.connect(name)
        c.execute("create table t(x)")
        c.executemany("insert into t values(?)", [(str(n) * 30,) for n in range(rng.randint(100, 60000))])
        c.commit(), c.close()
        made.append(("db", name))
    for f in os.listdir(files_dir):
        if ".base." in f:
            os.remove(path(f))
    open(path(".done"), "w").close()


    return made


if os.path.exists(path(".done")):
    # The files are made once; the layout is rebuilt from them.
    made = [(n.rsplit(".", 1)[1], path(n)) for n in os.listdir(files_dir)
            if not n.startswith(".") and n != "thumb.jpg"]
else:
    made = make_files()
made.sort(key=lambda m: m[1])
rng = random.Random(7)
rng.shuffle(made)
image = os.path.join(folder, "carve.img")
size = size_mib * 1048576
with open(image, "wb") as out:
    remaining = size
    while remaining:
        n = min(remaining, 64 << 20)
        out.write(os.urandom(n))
        remaining -= n
manifest = []
groups = []
while made:
    k = rng.randint(1, 4)
    groups.append(made[:k])
    made = made[k:]
spacing = size // (len(groups) + 1)
with open(image, "r+b") as out:
    for g, group in enumerate(groups):
        offset = (spacing * (g + 1)) // 512 * 512
        for family, name in group:
            data = open(name, "rb").read()
            out.seek(offset)
            out.write(data)
            manifest.append({"family": family, "file": os.path.basename(name), "offset": offset,
                             "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
            # Back to back: the next file starts at the next sector start,
            # after at most three random sectors.
            offset = (offset + len(data) + 511) // 512 * 512 + 512 * rng.randint(0, 3)
json.dump(manifest, open(os.path.join(folder, "manifest.json"), "w"), indent=1)
print(f"{len(manifest)} files in {len(groups)} groups")
