#!/usr/bin/env python3
"""pages.py: the pages of the API reference that are made from the headers
rather than written by hand, as Doxygen input (.dox) in OUT_DIR:

  groups.dox      one group per layer, named and described as engine/engine4.h
                  lists the layers (the order there is the order here), and
                  the window library's and the platform layer's groups;
  format_*.dox    one page per file format (formats.txt says which headers
                  describe which format): the opening comment of each of
                  those headers after its first paragraph, its layout tables
                  (OFFSET / SIZE / MEANING and the like) as tables.

Every header under engine/ whose comments hold a layout table (a table whose
first column is OFFSET or POSITION) must belong to a format page: a layout
written elsewhere would otherwise be missing from the reference, so that is
an error. Usage: pages.py SOURCE_ROOT OUT_DIR
"""
import glob
import os
import re
import sys

SPECIAL = re.compile(r'([\\@<>&#%$])')


def escape(text):
    return SPECIAL.sub(r'\\\1', text)


def opening_comment(path):
    texts = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.startswith('//'):
                break
            body = line[2:]
            texts.append(body[1:] if body.startswith(' ') else body)
    return texts


def blocks(texts):
    """Paragraphs ('para', [lines]) and indented runs ('indented', [lines])."""
    out = []
    for t in texts:
        kind = 'indented' if t.startswith('  ') else ('blank' if not t.strip() else 'para')
        if kind == 'blank':
            if out and out[-1][0] == 'indented':
                out[-1][1].append('')
            else:
                out.append(('blank', []))
            continue
        if out and out[-1][0] == kind:
            out[-1][1].append(t)
        else:
            out.append((kind, [t]))
    for kind, lines in out:
        while kind == 'indented' and lines and not lines[-1]:
            lines.pop()
    return [b for b in out if b[0] != 'blank']


HEADER_WORD = re.compile(r'^[A-Z][A-Z0-9 ]*$')


def cells(line):
    """(start column, text) of the pieces of a line split at two blanks or more."""
    return [(m.start(), m.group(0)) for m in re.finditer(r'\S+(?: \S+)*', line)]


def is_header(line):
    """A row of column names: OFFSET  SIZE  MEANING, STATE  ENTERED BY ..."""
    head = cells(line)
    return len(head) >= 2 and bool(HEADER_WORD.match(head[0][1]))


def segments(lines):
    """An indented run as ('table', lines), ('caption', text) and
    ('verbatim', lines): a table runs from its row of column names to a blank
    line or a caption (a line ending in ':' right above another table's row
    of names); what is not in a table is kept as written."""
    out = []
    for k, line in enumerate(lines):
        nxt = lines[k + 1] if k + 1 < len(lines) else ''
        if is_header(line):
            out.append(['table', [line]])
        elif line.rstrip().endswith(':') and is_header(nxt):
            out.append(['caption', line.strip()])
        elif not line.strip():
            out.append(['blank', None])
        elif out and out[-1][0] in ('table', 'verbatim'):
            out[-1][1].append(line)
        else:
            out.append(['verbatim', [line]])
    return [(kind, body) for kind, body in out if kind != 'blank']


def table_of(lines):
    """(column names, rows of cells) of a table's lines."""
    head = cells(lines[0])
    starts = [c for c, _ in head]
    rows = []
    for line in lines[1:]:
        pieces = cells(line)
        if not pieces:
            continue
        continued = bool(rows) and pieces[0][0] > starts[0]
        row = [''] * len(starts)
        for col, text in pieces:
            k = max([i for i, s in enumerate(starts) if s <= col] or [0])
            # A piece set in deeper than its column is a line of its own.
            joint = '<br>' if col > starts[k] else ' '
            row[k] = row[k] + ('  ' if row[k] else '') + escape(text)
            if continued:
                rows[-1][k] = (rows[-1][k] + joint + escape(text)) if rows[-1][k] else escape(text)
        if not continued:
            rows.append(row)
    return [escape(t) for _, t in head], rows


def is_layout(lines):
    return any(kind == 'table' and cells(body[0])[0][1] in ('OFFSET', 'POSITION')
               for kind, body in segments(lines))


def render(texts):
    out = []
    for kind, lines in blocks(texts):
        if kind == 'para':
            out.append(escape(' '.join(l.strip() for l in lines)))
            out.append('')
            continue
        for part, body in segments(lines):
            if part == 'caption':
                out.append(escape(body))
            elif part == 'table':
                names, rows = table_of(body)
                out.append('<table>')
                out.append('<tr>' + ''.join('<th>%s</th>' % n for n in names) + '</tr>')
                for row in rows:
                    out.append('<tr>' + ''.join('<td>%s</td>' % c for c in row) + '</tr>')
                out.append('</table>')
            else:
                indent = min(len(l) - len(l.lstrip()) for l in body if l.strip())
                out.append('\\verbatim')
                out.extend(l[indent:] for l in body)
                out.append('\\endverbatim')
            out.append('')
    return out


def layers(root):
    """(folder, description) of each layer as engine/engine4.h lists them."""
    found = []
    for t in opening_comment(os.path.join(root, 'engine', 'engine4.h')):
        m = re.match(r'^\s+engine/(\w+)\s{2,}(.*)$', t)
        if m:
            found.append([m.group(1), m.group(2).strip()])
        elif found and re.match(r'^\s{6,}\S', t):
            found[-1][1] += ' ' + t.strip()
        elif found and not t.strip():
            break
    if not found:
        sys.exit('pages.py: engine/engine4.h lists no layers')
    return found


def write(path, lines):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    root, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)

    groups = ['/** \\defgroup engine The engine', 'engine/engine4.h, the one header a program '
              'includes, and its layers from the bottom up. */']
    for name, text in layers(root):
        groups.append('/** \\defgroup engine_%s engine/%s' % (name, name))
        groups.append('\\ingroup engine')
        groups.append(escape(text[0].upper() + text[1:]) + '. */')
    groups.append('/** \\defgroup winlib winlib: the text window library')
    groups.append('Windows, menus and data-entry fields on the text screen; uses engine_base only. */')
    groups.append('/** \\defgroup platform platform: the DOS and BIOS services beneath')
    groups.append('The parts of it the public headers name. */')
    write(os.path.join(out_dir, 'groups.dox'), groups)

    covered = set()
    with open(os.path.join(root, 'docs', 'formats.txt'), encoding='utf-8') as f:
        specs = [l.split('|') for l in f if l.strip() and not l.startswith('#')]
    for name, title, headers in specs:
        name, title, headers = name.strip(), title.strip(), headers.split()
        page = ['/** \\page format_%s %s' % (name, escape(title)), '']
        page.append('Made from the layout tables of %s, where the code that reads and '
                    'writes these bytes keeps them.' % ', '.join(headers))
        page.append('')
        for header in headers:
            path = os.path.join(root, header)
            if not os.path.exists(path):
                sys.exit('docs/formats.txt: %s is missing' % header)
            covered.add(header)
            texts = opening_comment(path)
            # The first paragraph says what the header holds; the layout follows.
            start = next((i for i, t in enumerate(texts) if not t.strip()), len(texts))
            page.append('\\section format_%s_%s %s' % (name, re.sub(r'\W', '_', header), header))
            page.append('')
            page.extend(render(texts[start:]))
        page.append('*/')
        write(os.path.join(out_dir, 'format_%s.dox' % name), page)

    missing = []
    for path in sorted(glob.glob(os.path.join(root, 'engine', '**', '*.h'), recursive=True)):
        header = os.path.relpath(path, root).replace(os.sep, '/')
        if header in covered:
            continue
        with open(path, encoding='utf-8') as f:
            comments = [l.strip()[2:] for l in f if l.lstrip().startswith('//')]
        texts = [t[1:] if t.startswith(' ') else t for t in comments]
        if any(kind == 'indented' and is_layout(lines) for kind, lines in blocks(texts)):
            missing.append(header)
    if missing:
        sys.exit('layout tables in headers no format page takes (docs/formats.txt): ' +
                 ', '.join(missing))


if __name__ == '__main__':
    main()
