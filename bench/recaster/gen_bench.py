#!/usr/bin/env python3
"""Makes the inputs of the converter's side-by-side benchmark: for each table
a conversion table (CSV, record order = row order) and a tree of C sources
that use its FROM texts at a realistic density, with near misses.

usage: gen_bench.py OUT_DIR [MEGABYTES] [TABLE...]

OUT_DIR/TABLE/table.csv    FROM,TO rows
OUT_DIR/TABLE/fields       the field list of the data file for the table
OUT_DIR/TABLE/src/dNN/*.c  about MEGABYTES of sources in 20 directories,
                           files of about 50 KB, every other one with CR LF
                           line ends, comments with bytes above 127 (code
                           page 437 letters)

Tables (all but small by default):
  present    200 pairs of the earlier benchmark: names of ten families with
             varied first letters, a few prefix families in both orders
  migration  200 renames of a library's calls from one version to the next:
             150 FROM texts start with the same letter, dozens share their
             first five characters; entries that are prefixes of later ones
             (which then never win) and longer ones listed before their
             prefixes
  hard       10 000 pairs whose FROM texts share a 20-character prefix, plus
             single-character FROMs, one of them the prefix's first character
             listed after the long texts, so that each of its occurrences
             walks the shared prefix
  wide       70 000 FROM texts sharing a 2-byte prefix
  memory     65 535 pairs of random 63-character FROM texts and 254-character
             TO texts: the largest table, for the memory figure (its tree
             is at most 10 MB)
  small      the migration table with small files (about 1.6 KB) in one
             directory, src/d00, for the run through the screens: as many
             files as MEGABYTES says, 20 000 when it is 0

The output is the same for the same arguments (fixed seeds).
"""
import os
import random
import sys

out = sys.argv[1]
megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 100
wanted = sys.argv[3:] or ["present", "migration", "hard", "wide", "memory"]

plain = ["count", "index", "buffer", "result", "total", "name", "value", "record",
         "status", "length", "offset", "printf", "memcpy", "strlen", "sizeof",
         "return", "while", "if", "else", "for", "int", "long", "char", "double",
         "unsigned", "static", "const", "struct", "void", "break", "NULL"]
# Comment words in code page 437: é 82, ä 84, ö 94, ü 81, ß E1, ° F8, ± F1.
words437 = ["Gr\x94\xe1e", "Gr\x81\x84e", "r\x82sum\x82", "caf\x82", "\xf1 1",
            "90\xf8", "\x84nderung", "M\x81ller", "na\x8bve", "\x9b5"]


def csv_field(s):
    return '"' + s.replace('"', '""') + '"'


def write_table(path, pairs):
    with open(path, "w", newline="", encoding="latin-1") as f:
        f.write("FROM,TO\r\n")
        for a, b in pairs:
            f.write(csv_field(a) + "," + csv_field(b) + "\r\n")


def write_tree(dest, mb, use, rng, tabs=False, per_file=50 * 1024, dirs=20, files=None):
    """Sources of about mb megabytes (or `files` files) in `dirs` directories;
    use(rng) gives a statement that uses the table (a FROM text, a near miss,
    or both)."""

    def ident():
        return rng.choice(plain) + ("_" + rng.choice(plain) if rng.random() < 0.3 else "")

    def line():
        r = rng.random()
        if r < 0.25:
            return use(rng)
        if r < 0.4:
            w = [ident(), rng.choice(words437), ident(), ident()]
            rng.shuffle(w)
            return "/* %s %s %s: %s */" % tuple(w)
        if r < 0.55:
            return "if (%s < %s)" % (ident(), ident())
        if r < 0.65:
            return "{"
        if r < 0.75:
            return "}"
        return "%s = %s + %s * %d;" % (ident(), ident(), ident(), rng.randrange(1000))

    target = int(mb * 1024 * 1024)
    written = 0
    n = 0
    while (written < target) if files is None else (n < files):
        d = os.path.join(dest, "d%02d" % (n % dirs))
        os.makedirs(d, exist_ok=True)
        indent = "\t" if tabs and n % 3 == 0 else "    "
        lines = ["/* generated source %d */" % n, "#include <stdio.h>", ""]
        size = 0
        fn = 0
        while size < per_file:
            if fn % 30 == 0:
                lines.append("int f%d_%d(int db)" % (n, fn))
                lines.append("{")
            text = indent + line()
            lines.append(text)
            size += len(text) + 1
            fn += 1
            if fn % 30 == 0:
                lines.append(indent + "return 0;")
                lines.append("}")
        lines.append(indent + "return 0;")
        lines.append("}")
        eol = "\r\n" if n % 2 else "\n"
        data = (eol.join(lines) + eol).encode("latin-1")
        with open(os.path.join(d, "s%04d.c" % n), "wb") as f:
            f.write(data)
        written += len(data)
        n += 1
    return n, written


def present():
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
    for old, new in [("VBASE4", "HUB4"), ("DATA4_OLD", "DATA4"), ("vbase", "cb"),
                     ("r4success", "0"), ("r4eof", "3"), ("r4locked", "50"),
                     ("S4OLD_MEMO", ""), ("/*5x*/", ""), ("far ", ""), ("huge ", "")]:
        pairs.append((old, new))
    for base in ["d4seek", "f4assign", "i4tag", "x4list", "u4name", "e4text", "m4block",
                 "t4key", "r4relate", "b4leaf"]:
        pairs.append((base + "_str", base))
        pairs.append((base, base + "_double"))
    for base in ["d4top", "d4bottom", "f4memo", "i4reindex", "x4sort"]:
        pairs.append((base, base + "_first"))
        pairs.append((base + "_all", base + "_every"))
    assert len(pairs) == 200, len(pairs)
    froms = [a for a, _ in pairs]

    def use(rng):
        call = rng.choice(froms)
        if call.endswith("("):
            return "rc = %sdb, %s);" % (call, rng.choice(plain))
        return "%s %s = %s;" % (call, rng.choice(plain), rng.choice(plain))

    return pairs, use, False


def migration():
    # Calls of version 5 and their version 6 names: db_ calls dominate.
    objects = ["open", "close", "go", "skip", "seek", "append", "delete", "recall",
               "pack", "zap", "lock", "unlock", "flush", "field", "tag", "index",
               "read", "write", "create", "reccount", "recno", "blank", "top", "bottom",
               "position", "select", "relate", "filter", "memo", "copy"]
    tails = ["", "_all", "_top", "_bottom", "_n", "_str", "_long", "_next", "_prev",
             "_excl", "_file", "_record", "_tag", "_data", "_double", "_ex"]
    rng = random.Random(5151)
    db = []
    seen = set()
    while len(db) < 150:
        name = "db_" + rng.choice(objects) + rng.choice(tails)
        if name not in seen:
            seen.add(name)
            db.append(name)
    # A migration table lists a name before its longer forms here and there
    # (db_open before db_open_all: the longer one then never wins) and the
    # longer one first elsewhere (db_go_top before db_go).
    rng.shuffle(db)
    pairs = [(n, "vd6_" + n[3:]) for n in db]
    others = []
    for fam, new in [("fld_", "field6_"), ("idx_", "tag6_"), ("mem_", "memo6_"),
                     ("err_", "error6_"), ("vb_", "v6_")]:
        for verb in ["get", "put", "str", "long", "double", "open", "close", "init",
                     "exit", "set"]:
            others.append((fam + verb, new + verb))
    others = others[:40]
    for old, new in [("DBHANDLE", "DATA6"), ("FLDHANDLE", "FIELD6"), ("IDXHANDLE", "TAG6"),
                     ("VBSTATUS", "int"), ("vbase", "cb"), ("VB_SUCCESS", "0"),
                     ("VB_EOF", "3"), ("VB_LOCKED", "50"), ("far ", ""), ("huge ", "")]:
        others.append((old, new))
    pairs += others
    assert len(pairs) == 200, len(pairs)
    froms = [a for a, _ in pairs]
    near = ["db_handle", "db_count", "db_name", "dbname", "db_opened", "db_golden",
            "fld_count", "idx_no", "vbased", "farther", "db_", "d_", "dbx"]

    def use(rng):
        f = rng.choice(froms)
        r = rng.random()
        if r < 0.2:
            return "%s = %s;" % (rng.choice(near), rng.choice(near))
        if f[0].islower() and f.endswith(tuple("abcdefghijklmnopqrstuvwxyz")):
            return "rc = %s(db, %s, %s);" % (f, rng.choice(near), rng.choice(plain))
        return "%s%s %s;" % (f, "" if f.endswith(" ") else " *", rng.choice(plain))

    return pairs, use, False


def hard():
    prefix = "vnd_compat_layer_v5_"
    assert len(prefix) == 20
    rng = random.Random(777)
    parts = ["open", "close", "read", "write", "seek", "lock", "unlock", "flush", "get",
             "set", "put", "init", "exit", "alloc", "free", "copy", "move", "find",
             "next", "prev", "first", "last", "count", "size", "name", "type", "tag",
             "key", "data", "memo", "field", "record", "index", "block", "page",
             "node", "leaf", "root", "path", "file"]
    names = set()
    while len(names) < 10000:
        n = rng.choice(parts) + "_" + rng.choice(parts)
        if rng.random() < 0.5:
            n += "_" + rng.choice(parts)
        if rng.random() < 0.3:
            n += str(rng.randrange(10))
        names.add(n)
    names = sorted(names)
    rng.shuffle(names)
    pairs = [("\t", "\t\t"), ("`", "'"), ("\x82", "e")]
    pairs += [(prefix + n, "vnd6_" + n) for n in names]
    pairs += [("v", "V"), ("e", "E"), (";", ";")]
    assert len(pairs) == 10006
    missing = ["zzz_" + p for p in parts]

    def use(rng):
        r = rng.random()
        if r < 0.6:
            n = rng.choice(names)
        elif r < 0.8:
            n = rng.choice(missing)  # the whole shared prefix, then no entry
        else:
            n = rng.choice(names)[:-1]  # cut short by one character
        return "rc = %s%s(vb, %s);" % (prefix, n, rng.choice(plain))

    return pairs, use, True


def wide():
    rng = random.Random(7000)
    parts = ["alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta", "iota",
             "zeta", "eta", "rho", "tau", "phi", "chi", "psi", "mu", "nu", "xi", "pi",
             "red", "green", "blue", "cyan", "black", "white", "grey", "pink", "gold",
             "lime", "navy", "teal", "olive", "plum", "rose", "sand", "snow", "wine",
             "ash", "oak", "elm", "fir", "yew", "box", "bay", "ivy", "fig", "nut"]
    names = set()
    while len(names) < 70000:
        n = "g_" + rng.choice(parts) + rng.choice(parts)
        if rng.random() < 0.7:
            n += rng.choice(parts)
        if rng.random() < 0.5:
            n += str(rng.randrange(100))
        names.add(n)
    names = sorted(names)
    rng.shuffle(names)
    pairs = [(n, "ctx->" + n[2:]) for n in names]
    near = ["g_" + p for p in parts] + ["g_count", "g_", "gx_total"]

    def use(rng):
        a = rng.choice(names) if rng.random() < 0.7 else rng.choice(near)
        b = rng.choice(names) if rng.random() < 0.5 else rng.choice(near)
        return "%s = %s + 1;" % (a, b)

    return pairs, use, False


def memory():
    rng = random.Random(65535)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    names = set()
    while len(names) < 65535:
        names.add("".join(rng.choices(alphabet, k=63)))
    names = sorted(names)
    rng.shuffle(names)
    pairs = [(n, n + "_" + "".join(rng.choices(alphabet, k=190))) for n in names]

    def use(rng):
        return "%s(db);" % rng.choice(names)

    return pairs, use, False


def small():
    return migration()


makers = {"present": present, "migration": migration, "hard": hard, "wide": wide,
          "memory": memory, "small": small}
for name in wanted:
    pairs, use, tabs = makers[name]()
    dest = os.path.join(out, name)
    os.makedirs(dest, exist_ok=True)
    write_table(os.path.join(dest, "table.csv"), pairs)
    rng = random.Random(sum(map(ord, name)))
    if name == "small":
        files, size = write_tree(os.path.join(dest, "src"), 0, use, rng, tabs,
                                 per_file=1536, dirs=1, files=int(megabytes) or 20000)
    else:
        # The memory table is measured on a small tree: its point is its size.
        mb = megabytes if name != "memory" else min(megabytes, 10)
        files, size = write_tree(os.path.join(dest, "src"), mb, use, rng, tabs)
    from_width = max(len(a) for a, _ in pairs)
    to_width = max(1, max(len(b) for _, b in pairs))
    with open(os.path.join(dest, "fields"), "w") as f:
        f.write("FROM C %d, TO C %d\n" % (from_width, to_width))
    print("%-9s %6d pairs  %5d files  %d bytes" % (name, len(pairs), files, size))
