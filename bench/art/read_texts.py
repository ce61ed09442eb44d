#!/usr/bin/env python3
"""How well the show's texts read, by OCR of the recorded frames.

Records the show's frames (qelv4 --frames DIR --fps 10) unless --frames names
a folder that already holds them, then reads with tesseract:

- every line of the end text, in the frame of each converter (colour frames
  are RGB, mono frames grey) where the line stands nearest the middle of the
  screen: a crop of the cell rows the line can cover at any bob, the full
  width;
- every word of the invitation scroller, in the colour frame where the word
  stands nearest the middle of the band: a crop of the band, the word's
  columns;
- a control: each line and word drawn in a plain bold font into a crop of
  the same size, read the same way, so that a miss the control shares is the
  word's (or the OCR's) and not the font's.

With --flat the end text is read instead from the snapshot tool's
endtext_flat scene (the lines rising without their bobbing, over the
section's background), one picture per line with the line in the middle.

A word reads when the OCR gives it exactly; "near" counts those within one
edit. A greeted name reads when all its words do.

  bench/art/read_texts.py [--flat] [--binary build/release/qelv4] [--frames DIR] [--keep DIR] [-v]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TEXTS = os.path.join(ROOT, "src", "effects", "texts.cpp")

FPS = 10
# Canvas 320 x 200 in cells of 4 x 4 pixels; a frame PNG draws a cell as
# 8 x 12 pixels.
CELL_W, CELL_H = 8, 12
# The end scroller: line i's glyph tops at 215 + 28 i - e / 15 (e in ms since
# its first frame, the first one heard in order 16), ink rows 4..20 of the
# glyph's 26, bobbing by up to 5 either way.
END_FIRST_FRAME_S = 91.5
LINE_PITCH = 28
BOB = 5
# The top scroller: band rows 4..31, glyph x = 20 k - (t / 16 mod 20).
BAND_TOP, BAND_BOTTOM = 4, 32
# A monospaced bold face whose advance at this size is the big font's 20
# canvas pixels (40 in a frame), capitals about as tall.
CONTROL_FONT = "DejaVu-Sans-Mono-Bold"
CONTROL_POINTS = 66
GREETING_LINES = range(7, 16)


def read_texts():
    src = open(TEXTS, encoding="utf-8").read()
    body = src[src.index("end_text[end_text_lines]"):]
    body = body[: body.index("};")]
    lines = [bytes(s, "utf-8").decode("unicode_escape") for s in re.findall(r'^\s*"((?:[^"\\]|\\.)*)"', body, re.M)]
    m = src[src.index("invitation_message"):]
    m = m[: m.index(";")]
    message = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m))
    lead = int(re.search(r"leading_spaces = (\d+)", src).group(1))
    return lines, message, lead


def words_of(text):
    return [w for w in re.split(r"\s+", text.upper()) if re.search(r"[A-Z0-9]", w)]


def norm(w):
    return re.sub(r"[^A-Z0-9.:/'!,-]", "", w.upper()).strip(".,:!'-")


def edits(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def score(expected_words, ocr_text):
    got = [norm(w) for w in ocr_text.split()]
    got = [g for g in got if g]
    exact = near = 0
    per_word = []
    for w in expected_words:
        n = norm(w)
        if n in got:
            exact += 1
            near += 1
            per_word.append(True)
        else:
            per_word.append(False)
            if any(edits(n, g) <= 1 for g in got):
                near += 1
    return exact, near, per_word


def ocr(image, tmp, name, psm=7):
    pre = os.path.join(tmp, name + ".pre.png")
    # Grey, half size (the shade glyphs' dots average out), then dark ink on
    # white with a margin, the way tesseract reads best.
    subprocess.run(["convert", image, "-colorspace", "Gray", "-resize", "50%", "-normalize", "-negate",
                    "-bordercolor", "white", "-border", "16", pre], check=True)
    out = subprocess.run(["tesseract", pre, "-", "--psm", str(psm), "-l", "eng"],
                         capture_output=True, text=True).stdout
    return " ".join(out.split())


def crop(frame, box, tmp, name):
    x, y, w, h = box
    out = os.path.join(tmp, name + ".png")
    subprocess.run(["convert", frame, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
    return out


def control(text, size, tmp, name):
    w, h = size
    out = os.path.join(tmp, name + ".ctl.png")
    subprocess.run(["convert", "-size", "%dx%d" % (w, h), "xc:black", "-fill", "#d0d0c0", "-font", CONTROL_FONT,
                    "-pointsize", str(CONTROL_POINTS), "-gravity", "center", "-annotate", "+0+0", text, out],
                   check=True)
    return out


def is_mono(frame, cache={}):
    if frame not in cache:
        t = subprocess.run(["identify", "-format", "%[type]", frame], capture_output=True, text=True).stdout
        cache[frame] = "Gray" in t or "Bilevel" in t
    return cache[frame]


def frame_path(frames, n):
    return os.path.join(frames, "frame-%05d.png" % n)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "qelv4"))
    ap.add_argument("--frames", help="a folder of frames recorded at --fps 10 (recorded when missing)")
    ap.add_argument("--keep", help="keep the crops in this folder")
    ap.add_argument("--flat", action="store_true",
                    help="read the end text held flat (snapshot endtext_flat) instead of the frames")
    ap.add_argument("--snapshot", default=os.path.join(ROOT, "build", "release", "tools", "snapshot", "snapshot"))
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()

    lines, message, lead = read_texts()
    tmp = args.keep or tempfile.mkdtemp(prefix="read_texts.")
    os.makedirs(tmp, exist_ok=True)
    frames = args.frames or os.path.join(tmp, "frames")
    if not os.path.exists(frame_path(frames, 0)):
        subprocess.run([args.binary, "--frames", frames, "--fps", str(FPS)], check=True)
    count = len([f for f in os.listdir(frames) if f.startswith("frame-")])
    first = round(END_FIRST_FRAME_S * FPS)

    totals = {"colour": [0, 0, 0], "mono": [0, 0, 0], "control": [0, 0, 0]}
    names = {"colour": [0, 0], "mono": [0, 0], "control": [0, 0]}
    print("end text (line: colour | mono | control)")
    for i, text in enumerate(lines):
        words = words_of(text)
        if not words:
            continue
        best = {}
        if args.flat:
            # Glyph tops at 97: the line's middle at the screen's.
            ms = 15 * (228 + LINE_PITCH * i - 13 - 97)
            prefix = os.path.join(tmp, "flat%02d" % i)
            subprocess.run([args.snapshot, "endtext_flat", str(ms), prefix], check=True, capture_output=True)
            best = {"colour": (0, prefix + ".colour.png", 97), "mono": (0, prefix + ".mono.png", 97)}
        for n in (range(first, count) if not args.flat else ()):
            e = (n - first) * 1000 // FPS
            top = 215 + LINE_PITCH * i - e // 15
            # Wholly below the top band and above the bottom edge at any bob.
            if top + 4 - BOB < BAND_BOTTOM + 4 or top + 21 + BOB > 200:
                continue
            dist = abs(top + 13 - 110)
            kind = "mono" if is_mono(frame_path(frames, n)) else "colour"
            if kind not in best or dist < best[kind][0]:
                best[kind] = (dist, n, top)
        row = {}
        for kind in ("colour", "mono"):
            if kind not in best:
                row[kind] = "-"
                continue
            _, n, top = best[kind]
            source = n if isinstance(n, str) else frame_path(frames, n)
            r0 = (top + 4 - BOB) // 4
            r1 = (top + 21 + BOB + 3) // 4
            box = (0, r0 * CELL_H, 80 * CELL_W, (r1 - r0) * CELL_H)
            img = crop(source, box, tmp, "end%02d.%s" % (i, kind))
            text_read = ocr(img, tmp, "end%02d.%s" % (i, kind))
            ex, nr, per = score(words, text_read)
            totals[kind][0] += ex
            totals[kind][1] += nr
            totals[kind][2] += len(words)
            if i in GREETING_LINES:
                names[kind][0] += all(per)
                names[kind][1] += 1
            row[kind] = "%s (%s)" % (text_read or "''", os.path.basename(str(n)))
            if kind == "colour":
                ctl = control(text, (box[2], box[3]), tmp, "end%02d" % i)
                ctl_read = ocr(ctl, tmp, "end%02d.ctl" % i)
                ex, nr, per = score(words, ctl_read)
                totals["control"][0] += ex
                totals["control"][1] += nr
                totals["control"][2] += len(words)
                if i in GREETING_LINES:
                    names["control"][0] += all(per)
                    names["control"][1] += 1
                row["control"] = ctl_read
        print("%2d %-17s %s" % (i, text, " | ".join(row.get(k, "-") for k in ("colour", "mono", "control"))))

    print()
    print("invitation scroller (word: colour | control)")
    top_totals = {"colour": [0, 0, 0], "control": [0, 0, 0]}
    padded = " " * lead + message
    for m in re.finditer(r"\S+", padded):
        word = m.group(0)
        if not re.search(r"[A-Z0-9]", word):
            continue
        j, length = m.start(), len(word)
        if length > 15:
            continue  # wider than the screen's 16 cells with a margin
        centre_s = (j + length / 2) * 20 - 160  # scroll pixels that centre it
        best = None
        for n in range(0, count):
            t = n * 1000 // FPS
            s = t >> 4
            if abs(s - centre_s) > 40 or is_mono(frame_path(frames, n)):
                continue
            if best is None or abs(s - centre_s) < abs(best[1] - centre_s):
                best = (n, s)
        if best is None:
            continue
        n, s = best
        x0 = 20 * j - s
        x1 = x0 + 20 * length
        c0, c1 = max(0, (x0 - 2) // 4), min(80, (x1 + 2 + 3) // 4)
        box = (c0 * CELL_W, BAND_TOP // 4 * CELL_H, (c1 - c0) * CELL_W, (BAND_BOTTOM - BAND_TOP) // 4 * CELL_H)
        img = crop(frame_path(frames, n), box, tmp, "top%03d" % j)
        got = ocr(img, tmp, "top%03d" % j, psm=8)
        ctl = control(word, (box[2], box[3]), tmp, "top%03d" % j)
        ctl_got = ocr(ctl, tmp, "top%03d.ctl" % j, psm=8)
        for kind, txt in (("colour", got), ("control", ctl_got)):
            ex, nr, _ = score([word], txt)
            top_totals[kind][0] += ex
            top_totals[kind][1] += nr
            top_totals[kind][2] += 1
        if args.verbose or norm(word) != norm(got):
            print("  %-14s %s | %s (frame %d)" % (word, got or "''", ctl_got or "''", n))

    print()
    for kind in ("colour", "mono", "control"):
        ex, nr, tot = totals[kind]
        print("end text %-8s %2d of %2d words exact, %2d within one letter; greetings %d of %d names"
              % (kind, ex, tot, nr, names[kind][0], names[kind][1]))
    for kind in ("colour", "control"):
        ex, nr, tot = top_totals[kind]
        print("scroller %-8s %2d of %2d words exact, %2d within one letter" % (kind, ex, tot, nr))
    if not args.keep:
        print("(crops in %s)" % tmp)


if __name__ == "__main__":
    sys.exit(main())
