#!/usr/bin/env python3
"""readme_man.py: a program's manual page (roff, section 1) made from its
section of the README ("## name" up to the next "## "), so that the page says
what the README says and is never edited by hand. It knows the Markdown the
README uses: ### headings, paragraphs, - lists (two levels), ``` blocks, |
tables, `code`, **bold** and *emphasis*.

Usage: readme_man.py README.md NAME VERSION OUT
"""
import re
import sys


def inline(text):
    text = text.replace('\\', '\\e')
    text = text.replace('-', '\\-')
    text = re.sub(r'`([^`]+)`', r'\\fB\1\\fR', text)
    text = re.sub(r'\*\*([^*]+)\*\*', r'\\fB\1\\fR', text)
    text = re.sub(r'(?<![\w*])\*([^*\s][^*]*)\*(?!\w)', r'\\fI\1\\fR', text)
    return text


def line_safe(text):
    """A roff text line: one that starts with . or ' would be a request."""
    return '\\&' + text if text[:1] in ('.', "'") else text


def section(readme, name):
    lines = readme.split('\n')
    try:
        start = lines.index('## ' + name)
    except ValueError:
        sys.exit('readme_man.py: the README has no section "## %s"' % name)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith('## ')), len(lines))
    return lines[start + 1:end]


def convert(body, name, version):
    # Left-aligned text: table cells are too narrow to be justified.
    out = ["'\\\" t", '.TH %s 1 "" "vandrel %s" "User Commands"' % (name.upper(), version),
           '.ad l']
    text = [l for l in body if not l.strip().startswith('<!--')]
    # NAME: the first sentence of the section.
    first = ' '.join(l.strip() for l in text[:next((i for i, l in enumerate(text[1:], 1)
                                                    if not l.strip()), len(text))] if l.strip())
    first = re.sub(r'`([^`]+)`', r'\1', first.split('. ')[0].rstrip('.'))
    first = re.sub(r'\*+', '', first)
    out += ['.SH NAME', '%s \\- %s' % (name, inline(first[0].lower() + first[1:]))]
    out.append('.SH DESCRIPTION')
    i = 0
    para = []

    def flush():
        if para:
            out.append('.PP')
            out.extend(line_safe(inline(p)) for p in para)
            para.clear()

    while i < len(text):
        line = text[i]
        stripped = line.strip()
        if line.startswith('### '):
            flush()
            out.append('.SH ' + inline(line[4:].strip().upper()))
            i += 1
        elif stripped.startswith('```'):
            flush()
            out += ['.PP', '.RS 4', '.nf']
            i += 1
            while i < len(text) and not text[i].strip().startswith('```'):
                out.append(line_safe(text[i].strip('\n').replace('\\', '\\e').lstrip()
                                     if not text[i].startswith('  ') else
                                     text[i][2:].replace('\\', '\\e')))
                i += 1
            out += ['.fi', '.RE']
            i += 1
        elif stripped.startswith('|'):
            flush()
            rows = []
            while i < len(text) and text[i].strip().startswith('|'):
                cells = [c.strip() for c in text[i].strip().strip('|').split('|')]
                if not all(re.match(r'^:?-+:?$', c) for c in cells):
                    rows.append(cells)
                i += 1
            width = max(len(r) for r in rows)
            # The last column takes the rest of the line; every column wraps a
            # long cell, the others are as wide as their widest short cell.
            out += ['.TS', 'allbox tab(\t);', ' '.join(['lb'] * width),
                    ' '.join(['l'] * (width - 1) + ['lx']) + '.']
            for row in rows:
                row = row + [''] * (width - len(row))
                cells = ['T{\n%s\nT}' % inline(c) if len(c) > 20 or k == width - 1 else inline(c)
                         for k, c in enumerate(row)]
                out.append('\t'.join(cells))
            out.append('.TE')
        elif re.match(r'^\s*- ', line):
            flush()
            depth = 1 if line.startswith('  ') else 0
            item = [re.sub(r'^\s*- ', '', line)]
            i += 1
            while i < len(text) and text[i].strip() and not re.match(r'^\s*- ', text[i]) \
                    and not text[i].strip().startswith(('```', '|')):
                item.append(text[i].strip())
                i += 1
            if depth:
                out += ['.RS 4', '.IP \\(bu 2']
            else:
                out.append('.IP \\(bu 2')
            out.extend(line_safe(inline(t)) for t in item)
            if depth:
                out.append('.RE')
        elif not stripped:
            flush()
            i += 1
        else:
            para.append(stripped)
            i += 1
    flush()
    return '\n'.join(out) + '\n'


def main():
    readme, name, version, out = sys.argv[1:5]
    with open(readme, encoding='utf-8') as f:
        body = section(f.read(), name)
    with open(out, 'w', encoding='utf-8') as f:
        f.write(convert(body, name, version))


if __name__ == '__main__':
    main()
