#!/usr/bin/python3
"""Renders the eight figure pictures that the panel shows, into resources/figures/.

Each picture is a lit, shaded figure made with POV-Ray from the scenes in figures.scenes.inc (shared
shapes, lights and materials in figures.inc): a bust or half figure whose head sits on the figure's head
point of the 480 by 720 design frame, rendered at twice that size with an alpha channel and encoded as
WebP with cwebp. Nothing is taken from elsewhere: the pictures are what these files make.

  gen_figures.py [--out DIR] [--only ID] [--check]

--check renders everything afresh in a temporary folder and exits 1 when a committed picture's decoded
pixels differ from the fresh one's beyond a small tolerance (renderer and encoder builds may differ in
their last bits).
"""
import argparse
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy

HERE = pathlib.Path(__file__).resolve().parent
# In the figure table's order; the scene file picks its scene by the position.
FIGURES = ["rose", "mourner", "heir", "conqueror", "wrath", "ruler", "vigil", "perseus"]
WIDTH, HEIGHT = 960, 1440
# Largest mean difference per channel, and share of samples further apart than 32 levels, that still
# count as the same picture.
MEAN_TOLERANCE = 1.0
FAR_SHARE = 0.002


def render(number, png, threads):
    scene = png.with_suffix(".pov")
    scene.write_text(f'#version 3.7;\n#declare Figure = {number};\n'
                     '#include "figures.inc"\n#include "figures.scenes.inc"\n')
    subprocess.run(["povray", f"+I{scene}", f"+O{png}", f"+L{HERE}", f"+W{WIDTH}", f"+H{HEIGHT}",
                    "+UA", "+FN", "-D", "-P", "+A0.05", "+AM2", "+R3", f"+WT{threads}", "-GA"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encode(png, webp):
    # -exact keeps the colour under clear pixels as rendered, so re-encoding is stable.
    subprocess.run(["cwebp", "-quiet", "-q", "88", "-alpha_q", "100", "-m", "6", "-exact", str(png),
                    "-o", str(webp)], check=True)


def decode(webp):
    out = subprocess.run(["dwebp", "-quiet", "-pam", str(webp), "-o", "-"], check=True,
                         stdout=subprocess.PIPE).stdout
    header_end = out.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in out[:header_end].splitlines()[1:-1])
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    return numpy.frombuffer(out[header_end:], numpy.uint8).reshape(height, width, 4)


def make(ids, out, work):
    threads = max(1, (os.cpu_count() or 2) // 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        jobs = []
        for figure in ids:
            png = work / f"{figure}.png"
            jobs.append(pool.submit(lambda f=figure, p=png: (
                render(FIGURES.index(f) + 1, p, threads), encode(p, out / f"{f}.webp"))))
        for job in jobs:
            job.result()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=HERE.parent / "resources" / "figures")
    parser.add_argument("--only", choices=FIGURES, action="append")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    ids = args.only or FIGURES
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        if not args.check:
            args.out.mkdir(parents=True, exist_ok=True)
            make(ids, args.out, work)
            return 0
        fresh = work / "fresh"
        fresh.mkdir()
        make(ids, fresh, work)
        failed = False
        for figure in ids:
            committed = args.out / f"{figure}.webp"
            if not committed.exists():
                print(f"{figure}: {committed} is missing")
                failed = True
                continue
            a = decode(committed).astype(numpy.int16)
            b = decode(fresh / f"{figure}.webp").astype(numpy.int16)
            if a.shape != b.shape:
                print(f"{figure}: {a.shape[1]}x{a.shape[0]}, a fresh render is {b.shape[1]}x{b.shape[0]}")
                failed = True
                continue
            diff = numpy.abs(a - b)
            mean, far = float(diff.mean()), float((diff > 32).mean())
            same = mean <= MEAN_TOLERANCE and far <= FAR_SHARE
            print(f"{figure}: mean difference {mean:.3f}, far samples {far:.4%}: {'same' if same else 'DIFFERENT'}")
            failed |= not same
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
