#!/usr/bin/env python3
"""Builds a tree of empty files whose names carry umlauts, half of them stored composed and
half decomposed (as Macs write names onto shares), the same for the same seed.

    make_umlaut_tree.py ROOT [--seed N]

1,000 folders of 100 files each, every name beginning with one of a few German words
(Änderung, Prüfung, Größe, ..., and two without umlauts). A finished tree leaves
ROOT.complete beside it, so a second call does nothing.
"""

import argparse
import os
import random
import unicodedata

WORDS = ["Änderung", "Prüfung", "Maß", "Größe", "Übersicht", "Zeichnung", "Stückliste",
         "Schweißen", "plan", "Montage"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    if os.path.exists(args.root + ".complete"):
        return
    rng = random.Random(args.seed)
    for f in range(1000):
        folder = f"{rng.choice(WORDS)}-{f:04d}"
        folder = os.path.join(args.root, unicodedata.normalize(rng.choice(["NFC", "NFD"]), folder))
        os.makedirs(folder)
        for i in range(100):
            name = f"{rng.choice(WORDS)} 387-{rng.randint(100, 999)}-{i:02d}.dwg"
            name = unicodedata.normalize(rng.choice(["NFC", "NFD"]), name)
            os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
    with open(args.root + ".complete", "w") as done:
        done.write(f"seed {args.seed}\n")


if __name__ == "__main__":
    main()
