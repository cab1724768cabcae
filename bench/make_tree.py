#!/usr/bin/env python3
"""Builds a drawing archive of empty files for benchmarks, the same for the same seed.

    make_tree.py ROOT ENTRIES [--seed N]

The tree looks like a file server's drawing store: customers, project folders named
by project number (387-123), and below them drawings, PDF prints, parts lists,
archived revisions by year and correspondence, at a depth of three to six. ENTRIES
is the number of files and folders to make, roughly. A finished tree leaves
ROOT.complete beside it with its parameters, so a second call with the same ones does nothing.
"""

import argparse
import os
import random
import shutil
import sys

# Project groups: the first three digits of a project number. Few of them, as in a
# real archive, so that a query such as 387-12 finds a realistic share of hits.
GROUPS = ["114", "205", "231", "306", "387", "402", "455", "518", "560", "612",
          "648", "701", "733", "790", "812", "845", "903", "927", "956", "981"]
CUSTOMERS = ["Anlagenbau", "Maschinenbau", "Stahlbau", "Foerdertechnik", "Hydraulik",
             "Verpackung", "Werkzeugbau", "Sondermaschinen", "Montage", "Logistik"]
PLACES = ["Nord", "Sued", "West", "Ost", "Mitte", "Werk1", "Werk2", "Werk3"]


class Builder:
    def __init__(self, root, rng):
        self.root = root
        self.rng = rng
        self.count = 0

    def folder(self, path):
        os.mkdir(path)
        self.count += 1
        return path

    def files(self, path, names):
        for name in names:
            os.close(os.open(os.path.join(path, name), os.O_CREAT | os.O_WRONLY, 0o644))
        self.count += len(names)

    def project(self, parent, number):
        rng = self.rng
        group, serial = number.split("-")
        top = self.folder(os.path.join(parent, number))
        sheets = rng.randint(3, 30)
        revs = "abcdef"

        dwg = self.folder(os.path.join(top, "Zeichnungen"))
        names = []
        for s in range(1, sheets + 1):
            names.append(f"{number}-{s:02d}.dwg")
            if rng.random() < 0.4:
                names.append(f"{number}-{s:02d}.dxf")
            if rng.random() < 0.2:
                names.append(f"{number}-{s:02d}_rev{rng.randint(1, 4)}.dwg")
        self.files(dwg, names)
        if rng.random() < 0.3:
            sub = self.folder(os.path.join(dwg, "Baugruppen"))
            self.files(sub, [f"{number}-{s:02d}-{k:02d}.dwg" for s in range(1, rng.randint(2, 6))
                             for k in range(1, rng.randint(2, 8))])

        pdf = self.folder(os.path.join(top, "PDF"))
        self.files(pdf, [f"{group}_{serial}_{s:02d}_{rng.choice(revs)}.pdf" for s in range(1, sheets + 1)])

        parts = self.folder(os.path.join(top, "Stuecklisten"))
        self.files(parts, [f"Stueckliste_{number}.xlsx", f"{number}_Stueckliste.csv"]
                   + ([f"\u00c4nderungsliste_{number}.xlsx"] if rng.random() < 0.3 else []))

        archive = self.folder(os.path.join(top, "Archiv"))
        for year in range(2012 + rng.randint(0, 8), 2024, rng.randint(1, 3)):
            ydir = self.folder(os.path.join(archive, str(year)))
            self.files(ydir, [f"{number}-{s:02d}_{rng.choice(revs)}.dwg"
                              for s in rng.sample(range(1, sheets + 1), rng.randint(1, sheets))])
            if rng.random() < 0.2:
                release = self.folder(os.path.join(ydir, "Freigabe"))
                self.files(release, [f"{group}_{serial}_{s:02d}_Freigabe.pdf" for s in range(1, rng.randint(2, 5))])

        if rng.random() < 0.6:
            mail = self.folder(os.path.join(top, "Korrespondenz"))
            self.files(mail, [f"Angebot_{number}_{2015 + k}.docx" for k in range(rng.randint(1, 4))]
                       + [f"Mail_{rng.randint(100000, 999999)}.msg" for _ in range(rng.randint(0, 12))]
                       + (["\u00dcbersicht.pdf"] if rng.random() < 0.5 else []))
        self.files(top, [f"{number}.txt"] + (["Thumbs.db"] if rng.random() < 0.3 else []))


def build(root, entries, seed):
    rng = random.Random(seed)
    builder = Builder(root, rng)
    os.makedirs(root)
    numbers = set()
    customer = None
    while builder.count < entries:
        if customer is None or rng.random() < 0.01:
            name = f"{rng.choice(CUSTOMERS)}_{rng.choice(PLACES)}_{rng.randint(10, 99)}"
            customer = os.path.join(root, name)
            if os.path.exists(customer):
                continue
            builder.folder(customer)
        number = f"{rng.choice(GROUPS)}-{rng.randint(0, 999):03d}"
        if number in numbers:
            continue
        numbers.add(number)
        builder.project(customer, number)
        if len(numbers) == len(GROUPS) * 1000:
            break
    return builder.count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("entries", type=int)
    parser.add_argument("--seed", type=int, default=387)
    args = parser.parse_args()

    stamp = f"entries={args.entries} seed={args.seed}\n"
    marker = args.root.rstrip("/") + ".complete"
    if os.path.exists(marker) and open(marker).read() == stamp:
        return
    if os.path.exists(args.root):
        shutil.rmtree(args.root)
    made = build(args.root, args.entries, args.seed)
    with open(marker, "w") as f:
        f.write(stamp)
    print(f"{args.root}: {made} entries", file=sys.stderr)


if __name__ == "__main__":
    main()
