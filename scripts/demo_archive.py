#!/usr/bin/env python3
"""Writes the drawings of the demo archive (samples/) afresh: drawing prints and
documents as PDF, each DWG with the preview picture that CAD programs store in
it (a PNG of its sheet), and an old drawing scanned as a TIFF. The files are
kept in the repository; run this only to change them. Other files of the
archive (spreadsheets, lists, a STEP model) stay the stand-ins they are.

Needs pdftoppm (Debian's poppler-utils) to draw the sheets as pictures.

usage: demo_archive.py [ARCHIVE]     (default: samples/ of this repository)
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_drawing_pdf  # noqa: E402

# Drawing prints: file, title in the title block.
PRINTS = [
    ("Zeichnungen/387/387-123-05_a.pdf", "387-123-05 Welle"),
    ("Zeichnungen/387/387-123 Baugruppe/387-123-00 Zusammenbau.pdf", "387-123-00 Zusammenbau"),
]

DOCUMENTS = [
    ("Dokumente/Prüfberichte/387-123-05 Prüfbericht.pdf", "387-123-05 Prüfbericht",
     ["Prüfung der Welle 387-123-05 nach Zeichnung, Stand a", "Prüfer: Qualitätssicherung",
      "Ergebnis: alle Maße in Toleranz"]),
    ("Dokumente/Normteile DIN 912.pdf", "Normteile DIN 912",
     ["Zylinderschrauben mit Innensechskant", "M4 bis M16, Festigkeitsklasse 8.8 und 12.9"]),
    ("Archiv/Lieferant Müller.pdf", "Lieferant Müller",
     ["Angebot für Wellen und Lagerdeckel der Baugruppe 387-123", "Lieferzeit vier Wochen"]),
]

SCANS = [
    ("Archiv/alt/1999/387-123-04_Scan.tif", "387-123-04 Scheibe (1999)"),
]

# A DWG's preview block, as CAD programs write it: its address at 0x0D, the
# block with its sentinels, one entry of header data and one PNG picture.
START_SENTINEL = bytes.fromhex("1F256D07D43628289D57CA3F9D44102B")
END_SENTINEL = bytes.fromhex("E0DA92F82BC9D7D762A835C062BBEFD4")
BLOCK_AT = 0x180


def dwg_with_picture(png):
    head = bytearray(b"AC1032".ljust(BLOCK_AT, b"\0"))
    head[0x0D:0x11] = struct.pack("<I", BLOCK_AT)
    header_data = bytes(80)
    entries = [(1, header_data), (6, png)]
    table_at = BLOCK_AT + 16 + 4 + 1
    data_at = table_at + 9 * len(entries)
    table = bytearray()
    data = bytearray()
    for code, body in entries:
        table += struct.pack("<BII", code, data_at, len(body))
        data += body
        data_at += len(body)
    block = START_SENTINEL + struct.pack("<IB", 1 + len(table) + len(data), len(entries)) + table + data
    return bytes(head) + block + END_SENTINEL + bytes(64)


def picture_of(pdf, workdir, *options):
    """The page of pdf as a picture, in the form the options ask pdftoppm for."""
    out = os.path.join(workdir, "page")
    subprocess.run(["pdftoppm", "-singlefile", *options, pdf, out], check=True)
    name = next(n for n in os.listdir(workdir) if n.startswith("page."))
    with open(os.path.join(workdir, name), "rb") as f:
        picture = f.read()
    os.remove(os.path.join(workdir, name))
    return picture


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)
    print(f"{path} ({len(content)} bytes)")


def main(archive):
    with tempfile.TemporaryDirectory() as work:
        sheet = os.path.join(work, "sheet.pdf")
        for name, title in PRINTS:
            demo_drawing_pdf.write(os.path.join(archive, name), title)
        for name, title, lines in DOCUMENTS:
            demo_drawing_pdf.write_document(os.path.join(archive, name), title, lines)
        for folder, _, files in sorted(os.walk(archive)):
            for name in sorted(files):
                if not name.lower().endswith(".dwg"):
                    continue
                demo_drawing_pdf.write(sheet, name[:-4])
                write(os.path.join(folder, name), dwg_with_picture(picture_of(sheet, work, "-png", "-scale-to", "480")))
        for name, title in SCANS:
            demo_drawing_pdf.write(sheet, title)
            scan = picture_of(sheet, work, "-tiff", "-tiffcompression", "deflate", "-gray", "-scale-to", "1400")
            write(os.path.join(archive, name), scan)


if __name__ == "__main__":
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "samples"))
