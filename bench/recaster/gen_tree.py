#!/usr/bin/env python3
"""Makes the benchmark input of the converter: a conversion table of 200
FROM/TO pairs (CSV, record order = row order) and a tree of C sources of the
requested size that use those names at a realistic density.

usage: gen_tree.py OUT_DIR [MEGABYTES]

OUT_DIR/table.csv    FROM,TO rows; some FROM texts start like others, longer
                     ones listed first and a few shorter ones first on purpose,
                     so that record order decides
OUT_DIR/src/dNN/*.c  the sources, in 20 directories
The output is the same for the same arguments (fixed seed).
"""
import os
import random
import sys

out = sys.argv[1]
megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
rng = random.Random(4242)

families = ["d4", "f4", "i4", "x4", "e4", "u4", "m4", "t4", "r4", "b4"]
verbs = ["open", "close", "seek", "skip", "top", "bottom", "go", "append", "blank",
         "delete", "recall", "pack", "zap", "lock", "unlock", "flush", "refresh",
         "reindex", "select", "tag", "field", "str", "long", "double", "char",
         "assign", "filter", "relate", "init", "exit", "alloc", "free", "name",
         "date", "memo", "read", "write", "create", "position", "count"]
suffixes = ["", "_all", "_str", "_n", "_excl", "_double", "_long", "_get", "_set", "_next"]

pairs = []
seen = set()
while len(pairs) < 160:
    name = rng.choice(families) + rng.choice(verbs) + rng.choice(suffixes)
    if name in seen:
        continue
    seen.add(name)
    new = name.replace("4", "4x_", 1) if rng.random() < 0.5 else name + "_v6"
    pairs.append((name + "(", new + "("))
# Types and constants, with a few deletions (empty TO).
for old, new in [("VBASE4", "HUB4"), ("DATA4_OLD", "DATA4"), ("vbase", "cb"),
                 ("r4success", "0"), ("r4eof", "3"), ("r4locked", "50"),
                 ("S4OLD_MEMO", ""), ("/*5x*/", ""), ("far ", ""), ("huge ", "")]:
    pairs.append((old, new))
# Prefix families: the longer FROM first (it can win), then the shorter.
for base in ["d4seek", "f4assign", "i4tag", "x4list", "u4name", "e4text", "m4block",
             "t4key", "r4relate", "b4leaf"]:
    pairs.append((base + "_str", base))
    pairs.append((base, base + "_double"))
# Shorter first on purpose: the longer one below never matches.
for base in ["d4top", "d4bottom", "f4memo", "i4reindex", "x4sort"]:
    pairs.append((base, base + "_first"))
    pairs.append((base + "_all", base + "_every"))
assert len(pairs) == 200, len(pairs)

os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "table.csv"), "w", newline="") as f:
    f.write("FROM,TO\r\n")
    for a, b in pairs:
        f.write('"%s","%s"\r\n' % (a.replace('"', '""'), b.replace('"', '""')))

froms = [a for a, _ in pairs]
plain = ["count", "index", "buffer", "result", "total", "name", "value", "record",
         "status", "length", "offset", "printf", "memcpy", "strlen", "sizeof",
         "return", "while", "if", "else", "for", "int", "long", "char", "double",
         "unsigned", "static", "const", "struct", "void", "break", "NULL"]


def ident():
    return rng.choice(plain) + ("_" + rng.choice(plain) if rng.random() < 0.3 else "")


def line():
    r = rng.random()
    if r < 0.25:
        call = rng.choice(froms)
        if call.endswith("("):
            return "    rc = %sdb, %s);" % (call, ident())
        return "    %s %s = %s;" % (call, ident(), ident())
    if r < 0.4:
        return "    /* %s %s %s: %s */" % (ident(), ident(), ident(), ident())
    if r < 0.55:
        return "    if (%s < %s)" % (ident(), ident())
    if r < 0.65:
        return "    {"
    if r < 0.75:
        return "    }"
    return "    %s = %s + %s * %d;" % (ident(), ident(), ident(), rng.randrange(1000))


target = megabytes * 1024 * 1024
per_file = 100 * 1024
written = 0
n = 0
while written < target:
    d = os.path.join(out, "src", "d%02d" % (n % 20))
    os.makedirs(d, exist_ok=True)
    lines = ["/* generated source %d */" % n, "#include <stdio.h>", ""]
    size = 0
    fn = 0
    while size < per_file:
        if fn % 30 == 0:
            lines.append("int f%d_%d(int db)" % (n, fn))
            lines.append("{")
        text = line()
        lines.append(text)
        size += len(text) + 1
        fn += 1
        if fn % 30 == 0:
            lines.append("    return 0;")
            lines.append("}")
    lines.append("    return 0;")
    lines.append("}")
    data = "\n".join(lines) + "\n"
    with open(os.path.join(d, "s%04d.c" % n), "w") as f:
        f.write(data)
    written += len(data)
    n += 1
print("%d files, %d bytes" % (n, written))
