#!/usr/bin/env python3
"""Extracts the deep-zone template catalogue (pre-delta and pre-omega members)
from the design catalogue text into the data files beside the grids.

Usage:
    extract_deep_catalogue.py CATALOGUE_TEXT [--out DIR] [--skeleton]

CATALOGUE_TEXT is the design catalogue as Markdown: one table row per member,
| N | `ClassName` | "LOGGED" or class name | W x H | cells | id x count, ... | layout |
and, for the members drawn in full, a line that opens with the class name in
backticks followed by a table whose header row starts with "| row |".

Writes into DIR (default: the templates folder beside this script):
  pre_delta_catalogue.tsv, pre_omega_catalogue.tsv
      one line per member in class-number order:
      class, logged name, W, H, cells written, census ("id:count" joined by ',')
  pre_delta_drawn.grid, pre_omega_drawn.grid
      the members drawn in full, in the .grid member syntax
With --skeleton it also writes pre_delta.grid and pre_omega.grid with every
member present and every cell '.', except the drawn members, which are copied
in full. It never overwrites an existing grid file: the grids are drawn by hand
from there on.

The build never runs this script; its outputs are checked in.
"""

import argparse
import os
import re
import sys

FAMILIES = {
    "PreDelta": ("pre_delta", 48),
    "PreOmega": ("pre_omega", 67),
}

# Members that also write cells outside their box: class -> [(x, y, tile)].
# Pre-omega 63 writes tile 1 in column 18, rows 0 to 8, beside its 18-wide box.
OUTSIDE_CELLS = {
    "PreOmegaFeature63": [(18, y, 1) for y in range(9)],
}

GRID_HEADER = """\
# %s feature templates, %d members in class-number order.
# Each member: its class, the name it logs and its box W x H, then H rows of W
# tokens (a tile id, or '.' for a cell left as it was), then any cells written
# outside the box ("outside x y tile"), then "end".
"""

ROW_RE = re.compile(r"^\|\s*(\d+)\s*\|\s*`((PreDelta|PreOmega)Feature(\d+))`\s*\|(.*)$")
DRAWN_RE = re.compile(r"^`((PreDelta|PreOmega)Feature(\d+))`")
TIMES = "\u00d7"


def fail(message):
    sys.stderr.write("extract_deep_catalogue: " + message + "\n")
    sys.exit(1)


def split_cells(line):
    parts = [p.strip() for p in line.strip().split("|")]
    return parts[1:-1] if parts and parts[0] == "" else parts


def parse_member_row(line, line_number):
    cells = split_cells(line)
    if len(cells) != 7:
        fail("line %d: expected 7 columns, found %d" % (line_number, len(cells)))
    number, class_cell, logged_cell, box_cell, count_cell, census_cell, _layout = cells
    class_name = class_cell.strip("`")
    family = class_name[: class_name.index("Feature")]
    if int(number) != int(class_name[len(family) + len("Feature"):]):
        fail("line %d: number %s does not match %s" % (line_number, number, class_name))
    if logged_cell == "class name":
        logged = class_name
    else:
        match = re.fullmatch(r'"([^"]+)"', logged_cell)
        if not match:
            fail("line %d: bad logged name %r" % (line_number, logged_cell))
        logged = match.group(1)
    match = re.fullmatch(r"(\d+)\s*" + TIMES + r"\s*(\d+)", box_cell)
    if not match:
        fail("line %d: bad box %r" % (line_number, box_cell))
    width, height = int(match.group(1)), int(match.group(2))
    written = int(count_cell.replace(",", ""))
    census = []
    for entry in census_cell.split(","):
        match = re.fullmatch(r"\s*(\d+)\s*" + TIMES + r"\s*(\d+)\s*", entry)
        if not match:
            fail("line %d: bad census entry %r" % (line_number, entry))
        census.append((int(match.group(1)), int(match.group(2))))
    if [tile for tile, _ in census] != sorted({tile for tile, _ in census}):
        fail("line %d: census of %s not ascending" % (line_number, class_name))
    if sum(count for _, count in census) != written:
        fail("line %d: census of %s does not sum to %d" % (line_number, class_name, written))
    return {
        "family": family,
        "number": int(number),
        "class": class_name,
        "logged": logged,
        "width": width,
        "height": height,
        "cells": written,
        "census": census,
    }


def parse_drawn_table(lines, start, member):
    """Reads the '| row | 0 | 1 | ...' table that follows line index start."""
    index = start + 1
    while index < len(lines) and not lines[index].startswith("| row |"):
        if lines[index].strip() and not lines[index].startswith("|"):
            fail("line %d: no grid table after %s" % (start + 1, member["class"]))
        index += 1
    header = split_cells(lines[index])
    columns = [int(c) for c in header[1:]]
    if columns != list(range(member["width"])):
        fail("line %d: grid of %s has columns %s" % (index + 1, member["class"], columns))
    index += 2  # header and separator
    rows = []
    while index < len(lines) and lines[index].startswith("|"):
        cells = split_cells(lines[index])
        if int(cells[0]) != len(rows) or len(cells) != member["width"] + 1:
            fail("line %d: bad grid row of %s" % (index + 1, member["class"]))
        rows.append(cells[1:])
        index += 1
    if len(rows) != member["height"]:
        fail("grid of %s has %d rows, box has %d" % (member["class"], len(rows), member["height"]))
    return rows


def census_text(census):
    return ",".join("%d:%d" % pair for pair in census)


def grid_member_text(member, rows):
    out = ['member %s "%s" %dx%d' % (member["class"], member["logged"], member["width"],
                                     member["height"])]
    for row in rows:
        out.append(" ".join("%3s" % cell for cell in row).rstrip())
    for x, y, tile in OUTSIDE_CELLS.get(member["class"], []):
        out.append("outside %d %d %d" % (x, y, tile))
    out.append("end")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("catalogue")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "..", "templates"))
    parser.add_argument("--skeleton", action="store_true")
    args = parser.parse_args()

    try:
        with open(args.catalogue, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
    except (OSError, UnicodeDecodeError) as error:
        fail("cannot read %s: %s" % (args.catalogue, error))

    members = {family: [] for family in FAMILIES}
    drawn = {family: {} for family in FAMILIES}
    for index, line in enumerate(lines):
        if ROW_RE.match(line):
            member = parse_member_row(line, index + 1)
            members[member["family"]].append(member)
    for family, found in members.items():
        expected = FAMILIES[family][1]
        if [m["number"] for m in found] != list(range(expected)):
            fail("%s members are not 0 to %d in order" % (family, expected - 1))
    by_class = {m["class"]: m for found in members.values() for m in found}
    for index, line in enumerate(lines):
        match = DRAWN_RE.match(line)
        if match:
            member = by_class[match.group(1)]
            drawn[member["family"]][member["number"]] = parse_drawn_table(lines, index, member)

    os.makedirs(args.out, exist_ok=True)
    for family, (stem, _count) in FAMILIES.items():
        with open(os.path.join(args.out, stem + "_catalogue.tsv"), "w", encoding="utf-8") as out:
            out.write("# class\tlogged name\tW\tH\tcells\tcensus (tile:count, ascending)\n")
            for member in members[family]:
                out.write("%s\t%s\t%d\t%d\t%d\t%s\n" % (
                    member["class"], member["logged"], member["width"], member["height"],
                    member["cells"], census_text(member["census"])))
        with open(os.path.join(args.out, stem + "_drawn.grid"), "w", encoding="utf-8") as out:
            out.write("# The members drawn in full in the design catalogue, cell for cell.\n")
            for number in sorted(drawn[family]):
                out.write(grid_member_text(members[family][number], drawn[family][number]))
        grid_path = os.path.join(args.out, stem + ".grid")
        if args.skeleton and not os.path.exists(grid_path):
            with open(grid_path, "w", encoding="utf-8") as out:
                out.write(GRID_HEADER % (stem.replace("_", "-").capitalize(), len(members[family])))
                for member in members[family]:
                    rows = drawn[family].get(member["number"])
                    if rows is None:
                        rows = [["."] * member["width"] for _ in range(member["height"])]
                    out.write(grid_member_text(member, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
