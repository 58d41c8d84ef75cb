"""Takes the test desktop's picture and compares two of them. Run on the test's desktop (its DISPLAY):

    screen.py save FILE            saves the whole screen as a PNG
    screen.py changed A B          prints, as JSON, how many pixels differ from A to B and the share of
                                   them that B shows light (each of red, green and blue above 160)
    screen.py bright FILE X Y W H  prints the leftmost x in that rectangle of a pixel brighter than the
                                   page's dimmed texts (each of red, green and blue above 180), or -1
    screen.py pixel FILE X Y       prints the colour there as "R G B"
    screen.py unlike FILE X Y W H R G B
                                   prints the share of that rectangle's pixels that differ from the colour
                                   R G B by more than 12 in red, green or blue
    screen.py bluish FILE X Y W H  prints how many pixels in that rectangle are blue (blue above red by 40)
    screen.py ring A B X Y W H     prints, as JSON, how many pixels changed from A to B in that box and the
                                   4 px around it, how many of them are the page's gold in B (each of red,
                                   green and blue within 24 of it) and how many blue (blue above red by 40)
    screen.py ink FILE X Y W H     prints the colour of the brightest pixel in that rectangle as "R G B":
                                   a light text's own colour on a dark ground, which its edges only blend
    screen.py pixels FILE X Y W H  prints the colours of that rectangle's pixels, row by row, as a JSON
                                   list of [R, G, B]
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402


GOLD = (212, 169, 79)
RING = 4


def rows(pixbuf):
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    for y in range(pixbuf.get_height()):
        line = data[y * stride:y * stride + pixbuf.get_width() * channels]
        yield [tuple(line[x:x + 3]) for x in range(0, len(line), channels)]


def main(argv):
    if argv[1] == "save":
        root = Gdk.get_default_root_window()
        Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(argv[2], "png", [], [])
        return 0
    if argv[1] == "changed":
        before, after = (GdkPixbuf.Pixbuf.new_from_file(f) for f in argv[2:4])
        changed = light = 0
        for old, new in zip(rows(before), rows(after)):
            for a, b in zip(old, new):
                if a != b:
                    changed += 1
                    light += min(b) > 160
        print(json.dumps({"changed": changed, "light": light / changed if changed else 0}))
        return 0
    if argv[1] == "bright":
        picture = GdkPixbuf.Pixbuf.new_from_file(argv[2])
        x, y, w, h = (int(v) for v in argv[3:7])
        lines = list(rows(picture.new_subpixbuf(x, y, w, h)))
        found = [i for i in range(w) if any(min(line[i]) > 180 for line in lines)]
        print(x + found[0] if found else -1)
        return 0
    if argv[1] == "ring":
        before, after = (GdkPixbuf.Pixbuf.new_from_file(f) for f in argv[2:4])
        x, y, w, h = (int(v) for v in argv[4:8])
        left, top = max(0, x - RING), max(0, y - RING)
        right, bottom = min(after.get_width(), x + w + RING), min(after.get_height(), y + h + RING)
        area = (left, top, right - left, bottom - top)
        changed = [b for old, new in zip(rows(before.new_subpixbuf(*area)), rows(after.new_subpixbuf(*area)))
                   for a, b in zip(old, new) if a != b]
        print(json.dumps({"changed": len(changed), "gold": sum(all(abs(a - b) <= 24 for a, b in zip(p, GOLD)) for p in changed),
                          "blue": sum(p[2] > p[0] + 40 for p in changed)}))
        return 0
    if argv[1] in ("pixel", "unlike", "bluish", "ink", "pixels"):
        picture = GdkPixbuf.Pixbuf.new_from_file(argv[2])
        if argv[1] == "pixel":
            x, y = int(argv[3]), int(argv[4])
            print(*next(rows(picture.new_subpixbuf(x, y, 1, 1)))[0])
            return 0
        x, y, w, h = (int(v) for v in argv[3:7])
        pixels = [p for line in rows(picture.new_subpixbuf(x, y, w, h)) for p in line]
        if argv[1] == "pixels":
            print(json.dumps(pixels))
        elif argv[1] == "ink":
            print(*max(pixels, key=sum))
        elif argv[1] == "unlike":
            colour = [int(v) for v in argv[7:10]]
            print(sum(any(abs(a - b) > 12 for a, b in zip(p, colour)) for p in pixels) / len(pixels))
        else:
            print(sum(p[2] > p[0] + 40 for p in pixels))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
