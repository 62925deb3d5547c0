# dbf_made_tables.py DBFTOOL: tables made by Debian's python3-dbf in each
# format it offers (dBASE III and Clipper with DBT memo files, FoxPro, Visual
# FoxPro with NULLs, binary numbers, currency, date-times and memos) read
# through `dbftool dump --format json` exactly as python3-dbf reads them; then
# each table's first memo text replaced and a record appended by dbftool, and
# the table read back by python3-dbf and dbfread: the changed and the new
# texts as written, every other value as before. Exit status 0 when every
# value agrees.
import datetime
import decimal
import json
import os
import shutil
import subprocess
import sys
import tempfile

import dbf
import dbfread

ROWS = [
    ('Baker', 5, None, decimal.Decimal('12.5'), 0.1,
     datetime.datetime(2024, 2, 29, 13, 14, 15, 678000), datetime.date(2000, 1, 1), True,
     'hello\r\nworld', 12.34),
    (None, -7, 3, None, None, None, None, None, None, -0.5),
    ('Zoe', 2147483646, -2147483647, decimal.Decimal('-0.0001'), 1e300,
     datetime.datetime(1776, 7, 4, 12, 0, 0), datetime.date(9999, 12, 31), False, 'x' * 300, 0),
]

TABLES = {
    # dBASE III and Clipper keep memos in a DBT file.
    'PYDB3': ('db3', 'name C(20); amt N(10,2); born D; ok L; note M',
              [(r[0] or '', r[9], r[6], r[7], r[8] or '') for r in ROWS]),
    'PYCLP': ('clp', 'name C(20); amt N(10,2); note M',
              [(r[0] or '', r[9], r[8] or '') for r in ROWS]),
    'PYFP': ('fp', 'name C(20); amt N(10,2); born D; ok L; note M',
             [(r[0] or '', r[9], r[6], r[7], r[8] or '') for r in ROWS]),
    'PYVFP': ('vfp', 'name C(20) null; qty I; score I null; price Y null; weight B null; '
                     'stamp T null; born D null; ok L null; note M null; amt N(10,2)', ROWS),
}


def norm(value):
    """A value as python3-dbf gives it, in the form of dbftool's json."""
    if value is None or value is dbf.Null:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y%m%d %H:%M:%S.') + '%03d' % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.strftime('%Y-%m-%d')
    if isinstance(value, (int, float, decimal.Decimal)):
        return float(value)
    return str(value).rstrip()


def ours(value):
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    try:
        return float(value) if value.strip() and value.strip()[0] in '+-0123456789.' and \
            'e' in value else value
    except ValueError:
        return value


def changed_back(tool, name, path, names, theirs, bad):
    """Record 1's NOTE replaced and a record appended by dbftool, read back."""
    steps = [[tool, 'replace', path, 'NOTE', '"changed by dbftool"', '--where', 'RECNO() = 1'],
             [tool, 'append', path]]
    row = 'NAME,NOTE\nnew,"appended\r\nby dbftool"\n'
    for step in steps:
        out = subprocess.run(step, input=row if step[1] == 'append' else None,
                             capture_output=True, text=True)
        if out.returncode != 0:
            bad.append('%s: dbftool %s: %s' % (name, step[1], out.stderr.strip()))
            return
    want = [list(r) for r in theirs]
    note = names.index('NOTE')
    want[0][note] = 'changed by dbftool'
    added = {'NAME': 'new', 'NOTE': 'appended\r\nby dbftool'}
    table = dbf.Table(path)
    table.open()
    got = [[norm(v) for v in record] for record in table]
    table.close()
    rows = [[norm(record[f]) for f in names]
            for record in dbfread.DBF(path, char_decode_errors='strict')]
    for reader, records in (('python3-dbf', got), ('dbfread', rows)):
        if len(records) != len(want) + 1:
            bad.append('%s: %s reads %d records after the changes, expected %d' %
                       (name, reader, len(records), len(want) + 1))
            continue
        for n, (mine, expected) in enumerate(zip(records, want), 1):
            for field, value, other in zip(names, expected, mine):
                if reader == 'dbfread' and value is None:
                    continue  # dbfread knows no NULL
                if other is None and value == '':
                    other = ''  # dbfread: an empty memo or a blank text
                if other != value:
                    bad.append('%s record %d %s after the changes: %s %r, expected %r' %
                               (name, n, field, reader, other, value))
        for field, value in added.items():
            other = records[-1][names.index(field)]
            if other != value:
                bad.append('%s appended record %s: %s %r, expected %r' %
                           (name, field, reader, other, value))


def main():
    tool = sys.argv[1]
    folder = tempfile.mkdtemp(prefix='dbf_made_')
    bad = []
    for name, (kind, spec, rows) in TABLES.items():
        path = os.path.join(folder, name + '.DBF')
        table = dbf.Table(path, spec, dbf_type=kind, codepage='cp1252')
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row)
        table.close()
        table.open()
        theirs = [[norm(v) for v in record] for record in table]
        names = [n.upper() for n in table.field_names]
        table.close()
        out = subprocess.run([tool, 'dump', '--format', 'json', '--codepage', '1252', path],
                             capture_output=True, text=True)
        if out.returncode != 0:
            bad.append('%s: dbftool: %s' % (name, out.stderr.strip()))
            continue
        got = json.loads(out.stdout)
        if len(got) != len(theirs):
            bad.append('%s: %d records, python3-dbf %d' % (name, len(got), len(theirs)))
        for n, (mine, want) in enumerate(zip(got, theirs), 1):
            for field, value in zip(names, want):
                v = ours(mine.get(field))
                if isinstance(value, str) and v is None:
                    v = ''  # a blank text or an empty memo: no value in json
                if v != value:
                    bad.append('%s record %d %s: dbftool %r, python3-dbf %r' % (name, n, field, v, value))
        changed_back(tool, name, path, names, theirs, bad)
    shutil.rmtree(folder)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
