#!/usr/bin/env python3
"""Extracts the upper-zone template catalogue (pre-alpha and pre-beta members)
from the design catalogue text into the data files beside the grids.

Usage:
    extract_upper_catalogue.py CATALOGUE_TEXT [--out DIR] [--skeleton]

CATALOGUE_TEXT is the design catalogue as Markdown: one table row per member,
| N | "LOGGED" | W x H | id, id, ... | layout |
under a heading that names the family ("Pre-alpha templates", "Pre-beta
templates"); the layout of a member that gives its written-cell count opens
with "N of M cells" or "all N cells". The members drawn in full follow as a
line that opens with the class name, then a table whose header row starts
with "| row |"; its caption may give the count as "N cells written".

Writes into DIR (default: the templates folder beside this script):
  pre_alpha_catalogue.tsv, pre_beta_catalogue.tsv
      one line per member in class-number order:
      class, logged name, W, H, cells written ('-' where the catalogue gives
      no count), tiles written inside the box (ascending, joined by ',')
  pre_alpha_drawn.grid, pre_beta_drawn.grid
      the members drawn in full, in the .grid member syntax
With --skeleton it also writes pre_alpha.grid and pre_beta.grid with every
member present and every cell '.'. It never overwrites an existing grid file:
the grids are drawn by hand from there on.

The build never runs this script; its outputs are checked in.
"""

import argparse
import os
import re
import sys

# The table and grid helpers are the deep-zone extractor's: both catalogues
# draw their members the same way.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extract_deep_catalogue import grid_member_text, parse_drawn_table, split_cells  # noqa: E402

# family prefix -> (file stem, member count, heading words)
FAMILIES = {
    "PreAlpha": ("pre_alpha", 49, "Pre-alpha templates"),
    "PreBeta": ("pre_beta", 50, "Pre-beta templates"),
}

GRID_HEADER = """\
# %s feature templates, %d members in class-number order.
# Each member: its class, the name it logs and its box W x H, then H rows of W
# tokens (a tile id, or '.' for a cell left as it was), then any cells written
# outside the box ("outside x y tile"), then "end".
"""

ROW_RE = re.compile(r'^\|\s*(\d+)\s*\|\s*"([^"]+)"\s*\|(.*)$')
DRAWN_RE = re.compile(r"^((PreAlpha|PreBeta)Feature(\d+)),")
COUNT_RES = [
    re.compile(r"^(\d+) of (\d+) cells"),
    re.compile(r"^all (\d+) cells"),
]
CAPTION_COUNT_RE = re.compile(r"(\d+) cells written")


def fail(message):
    sys.stderr.write("extract_upper_catalogue: " + message + "\n")
    sys.exit(1)


def parse_member_row(family, line, line_number):
    cells = split_cells(line)
    if len(cells) != 5:
        fail("line %d: expected 5 columns, found %d" % (line_number, len(cells)))
    number_cell, logged_cell, box_cell, tiles_cell, layout = cells
    number = int(number_cell)
    logged = logged_cell.strip('"')
    match = re.fullmatch(r"(\d+)\s*x\s*(\d+)", box_cell)
    if not match:
        fail("line %d: bad box %r" % (line_number, box_cell))
    width, height = int(match.group(1)), int(match.group(2))
    tiles = [int(t) for t in tiles_cell.split(",")]
    if tiles != sorted(set(tiles)):
        fail("line %d: tiles of member %d not ascending" % (line_number, number))
    written = None
    for pattern in COUNT_RES:
        match = pattern.match(layout)
        if match:
            written = int(match.group(1))
            if pattern.groups == 2 and int(match.group(2)) != width * height:
                fail("line %d: box of member %d holds %d cells, not %s" %
                     (line_number, number, width * height, match.group(2)))
            if pattern.groups == 1 and written != width * height:
                fail("line %d: 'all' cells of member %d is not W x H" % (line_number, number))
    return {
        "family": family,
        "number": number,
        "class": "%sFeature%d" % (family, number),
        "logged": logged,
        "width": width,
        "height": height,
        "cells": written,
        "tiles": tiles,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("catalogue")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "..", "templates"))
    parser.add_argument("--skeleton", action="store_true")
    args = parser.parse_args()

    with open(args.catalogue, encoding="utf-8") as handle:
        lines = handle.read().splitlines()

    members = {family: [] for family in FAMILIES}
    drawn = {family: {} for family in FAMILIES}
    family = None
    for index, line in enumerate(lines):
        if line.startswith("# "):
            family = None
            for prefix, (_stem, _count, heading) in FAMILIES.items():
                if heading in line:
                    family = prefix
            continue
        if family is None:
            continue
        if ROW_RE.match(line):
            members[family].append(parse_member_row(family, line, index + 1))
        match = DRAWN_RE.match(line)
        if match and match.group(2) == family:
            number = int(match.group(3))
            member = members[family][number]
            drawn[family][number] = parse_drawn_table(lines, index, member)
            caption = CAPTION_COUNT_RE.search(line)
            if caption:
                member["cells"] = int(caption.group(1))
    for family, found in members.items():
        expected = FAMILIES[family][1]
        if [m["number"] for m in found] != list(range(expected)):
            fail("%s members are not 0 to %d in order" % (family, expected - 1))
    for family, rows_by_number in drawn.items():
        for number, rows in rows_by_number.items():
            member = members[family][number]
            written = sum(1 for row in rows for cell in row if cell != ".")
            if member["cells"] is not None and member["cells"] != written:
                fail("%s draws %d cells, its count says %d" % (member["class"], written,
                                                              member["cells"]))

    os.makedirs(args.out, exist_ok=True)
    for family, (stem, _count, _heading) in FAMILIES.items():
        with open(os.path.join(args.out, stem + "_catalogue.tsv"), "w", encoding="utf-8") as out:
            out.write("# class\tlogged name\tW\tH\tcells ('-': not given)\t"
                      "tiles written (ascending)\n")
            for member in members[family]:
                cells = "-" if member["cells"] is None else "%d" % member["cells"]
                out.write("%s\t%s\t%d\t%d\t%s\t%s\n" % (
                    member["class"], member["logged"], member["width"], member["height"], cells,
                    ",".join("%d" % tile for tile in member["tiles"])))
        with open(os.path.join(args.out, stem + "_drawn.grid"), "w", encoding="utf-8") as out:
            out.write("# The members drawn in full in the design catalogue, cell for cell.\n")
            for number in sorted(drawn[family]):
                out.write(grid_member_text(members[family][number], drawn[family][number]))
        grid_path = os.path.join(args.out, stem + ".grid")
        if args.skeleton and not os.path.exists(grid_path):
            with open(grid_path, "w", encoding="utf-8") as out:
                out.write(GRID_HEADER % (stem.replace("_", "-").capitalize(), len(members[family])))
                for member in members[family]:
                    rows = [["."] * member["width"] for _ in range(member["height"])]
                    out.write(grid_member_text(member, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
