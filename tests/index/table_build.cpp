// table_build.cpp: see table_build.h.
#include "tests/index/table_build.h"

#include "engine/engine4.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace table_build
{

// Opens the table through a hub of its own, turns each spec into a sorted key list, and closes the
// table before writing the index file and touching the header. Keys come from evaluating the
// parsed expressions on one record after another, so the engine's position decides what each
// evaluation sees.
std::string build_index(const std::string& dbf, const std::vector<TagSpec>& specs)
{
    HUB4 hub;
    d4init(&hub);
    hub.auto_open = 0;
    DATA4* data = d4open(&hub, dbf.c_str());
    if (data == nullptr)
    {
        d4init_undo(&hub);
        return "cannot open " + dbf;
    }
    std::vector<cdx_build::Tag> tags;
    std::string problem;
    const int32_t count = d4reccount(data);
    for (const TagSpec& spec : specs)
    {
        EXPR4* expr = expr4parse(data, spec.expr.c_str());
        EXPR4* filter = spec.filter.empty() ? nullptr : expr4parse(data, spec.filter.c_str());
        // A null filter means either none was asked for or the parse failed; the spec's text tells
        // the two apart.
        if (expr == nullptr || (!spec.filter.empty() && filter == nullptr))
        {
            problem = "cannot parse the expressions of " + spec.name;
            break;
        }
        cdx_build::Tag t;
        t.name = spec.name;
        t.expr = spec.expr;
        t.filter = spec.filter;
        t.options = spec.options;
        t.descending = spec.descending;
        t.leaf_keys = spec.leaf_keys;
        t.key_len = static_cast<uint16_t>(expr4key_len(expr));
        // Character keys are padded with blanks, all other types with zero bytes.
        t.pad = expr4type(expr) == 'C' ? ' ' : '\0';
        for (int32_t r = 1; r <= count; r++)
        {
            d4go(data, r);
            if (filter != nullptr && expr4true(filter) != 1) continue;
            char* key = nullptr;
            const int16_t len = expr4key(expr, &key);
            // The length is passed explicitly because a key may hold zero bytes, which would end a
            // C string early.
            t.keys.push_back(
                {std::string(key, static_cast<size_t>(len)), static_cast<uint32_t>(r)});
        }
        // Records were added in ascending number, and a stable sort keeps that order among equal
        // keys: BAKER of records 4 and 1 comes out as 1, 4. The unique step below relies on it to
        // keep the lowest record.
        std::stable_sort(t.keys.begin(), t.keys.end(),
                         [](const cdx_build::Entry& a, const cdx_build::Entry& b)
                         { return a.key < b.key; });
        if (spec.options & 0x01)
            t.keys.erase(std::unique(t.keys.begin(), t.keys.end(),
                                     [](const cdx_build::Entry& a, const cdx_build::Entry& b)
                                     { return a.key == b.key; }),
                         t.keys.end());
        // The table's record count, even where a filter or the unique option left the last records
        // out.
        t.max_recno = static_cast<uint32_t>(count);
        tags.push_back(t);
        expr4free(expr);
        expr4free(filter);
    }
    d4close(data);
    d4init_undo(&hub);
    // One bad expression drops the tags already built too: no index is written and the header
    // stays as it was.
    if (!problem.empty()) return problem;

    // The last four characters are replaced, so the path must end in an extension of three
    // letters.
    std::string cdx = dbf.substr(0, dbf.size() - 4) + ".CDX";
    test_support::write_file(cdx, cdx_build::build(tags));
    // Opening for both reading and writing keeps the contents; output alone would truncate the
    // table. Only the byte at offset 28 changes.
    std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    f.put('\x01');
    return f ? "" : "cannot mark " + dbf;
}

// Writes a Perl script beside the index, runs it, and parses its output of one line per entry:
// record number, tab, key.
std::pair<std::vector<std::pair<uint32_t, std::string>>, std::string>
perl_listing(const std::string& cdx, const std::string& tag, char type)
{
    // XBase::Index walks the tag's leaves itself: character keys come back as
    // their bytes without the trailing ones, numbers as the double they
    // decode to, dates as CCYYMMDD (0 for a blank date).
    const std::string script =
        "use strict; use XBase::Index;\n"
        "my $i = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1], 'type' => $ARGV[2])\n"
        "  or die XBase::Index->errstr;\n"
        "$i->prepare_select or die $i->errstr;\n"
        "binmode STDOUT;\n"
        "while (my ($k, $r) = $i->fetch) {\n"
        "  print $r, \"\\t\", ($ARGV[2] eq 'N' ? sprintf('%.17g', $k) : unpack('H*', $k)), "
        "\"\\n\";\n"
        "}\n";
    const std::string dir = cdx.substr(0, cdx.rfind('/'));
    test_support::write_file(dir + "/list.pl", script);
    const test_support::run_outcome run =
        test_support::run("/usr/bin/perl", {dir + "/list.pl", cdx, tag, std::string(1, type)}, dir);
    std::vector<std::pair<uint32_t, std::string>> out;
    // A die in the script gives a nonzero exit code, and its message becomes the second member.
    if (run.exit_code != 0) return {out, "perl: " + run.err};
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t tab = line.find('\t');
        std::string key = line.substr(tab + 1);
        // Keys other than numbers travel as hex, so a tab or newline inside one cannot break the
        // line format; "4142" turns back into "AB".
        if (type != 'N')
        {
            std::string bytes;
            for (size_t i = 0; i + 1 < key.size(); i += 2)
                bytes += static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16));
            key = bytes;
        }
        out.emplace_back(static_cast<uint32_t>(std::stoul(line.substr(0, tab))), key);
    }
    return {out, ""};
}

} // namespace table_build
