# same_records.py OLD NEW: the table NEW (a copy or a changed structure of
# OLD made by dbftool) read by Debian's python3-dbf and python3-dbfread: it
# must open in each reader that opens OLD, hold as many records, and give
# every field it shares with OLD (by name) the same value in every record
# (texts without their trailing blanks; an empty memo as None or ''). NULLs
# are compared in neither reader: dbfread knows none, and python3-dbf takes
# a field's NULL bit by its position among all fields, not among the
# nullable ones as the tables' own programs (and the peer's files) do, so
# that its NULLs move when a field is added before another.
# Fields renamed are given as OLDNAME=NEWNAME after the two tables. Exit
# status 0 when both readers agree.
import sys

import dbf
import dbfread


def python_dbf(path):
    table = dbf.Table(path)
    table.open()
    names = [n.upper() for n in table.field_names]
    rows = [dict(zip(names, [None if v is dbf.Null else v for v in record])) for record in table]
    table.close()
    return rows


def python_dbfread(path):
    return [dict(r) for r in dbfread.DBF(path, char_decode_errors='strict')]


def main():
    old, new = sys.argv[1], sys.argv[2]
    renamed = dict(a.upper().split('=') for a in sys.argv[3:])
    bad = []
    for reader, read in (('python3-dbf', python_dbf), ('dbfread', python_dbfread)):
        try:
            before = read(old)
        except Exception:
            continue  # this reader cannot read such a table at all
        try:
            after = read(new)
        except Exception as e:
            bad.append('%s cannot read %s: %s' % (reader, new, e))
            continue
        if len(before) != len(after):
            bad.append('%s: %d records, %d before' % (reader, len(after), len(before)))
        for n, (a, b) in enumerate(zip(before, after), 1):
            for name, value in a.items():
                other = renamed.get(name, name)
                if name.upper() == '_NULLFLAGS' or other not in b:
                    continue  # the bits of the fields each table has
                mine = b[other]
                if isinstance(mine, str) and isinstance(value, str):
                    mine, value = mine.rstrip(), value.rstrip()  # a field made wider
                if mine is None and value == '' or value is None and mine == '':
                    continue  # dbfread: an empty memo without an entry, or with one
                if mine is None or value is None:
                    continue  # a NULL (python3-dbf's by its own bit rule)
                if mine != value:
                    bad.append('%s record %d %s: %r, before %r' % (reader, n, other, mine, value))
    for line in bad[:20]:
        print(line)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
