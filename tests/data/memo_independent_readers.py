"""Tables with memo texts written by the engine (through memo_helper) read by
independent readers, Debian's python3-dbfread and python3-dbf, for block
sizes 32, 64, 512 and 16384 and texts of 0 bytes, a block minus 8, a block,
a block plus one and 1 MB (CR LF, tabs, bytes above 127 and NULs among
them); and a table with memos written by python3-dbf read by the engine.
Run by ctest with the system interpreter:

    /usr/bin/python3 memo_independent_readers.py PATH/TO/memo_helper
"""
import os
import random
import subprocess
import sys
import tempfile

try:
    import dbf
    import dbfread
except ImportError as missing:
    sys.exit("independent readers missing (%s): install python3-dbfread and "
             "python3-dbf, as scripts/deps.sh does" % missing)

failures = []


def check(what, got, expected):
    if got != expected:
        shown_got = got if not isinstance(got, bytes) or len(got) < 80 else got[:80] + b"..."
        shown_want = (expected if not isinstance(expected, bytes) or len(expected) < 80
                      else expected[:80] + b"...")
        failures.append("%s: got %r (%s bytes), expected %r (%s bytes)" % (
            what, shown_got, len(got) if got is not None else None, shown_want,
            len(expected) if expected is not None else None))


def texts_for(block_size):
    rng = random.Random(block_size)
    alphabet = b"abcdefghij \r\n\t\x82\xe1\x81"

    def text(n):
        return bytes(rng.choice(alphabet) for _ in range(n))

    return [
        b"",
        text(block_size - 8),
        text(block_size),
        text(block_size + 1),
        text(1 << 20),
        b"z\x00z",
        b"last",
    ]


def make(helper, folder, block_size, texts):
    files = []
    for i, t in enumerate(texts):
        name = os.path.join(folder, "text%d_%d" % (block_size, i))
        with open(name, "wb") as f:
            f.write(t)
        files.append(name)
    table = os.path.join(folder, "M%d.DBF" % block_size)
    run = subprocess.run([helper, "make", table, str(block_size)] + files, capture_output=True)
    if run.returncode != 0:
        failures.append("memo_helper make %d: %s" % (block_size, run.stderr.decode(errors="replace")))
        return None
    return table


def read_with_dbfread(table, block_size, texts):
    what = "dbfread block %d" % block_size
    t = dbfread.DBF(table, raw=False, encoding="latin-1", char_decode_errors="strict")
    check(what + " version", t.header.dbversion, 0xF5)
    rows = list(t)
    check(what + " records", len(rows), len(texts))
    for i, (row, want) in enumerate(zip(rows, texts)):
        got = row["NOTES"]
        if got is None:
            got = b""
        elif isinstance(got, str):
            got = got.encode("latin-1")
        check("%s record %d" % (what, i + 1), bytes(got), want)


def read_with_dbf(table, block_size, texts):
    what = "dbf block %d" % block_size
    t = dbf.Table(table, codepage="cp437")
    t.open(dbf.READ_ONLY)
    try:
        check(what + " records", len(t), len(texts))
        for i, (record, want) in enumerate(zip(t, texts)):
            got = record["notes"]
            got = got.encode("cp437") if isinstance(got, str) else (got or b"")
            check("%s record %d" % (what, i + 1), bytes(got), want)
    finally:
        t.close()


def dbf_writes_engine_reads(helper, folder):
    """A FoxPro table with memos made by python3-dbf, read by the engine."""
    table = os.path.join(folder, "PYDBF.DBF")
    texts = ["", "one line", "two\r\nlines\tand tab", "x" * 5000, "é ü ß"]
    t = dbf.Table(table, "ID N(4,0); NOTES M", dbf_type="fp", codepage="cp437")
    t.open(dbf.READ_WRITE)
    for i, text in enumerate(texts):
        t.append((i + 1, text))
    t.close()
    out = os.path.join(folder, "pydbf_texts")
    os.mkdir(out)
    run = subprocess.run([helper, "texts", table, out], capture_output=True)
    if run.returncode != 0:
        failures.append("memo_helper texts: %s" % run.stderr.decode(errors="replace"))
        return
    for i, text in enumerate(texts):
        with open(os.path.join(out, "%d.txt" % (i + 1)), "rb") as f:
            got = f.read()
        check("engine reading dbf record %d" % (i + 1), got, text.encode("cp437"))


def main():
    helper = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        for block_size in (32, 64, 512, 16384):
            texts = texts_for(block_size)
            table = make(helper, folder, block_size, texts)
            if table is None:
                continue
            read_with_dbfread(table, block_size, texts)
            read_with_dbf(table, block_size, texts)
        dbf_writes_engine_reads(helper, folder)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("independent readers agree")


main()
