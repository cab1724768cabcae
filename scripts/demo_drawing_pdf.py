#!/usr/bin/env python3
"""Writes a one-page A3 drawing sheet as a PDF, for the demo archive and the
README's picture of the preview: a frame, a title block, a shaft in two views
with a centre line and a few dimensions. Or, with --document, an A4 page of
text such as a test report. Plain PDF 1.4, no fonts embedded (Helvetica).

usage: demo_drawing_pdf.py OUT.pdf [TITLE]
       demo_drawing_pdf.py --document OUT.pdf TITLE [LINE ...]
"""
import math
import sys

W, H = 1190.55, 841.89  # A3 across, in points


def circle(cx, cy, r):
    k = 0.5523 * r  # Bezier handle length for a quarter circle
    return (f"{cx + r:.2f} {cy:.2f} m "
            f"{cx + r:.2f} {cy + k:.2f} {cx + k:.2f} {cy + r:.2f} {cx:.2f} {cy + r:.2f} c "
            f"{cx - k:.2f} {cy + r:.2f} {cx - r:.2f} {cy + k:.2f} {cx - r:.2f} {cy:.2f} c "
            f"{cx - r:.2f} {cy - k:.2f} {cx - k:.2f} {cy - r:.2f} {cx:.2f} {cy - r:.2f} c "
            f"{cx + k:.2f} {cy - r:.2f} {cx + r:.2f} {cy - k:.2f} {cx + r:.2f} {cy:.2f} c S")


def text(x, y, size, s):
    s = s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return f"BT /F1 {size} Tf {x:.2f} {y:.2f} Td ({s}) Tj ET"


def dimension(x1, x2, y, label):
    return "\n".join([
        f"0.5 w {x1:.2f} {y:.2f} m {x2:.2f} {y:.2f} l S",
        f"{x1:.2f} {y - 6:.2f} m {x1:.2f} {y + 6:.2f} l S {x2:.2f} {y - 6:.2f} m {x2:.2f} {y + 6:.2f} l S",
        text((x1 + x2) / 2 - 10, y + 4, 10, label),
    ])


def sheet(title):
    ops = ["1 w 0 0 0 RG 0 0 0 rg",
           f"20 20 {W - 40:.2f} {H - 40:.2f} re S",
           f"{W - 420:.2f} 20 400 120 re S",
           f"{W - 420:.2f} 80 m {W - 20:.2f} 80 l S {W - 220:.2f} 20 m {W - 220:.2f} 80 l S",
           text(W - 410, 100, 22, title),
           text(W - 410, 50, 11, "Massstab 1:2"),
           text(W - 210, 50, 11, "Blatt 1/1"),
           text(W - 410, 28, 8, "Werkstoff 42CrMo4")]
    # Side view of a stepped shaft, its centre line dashed.
    steps = [(120, 60), (260, 90), (520, 110), (640, 80), (760, 50)]
    cy = 470
    x = 120
    ops.append("1.5 w")
    for x_end, r in steps[1:]:
        ops.append(f"{x:.2f} {cy - r:.2f} {x_end - x:.2f} {2 * r:.2f} re S")
        x = x_end
    ops.append(f"0.5 w [12 4 2 4] 0 d 90 {cy} m 800 {cy} l S [] 0 d")
    ops.append(f"1 w 360 {cy + 40} 100 -80 re S")  # keyway
    # End view with the bore and holes on a circle.
    ex, ey = 960, 470
    ops += ["1.5 w", circle(ex, ey, 110), circle(ex, ey, 40), "0.5 w"]
    for i in range(6):
        a = i * math.pi / 3
        ops.append(circle(ex + 75 * math.cos(a), ey + 75 * math.sin(a), 9))
    ops.append(f"[12 4 2 4] 0 d {ex - 130} {ey} m {ex + 130} {ey} l S {ex} {ey - 130} m {ex} {ey + 130} l S [] 0 d")
    ops += [dimension(120, 760, 300, "640"), dimension(260, 520, 640, "260"), dimension(850, 1070, 300, "220")]
    ops.append(text(120, 740, 14, "A-A"))
    return "\n".join(o for o in ops if o)


def page_of_text(title, lines):
    """An A4 page: the title, a rule, the lines, and a table frame below them."""
    w, h = 595.28, 841.89
    ops = ["1 w 0 0 0 RG 0 0 0 rg", text(60, h - 90, 20, title), f"60 {h - 105:.2f} m {w - 60:.2f} {h - 105:.2f} l S"]
    y = h - 140
    for line in lines:
        ops.append(text(60, y, 11, line))
        y -= 18
    rows = 8
    top = y - 20
    ops.append(f"0.5 w 60 {top - rows * 22:.2f} {w - 120:.2f} {rows * 22:.2f} re S")
    for r in range(1, rows):
        ops.append(f"60 {top - r * 22:.2f} m {w - 60:.2f} {top - r * 22:.2f} l S")
    for x in (200, 330, 440):
        ops.append(f"{x} {top:.2f} m {x} {top - rows * 22:.2f} l S")
    return "\n".join(ops), w, h


def write(path, title):
    write_pdf(path, sheet(title), W, H)


def write_document(path, title, lines):
    write_pdf(path, *page_of_text(title, lines))


def write_pdf(path, page, width, height):
    # The standard Helvetica's encoding holds the umlauts at their Latin-1 places.
    content = page.encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width} {height}] /Resources << /Font << /F1 5 0 R >> >> "
        f"/Contents 4 0 R >>".encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--document":
        write_document(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) >= 2 and not sys.argv[1].startswith("-"):
        write(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "387-123-05 Welle")
    else:
        sys.exit(__doc__)
