#!/usr/bin/env python3
"""Counts how many placed files a carver's output holds byte-identical
(exact), how many only with the right beginning (truncated or padded), and
how many are missing. usage: carve-recall.py MANIFEST OUTPUT_FOLDER LABEL"""
import collections, hashlib, json, os, sys

manifest = json.load(open(sys.argv[1]))
exact_hashes, prefixes = set(), set()
count = 0
for root, _, names in os.walk(sys.argv[2]):
    for n in names:
        p = os.path.join(root, n)
        with open(p, "rb") as f:
            head = f.read(4096)
            h = hashlib.sha256(head)
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
        exact_hashes.add(h.hexdigest())
        prefixes.add(hashlib.sha256(head[:512]).hexdigest())
        count += 1
per = collections.defaultdict(lambda: [0, 0, 0, 0])
for m in manifest:
    row = per[m["family"]]
    row[3] += 1
    if m["sha256"] in exact_hashes:
        row[0] += 1
        continue
    path = None
    # Beginning of the original file, from its folder next to the manifest.
    src = os.path.join(os.path.dirname(sys.argv[1]), "files", m["file"])
    with open(src, "rb") as f:
        head = f.read(512)
    if hashlib.sha256(head).hexdigest() in prefixes:
        row[1] += 1
    else:
        row[2] += 1
total = [sum(r[i] for r in per.values()) for i in range(4)]
detail = " ".join(f"{fam}:{r[0]}/{r[3]}" for fam, r in sorted(per.items()))
print(f"{sys.argv[3]}: exact {total[0]}/{total[3]}, truncated or padded {total[1]}, "
      f"missed {total[2]}; output files {count}  [{detail}]")
