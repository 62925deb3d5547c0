#!/usr/bin/env python3
"""doxygen_filter.py: turns the plain comments of a public header into the
documentation Doxygen reads, so that the headers need no markup of their own.

Doxygen runs it on each input file (INPUT_FILTER) and reads what it prints:

  - the comment that opens the file becomes the file's documentation, in the
    group of its layer (the folder: engine/base is group engine_base);
  - a comment block that stands directly above a declaration documents it;
  - a comment after a declaration on its line ("int x; // meaning"), and the
    comment lines aligned under it, document that declaration;
  - indented lines inside a comment (layout tables, examples) are kept as
    they are written;
  - one comment above a row of declarations without comments of their own
    (a family of constants, say) documents each of them;
  - other comments (section rules, a paragraph followed by a blank line) stay
    plain comments.

Every declaration of the file is put in its layer's group. Text is escaped so
that nothing in it is read as a Doxygen command. Usage: doxygen_filter.py FILE
"""
import re
import sys

SPECIAL = re.compile(r'([\\@<>&#%$])')
SEVERAL = re.compile(r'^\s*[\w:<> ]+\*?\s*\w+(\s*,\s*\*?\s*\w+)+\s*;$')


def escape(text):
    return SPECIAL.sub(r'\\\1', text)


def group_of(path):
    parts = path.replace('\\', '/').split('/')
    for i, part in enumerate(parts):
        if part == 'engine' and i + 2 < len(parts):
            return 'engine_' + parts[i + 1]
        if part == 'engine':
            return 'engine'
        if part in ('winlib', 'platform'):
            return part
    return None


def comment_text(line):
    """The text of a comment-only line, without '//' and one blank."""
    body = line.strip()[2:]
    return body[1:] if body.startswith(' ') else body


def render(texts, lead):
    """Comment texts as documentation lines after `lead` ('///' or '///<'):
    runs of indented lines (two blanks or more) go verbatim."""
    out = []
    i = 0
    while i < len(texts):
        t = texts[i]
        if t.startswith('  '):
            j = i
            while j < len(texts) and (texts[j].startswith('  ') or
                                      (texts[j] == '' and j + 1 < len(texts) and
                                       texts[j + 1].startswith('  '))):
                j += 1
            out.append(lead + ' \\verbatim')
            out.extend(lead + ' ' + x for x in texts[i:j])
            out.append(lead + ' \\endverbatim')
            i = j
        else:
            out.append(lead + ' ' + escape(t) if t else lead)
            i += 1
    return out


def trailing_comment(line):
    """(code, column of '//', text) for a code line ending in a comment."""
    stripped = line.lstrip()
    if stripped.startswith('//') or (stripped.startswith('#') and
                                     not stripped.startswith('#define')):
        return None
    pos = line.find('//')
    while pos >= 0:
        before = line[:pos]
        if before.count('"') % 2 == 0 and before.count("'") % 2 == 0:
            break
        pos = line.find('//', pos + 2)
    if pos < 0 or not line[:pos].strip():
        return None
    code = line[:pos].rstrip()
    if code.endswith('{'):
        return None
    return code, pos, comment_text(line[pos:])


def is_declaration(line, indent):
    """A one-line declaration at that indentation (no comment line, no
    preprocessor line, no brace of its own)."""
    if not line.startswith(indent) or line[len(indent):len(indent) + 1].isspace():
        return False
    code = line.split('//')[0].strip()
    return code.endswith(';') and not code.startswith('#') and '{' not in code


def family_length(lines, j, indent):
    """The number of declarations from line j on that one comment above them
    describes together: a row of them at one indentation with no blank line
    between, one or more of the later ones without a comment of their own
    (one with its own keeps it). 0 when the comment is one declaration's alone."""
    n = 0
    bare = 0
    while j + n < len(lines) and is_declaration(lines[j + n], indent):
        if n > 0 and '//' not in lines[j + n]:
            bare += 1
        n += 1
    return n if bare else 0


def convert_plain(lines, texts):
    """The later declarations of a family: one with a trailing comment keeps
    it, the others take the family's comment (its first paragraph)."""
    first = []
    for t in texts:
        if not t.strip() or t.startswith('  '):
            break
        first.append(t.strip())
    shared = escape(' '.join(first))
    out = []
    for line in lines:
        found = trailing_comment(line)
        out.append(found[0] + ' ///< ' + escape(found[2]) if found else line + ' ///< ' + shared)
    return out


def filter_file(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    group = group_of(path)
    out = []
    i = 0
    # The opening comment: the file's documentation.
    head = []
    while i < len(lines) and lines[i].lstrip().startswith('//'):
        head.append(comment_text(lines[i]))
        i += 1
    if head:
        out.append('/// \\file')
        if group:
            out.append('/// \\ingroup ' + group)
        out.extend(render(head, '///'))
    opened = False
    while i < len(lines):
        line = lines[i]
        if group and not opened and line.strip() == '#pragma once':
            out.append(line)
            out.append('/** \\addtogroup ' + group)
            out.append(' * @{ */')
            opened = True
            i += 1
            continue
        if line.lstrip().startswith('//'):
            j = i
            while j < len(lines) and lines[j].lstrip().startswith('//'):
                j += 1
            block = lines[i:j]
            nxt = lines[j] if j < len(lines) else ''
            rule = len(block) == 1 and re.match(r'\s*//\s*-{3,}', block[0])
            directive = nxt.lstrip().startswith('#') and not nxt.lstrip().startswith('#define')
            if not rule and nxt.strip() and not directive \
                    and not nxt.strip().startswith('}'):
                indent = line[:len(line) - len(line.lstrip())]
                texts = [comment_text(b) for b in block]
                family = family_length(lines, j, indent)
                out.extend(indent + x for x in render(texts, '///'))
                if family:
                    out.append(lines[j])
                    out.extend(convert_plain(lines[j + 1:j + family], texts))
                    j += family
            else:
                out.extend(block)
            i = j
            continue
        found = trailing_comment(line)
        if found and SEVERAL.match(found[0]):
            # "int16_t a, b; // text": the text is both names'.
            indent = line[:len(line) - len(line.lstrip())]
            out.extend([indent + '///@{', indent + '/// ' + escape(found[2]), found[0],
                        indent + '///@}'])
            i += 1
            continue
        if found:
            code, column, text = found
            texts = [text]
            j = i + 1
            # Comment lines whose '//' stands in the same column continue it.
            while j < len(lines) and lines[j].lstrip().startswith('//') and \
                    len(lines[j]) - len(lines[j].lstrip()) == column:
                texts.append(comment_text(lines[j]))
                j += 1
            doc = render(texts, '///<')
            out.append(code + ' ' + doc[0])
            out.extend(' ' * column + d for d in doc[1:])
            i = j
            continue
        out.append(line)
        i += 1
    if opened:
        out.append('/** @} */')
    sys.stdout.write('\n'.join(out))


if __name__ == '__main__':
    filter_file(sys.argv[1])
