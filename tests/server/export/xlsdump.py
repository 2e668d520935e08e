"""Reads a spreadsheet with xlrd and prints its cells as JSON, so the C++
tests can check what another program sees in our export files.

    xlsdump.py FILE                 -> [{"name": ..., "rows": [[cell, ...], ...]}, ...]
    xlsdump.py --stream FILE NAME   -> {"size": n, "sha1": hex} of a compound-file stream

A cell is null (empty), a number, or ["t", text]."""
import hashlib
import json
import sys

import xlrd
from xlrd import compdoc


def dump_book(path):
    book = xlrd.open_workbook(path)
    out = []
    for sh in book.sheets():
        rows = []
        for r in range(sh.nrows):
            row = []
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    row.append(None)
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(cell.value)
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    row.append(["t", cell.value])
                else:
                    row.append(["?", str(cell.value)])
            rows.append(row)
        out.append({"name": sh.name, "rows": rows})
    return out


def dump_stream(path, name):
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=sys.stderr)
    data = bytes(doc.get_named_stream(name))
    return {"size": len(data), "sha1": hashlib.sha1(data).hexdigest()}


if sys.argv[1] == "--stream":
    result = dump_stream(sys.argv[2], sys.argv[3])
else:
    result = dump_book(sys.argv[1])
json.dump(result, sys.stdout, ensure_ascii=False)
