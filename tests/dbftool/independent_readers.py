"""Tables made by dbftool (d4create and d4append) read by independent dBASE
readers, Debian's python3-dbfread and python3-dbf, and a table written by
python3-dbf read by dbftool. Run by ctest with the system interpreter:

    /usr/bin/python3 independent_readers.py PATH/TO/dbftool
"""
import datetime
import os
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
        failures.append("%s: got %r, expected %r" % (what, got, expected))


FIELDS = "NAME C 20, QTY N 5, PRICE N 10 2, RATE F 8 3, BORN D, OK L"
CSV = (
    "NAME,QTY,PRICE,RATE,BORN,OK,_deleted\n"
    "Ann,1,0.5,1.25,1999-12-31,T,\n"
    "\"Smith, John\",-42,-123456.78,,20000229,F,\n"
    "  leading,,,0.001,,?,\n"
    "gone,7,7,7,00010101,Y,*\n"
    "\x81ber,99999,9999999.99,-99.999,99991231,n,\n"
)
# What the readers should see, deleted records apart.
EXPECTED = [
    ("Ann", 1, 0.5, 1.25, datetime.date(1999, 12, 31), True),
    ("Smith, John", -42, -123456.78, None, datetime.date(2000, 2, 29), False),
    ("  leading", None, None, 0.001, None, None),
    ("\u00fcber", 99999, 9999999.99, -99.999, datetime.date(9999, 12, 31), False),
]
DELETED = ("gone", 7, 7.0, 7.0, datetime.date(1, 1, 1), True)


def dbftool(tool, *args, stdin=None):
    return subprocess.run([tool, *args], input=stdin, capture_output=True)


def read_with_dbfread(path):
    table = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict")
    check("dbfread version byte", table.header.dbversion, 3)
    check("dbfread record count", table.header.numrecords, 5)
    check("dbfread field names", table.field_names,
          ["NAME", "QTY", "PRICE", "RATE", "BORN", "OK"])
    rows = [tuple(r.values()) for r in table]
    check("dbfread records", len(rows), len(EXPECTED))
    for i, (row, expected) in enumerate(zip(rows, EXPECTED)):
        for name, got, want in zip(table.field_names, row, expected):
            if isinstance(want, float) and got is not None:
                got = round(float(got), 6)
            check("dbfread record %d %s" % (i + 1, name), got, want)
    deleted = [tuple(r.values()) for r in table.deleted]
    check("dbfread deleted", [d[0] for d in deleted], [DELETED[0]])


def read_with_dbf(path):
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        check("dbf record count", len(table), 5)
        live = []
        for record in table:
            values = [record[name] for name in table.field_names]
            values[0] = values[0].rstrip()
            if dbf.is_deleted(record):
                check("dbf deleted record", values[0], DELETED[0])
                continue
            live.append(values)
        check("dbf records", len(live), len(EXPECTED))
        for i, (row, expected) in enumerate(zip(live, EXPECTED)):
            check("dbf record %d NAME" % (i + 1), row[0], expected[0])
            check("dbf record %d QTY" % (i + 1), row[1], expected[1])
            if expected[2] is not None:
                check("dbf record %d PRICE" % (i + 1), round(row[2], 6), expected[2])
            if expected[4] is not None:
                check("dbf record %d BORN" % (i + 1), row[4], expected[4])
            if expected[5] is not None:
                check("dbf record %d OK" % (i + 1), bool(row[5]), expected[5])
    finally:
        table.close()


def written_by_dbf(tool, directory):
    """A table written by python3-dbf, dumped by dbftool."""
    path = os.path.join(directory, "PEERMADE.DBF")
    table = dbf.Table(path, "NAME C(15); QTY N(5,0); PRICE N(8,2); BORN D; OK L",
                      dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    table.append(("Zed", 5, 2.5, datetime.date(2024, 2, 29), True))
    table.append(("Quote \"q\"", -3, -0.75, None, False))
    table.append(("gone", 1, 1, None, None))
    dbf.delete(table[2])
    table.close()
    run = dbftool(tool, "dump", path)
    check("dbftool dump exit", run.returncode, 0)
    check("dbftool dump errors", run.stderr, b"")
    lines = run.stdout.decode("latin-1").split("\n")
    check("dbftool dump header", lines[0], "_recno,_deleted,NAME,QTY,PRICE,BORN,OK")
    check("dbftool dump 1", lines[1], "1,,Zed,5,2.50,20240229,T")
    check("dbftool dump 2", lines[2], '2,,"Quote ""q""",-3,-0.75,,F')
    check("dbftool dump 3 deleted", lines[3].split(",")[:3], ["3", "*", "gone"])


def json_read_back(tool, path):
    """dump --format json read by python's json and by jq: numbers as
    numbers, logicals true/false, dates ISO, blank values null."""
    import json
    run = dbftool(tool, "dump", path, "--format", "json", "--meta", "--codepage", "437")
    check("dump json exit", run.returncode, 0)
    rows = json.loads(run.stdout.decode("utf-8"))
    live = [r for r in rows if not r["_deleted"]]
    check("json records", len(live), len(EXPECTED))
    for i, (row, expected) in enumerate(zip(live, EXPECTED)):
        got = (row["NAME"], row["QTY"], row["PRICE"], row["RATE"], row["BORN"], row["OK"])
        want = tuple(v.isoformat() if isinstance(v, datetime.date) else v for v in expected)
        check("json record %d" % (i + 1), got, want)
    run = dbftool(tool, "dump", path, "--format", "jsonl", "--codepage", "437")
    lines = run.stdout.decode("utf-8").splitlines()
    check("jsonl lines", [json.loads(line)["NAME"] for line in lines][0], "Ann")
    jq = subprocess.run(["jq", "-r", ".[1].NAME, (.[0].PRICE * 2)"], capture_output=True,
                        input=dbftool(tool, "dump", path, "--format", "json").stdout)
    check("jq reads the json", jq.stdout.decode(), "Smith, John\n1\n")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "T.DBF")
        run = dbftool(tool, "create", path, FIELDS, stdin=CSV.encode("latin-1"))
        check("dbftool create exit", run.returncode, 0)
        check("dbftool create errors", run.stderr, b"")
        if run.returncode == 0:
            with open(path, "rb") as f:
                image = f.read()
            check("end marker", image[-1:], b"\x1a")
            read_with_dbfread(path)
            read_with_dbf(path)
            json_read_back(tool, path)
        written_by_dbf(tool, directory)
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
