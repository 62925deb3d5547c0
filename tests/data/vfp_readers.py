# vfp_readers.py TABLE EXPECTED: reads a table of the newer form, written by
# the engine (tests/data/vfp_test.cpp), with Debian's python3-dbf and
# python3-dbfread and compares every value with EXPECTED (JSON: a list of
# records, each a map of field name to value; null for NULL, a date-time as
# "YYYY-MM-DD HH:MM:SS.mmm", a date as "YYYYMMDD", currency as text with 4
# decimals, bytes of a general field as hex). dbfread knows no NULL: its
# values of NULL fields are not compared. Exit status 0 when all agree.
import datetime
import decimal
import json
import sys

import dbf
import dbfread


def norm(value):
    if value is None or value is dbf.Null:
        return None
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%d %H:%M:%S.') + '%03d' % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.strftime('%Y%m%d')
    if isinstance(value, decimal.Decimal):
        return '%.4f' % value
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, str):
        return value.rstrip()
    return value


def main():
    table, expected_path = sys.argv[1], sys.argv[2]
    expected = json.load(open(expected_path))
    bad = []
    t = dbf.Table(table)
    t.open()
    if len(t) != len(expected):
        bad.append('python3-dbf: %d records, expected %d' % (len(t), len(expected)))
    for n, (record, want) in enumerate(zip(t, expected), 1):
        for name, value in want.items():
            got = norm(record[name.lower()])
            if name in ('PRICE',) and got is not None and not isinstance(got, str):
                got = '%.4f' % got
            if got != value:
                bad.append('python3-dbf record %d %s: %r, expected %r' % (n, name, got, value))
    t.close()
    rows = list(dbfread.DBF(table, char_decode_errors='strict'))
    if len(rows) != len(expected):
        bad.append('dbfread: %d records, expected %d' % (len(rows), len(expected)))
    for n, (record, want) in enumerate(zip(rows, expected), 1):
        for name, value in want.items():
            if value is None:
                continue
            got = norm(record[name])
            if got is None and value == '':
                continue  # dbfread gives an empty memo (no entry) as None
            if name == 'PRICE' and got is not None and not isinstance(got, str):
                got = '%.4f' % got
            if got != value:
                bad.append('dbfread record %d %s: %r, expected %r' % (n, name, got, value))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
