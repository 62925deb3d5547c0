// common.cpp: what dbftool's verbs share (conventions in dbftool.h): plain
// messages for engine errors, the names typed on the command line and their
// DOS-side forms, opening a table for reading, and the CSV input and output
// with "-" for the standard streams.
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"
#include "platform/cp437.h"
#include "platform/dosfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Paths typed on the command line: (DOS-side form, as typed).
std::vector<std::pair<std::string, std::string>> typed_names;

bool same_ascii_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (ascii4lower(a[i]) != ascii4lower(b[i])) return false;
    return true;
}

bool has_upper(const std::string& text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// The extension of the last component, with its dot; empty when none.
std::string extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

std::FILE* output = nullptr; // where put() writes; standard output when none
std::FILE* spool = nullptr;  // standard output's text held back meanwhile (spool_output)
int16_t output_handle = -1;  // the staged file behind `output`, -1 for standard output
std::string output_typed;    // its name as typed
} // namespace

int fail(const std::string& message)
{
    std::fprintf(stderr, "dbftool: %s\n", message.c_str());
    return exit_failure;
}

bool complain(const std::string& message)
{
    fail(message);
    return false;
}

bool is_stdio(const char* arg)
{
    return arg != nullptr && std::strcmp(arg, "-") == 0;
}

bool put(const std::string& text)
{
    std::FILE* to = output != nullptr ? output : spool != nullptr ? spool : stdout;
    return std::fwrite(text.data(), 1, text.size(), to) == text.size();
}

bool spool_output()
{
    if (output != nullptr || spool != nullptr) return true;
    // A file or a device such as /dev/null takes the bytes as fast as they
    // come; a pipe, a socket or a terminal waits for its reader.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) &&
        !isatty(STDOUT_FILENO))
        return true;
    spool = std::tmpfile();
    if (spool == nullptr)
        return complain(std::string("cannot make a temporary file: ") + std::strerror(errno));
    return true;
}

bool unspool_output()
{
    if (spool == nullptr) return true;
    bool ok = std::fflush(spool) == 0 && !std::ferror(spool) && std::fseek(spool, 0, SEEK_SET) == 0;
    if (!ok) complain(std::string("cannot write a temporary file: ") + std::strerror(errno));
    char buffer[65536];
    size_t got = 0;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, spool)) > 0)
        ok = std::fwrite(buffer, 1, got, stdout) == got;
    if (ok && std::ferror(spool))
        ok = complain(std::string("cannot read a temporary file: ") + std::strerror(errno));
    std::fclose(spool);
    spool = nullptr;
    return ok;
}

int finish_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
}

std::string trimmed(const char* text, size_t length)
{
    return std::string(text, ascii4trim_len(text, length));
}

// ---- names ----------------------------------------------------------------------

std::string table_name(const char* typed)
{
    std::string dos = cp4name_from_host(typed);
    typed_names.emplace_back(dos, typed);
    return dos;
}

std::string shown_name(const char* engine_name)
{
    const std::string name = engine_name;
    for (const auto& [dos, typed] : typed_names)
    {
        if (same_ascii_case(name, dos)) return typed;
        // The engine added an extension ("X" became "X.DBF"), or names a
        // file beside the table ("X.DBF" has its memo file "X.FPT").
        const std::string ext = extension(name);
        if (ext.empty()) continue;
        const std::string stem = name.substr(0, name.size() - ext.size());
        const std::string typed_ext = extension(typed);
        const std::string typed_stem = typed.substr(0, typed.size() - typed_ext.size());
        const std::string dos_stem = dos.substr(0, dos.size() - extension(dos).size());
        if (same_ascii_case(stem, dos) || same_ascii_case(stem, dos_stem))
        {
            std::string shown_ext = ext;
            const bool lower =
                same_ascii_case(stem, dos) ? !has_upper(typed) : !has_upper(typed_ext);
            if (lower)
                for (char& c : shown_ext)
                    c = ascii4lower(c);
            return (same_ascii_case(stem, dos) ? typed : typed_stem) + shown_ext;
        }
    }
    return cp4name_to_host(name);
}

bool names_table(const char* engine_name, const char* typed)
{
    std::string table = cp4name_from_host(typed);
    if (extension(table).empty()) table += ".DBF";
    return same_ascii_case(engine_name, table);
}

DATA4* open_for_reading(HUB4* hub, const char* typed, bool with_index)
{
    hub->read_only = 1;
    hub->auto_open = with_index ? 1 : 0;
    DATA4* data = d4open(hub, table_name(typed).c_str());
    if (data == nullptr) fail_engine(typed, dbf4opening);
    return data;
}

int64_t records_held(DATA4* data)
{
    const int32_t length = file4len(&data->file);
    if (length < 0) return -1;
    return length > data->header_length ? (static_cast<int64_t>(length) - data->header_length) /
                                              static_cast<int64_t>(d4record_width(data))
                                        : 0;
}

TAG4* find_tag(DATA4* data, const char* typed, const char* tag_name)
{
    const int16_t saved = data->hub->tag_name_error;
    data->hub->tag_name_error = 0;
    TAG4* tag = d4tag(data, tag_name);
    data->hub->tag_name_error = saved;
    if (tag == nullptr)
        fail(std::string(typed) +
             (data->indexes.n_link == 0 ? ": the table has no production index, so no tag "
                                        : ": no tag ") +
             tag_name + (data->indexes.n_link == 0 ? "" : " in its production index"));
    return tag;
}

int code_page_mark(DATA4* data)
{
    uint8_t mark = 0;
    if (file4read(&data->file, 29, &mark, 1) != 1) return -1;
    return mark;
}

bool mark_table(DATA4* data, uint8_t mark, const char* typed)
{
    if (file4write(&data->file, d4hdr_code_page, &mark, 1) != 0)
        return fail_engine(typed, dbf4working) == 0;
    data->code_page = mark; // what the expressions of this run convert by
    return true;
}

const PAGE4* table_page(int mark)
{
    if (mark < 0) return nullptr;
    return mark == 0 ? page4find(437) : page4of_mark(static_cast<uint8_t>(mark));
}

// ---- input and output -----------------------------------------------------------

std::FILE* open_input(const char* arg, std::string& source)
{
    if (arg == nullptr || is_stdio(arg))
    {
        source = "standard input";
        return stdin;
    }
    source = arg;
    std::FILE* in = std::fopen(arg, "rb");
    if (in == nullptr)
        fail(std::string(arg) +
             (errno == ENOENT ? ": no such file" : std::string(": ") + std::strerror(errno)));
    return in;
}

bool open_output(const char* arg)
{
    output = nullptr;
    output_handle = -1;
    if (arg == nullptr || is_stdio(arg)) return true;
    output_typed = arg;
    const int16_t handle = dos4create_staged(cp4name_from_host(arg).c_str(), dos4deny_write);
    if (handle < 0)
    {
        if (handle == -dos4file_exists) return complain(output_typed + " already exists");
        if (handle == -dos4path_not_found) return complain(output_typed + ": no such directory");
        if (handle == -dos4access_denied)
            return complain(output_typed + " cannot be created: no permission");
        return complain(output_typed + " cannot be created (DOS error " + std::to_string(-handle) +
                        ")");
    }
    const int fd = dup(handle);
    output = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (output == nullptr)
    {
        if (fd >= 0) close(fd);
        dos4close(handle);
        return complain(output_typed + ": " + std::strerror(errno));
    }
    output_handle = handle;
    return true;
}

bool close_output(bool complete)
{
    if (output == nullptr) return complete;
    bool ok = std::fflush(output) == 0 && !std::ferror(output);
    if (!ok && complete) complain("cannot write " + output_typed + ": " + std::strerror(errno));
    std::fclose(output);
    output = nullptr;
    if (ok && complete)
    {
        const int16_t rc = dos4publish(output_handle);
        if (rc == -dos4file_exists)
            ok = complain(output_typed + " already exists");
        else if (rc < 0)
            ok = complain("cannot write " + output_typed + " (DOS error " + std::to_string(-rc) +
                          ")");
    }
    dos4close(output_handle); // unpublished, the copy goes
    output_handle = -1;
    return ok && complete;
}

// ---- tables that are written ------------------------------------------------------

namespace
{
// A table, memo file or index file that this program may not write (its
// permissions, a read-only medium) is opened for reading by the engine:
// refused in plain words before the first write would fail.
bool writable(DATA4* data, const char* typed)
{
    const FILE4* read_only = data->file.is_read_only ? &data->file : nullptr;
    if (read_only == nullptr && file4open_test(&data->memo_file.file) &&
        data->memo_file.file.is_read_only)
        read_only = &data->memo_file.file;
    for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
         read_only == nullptr && index != nullptr;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
        if (index->file.is_read_only) read_only = &index->file;
    if (read_only == nullptr) return true;
    const std::string file = shown_name(read_only->name);
    fail(file + " is read-only" +
         (read_only == &data->file ? std::string() : " (needed by " + std::string(typed) + ")") +
         ": nothing was changed");
    return false;
}
// One attempt at `take` (a lock); when another program holds it, says so on
// a terminal and waits as long as --wait allows. The lock call's result.
template <class TAKE> int16_t waited(HUB4* hub, const char* typed, TAKE take)
{
    const int16_t attempts = hub->lock_attempts;
    hub->lock_attempts = 1;
    const int16_t rc = take();
    hub->lock_attempts = attempts;
    if (rc != r4locked || attempts == 1) return rc;
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "dbftool: %s: waiting up to %d s for another program's locks\n", typed,
                     attempts - 1);
    return take();
}

// The verb's writes as one operation under the table's journal: all of them
// land, or (a kill, a full disk, a failure) none. False after telling why not.
bool begin_operation(DATA4* data, const char* typed)
{
    const int16_t rc = waited(data->hub, typed, [&] { return d4journal_begin(data); });
    if (rc == 0) return true;
    if (rc == r4locked)
        fail(std::string(typed) + ": another program is changing the table");
    else
        fail_engine(typed, dbf4working);
    return false;
}
} // namespace

bool lock_index_for_reading(DATA4* data, const char* typed)
{
    const int16_t rc = waited(data->hub, typed, [&] { return d4lock_index_read(data); });
    if (rc == 0) return true;
    if (rc == r4locked)
        fail(std::string(typed) + ": another program is changing the index");
    else
        fail_engine(typed, dbf4working);
    return false;
}

DATA4* open_for_appending(HUB4* hub, const char* typed)
{
    hub->read_only = 0;
    hub->auto_open = 1;
    DATA4* data = d4open(hub, table_name(typed).c_str());
    if (data == nullptr)
    {
        fail_engine(typed, dbf4opening);
        return nullptr;
    }
    if (writable(data, typed) && begin_operation(data, typed)) return data;
    d4close(data);
    return nullptr;
}

DATA4* open_for_writing(HUB4* hub, const char* typed, bool writes)
{
    // The production index is opened with the table and kept; another
    // program's locks are waited for as long as --wait says (main).
    hub->read_only = 0;
    hub->auto_open = 1;
    DATA4* data = d4open(hub, table_name(typed).c_str());
    if (data == nullptr)
    {
        fail_engine(typed, dbf4opening);
        return nullptr;
    }
    if (writes && !writable(data, typed))
    {
        d4close(data);
        return nullptr;
    }
    // The journal lock first, then the table's: every writer of this engine
    // takes them in that order (an append holds the journal lock while it
    // waits for the index lock), so that two never wait for each other.
    if (writes && !begin_operation(data, typed))
    {
        d4close(data);
        return nullptr;
    }
    const int16_t rc = waited(hub, typed, [&] { return d4lock_all(data); });
    if (rc == 0) return data;
    if (rc == r4locked)
        fail(std::string(typed) + ": the table is locked by another program");
    else
        fail_engine(typed, dbf4working);
    d4close(data);
    return nullptr;
}

std::string records_text(int32_t n, const char* done)
{
    return std::to_string(n) + (n == 1 ? " record " : " records ") + done;
}

int carry_tags(DATA4* from, DATA4* to, const char* typed, std::vector<std::string>& left_out)
{
    HUB4* hub = from->hub;
    // A key or filter naming a field the new table lacks is an answer here,
    // not an error to report.
    std::vector<std::string> texts; // name, key, filter of each tag kept
    std::vector<TAG4INFO> tags;
    const int16_t saved = hub->expr_error, saved_field = hub->field_name_error;
    hub->expr_error = 0;
    hub->field_name_error = 0;
    for (TAG4* tag = d4tag_next(from, nullptr); tag != nullptr; tag = d4tag_next(from, tag))
    {
        const char* key = expr4source(tag->expr);
        const char* filter = tag->filter != nullptr ? expr4source(tag->filter) : nullptr;
        EXPR4* k = expr4parse(to, key);
        EXPR4* f = filter != nullptr ? expr4parse(to, filter) : nullptr;
        const bool serves = k != nullptr && expr4key_len(k) >= 1 && expr4key_len(k) <= 240 &&
                            (filter == nullptr || f != nullptr);
        expr4free(k);
        expr4free(f);
        e4set(hub, 0);
        if (!serves)
        {
            left_out.push_back(tag->alias);
            continue;
        }
        texts.insert(texts.end(), {tag->alias, key, filter != nullptr ? filter : ""});
        tags.push_back({nullptr, nullptr, nullptr, t4unique(tag),
                        static_cast<int16_t>(tag->descending ? 1 : 0)});
    }
    hub->expr_error = saved;
    hub->field_name_error = saved_field;
    const int made = static_cast<int>(tags.size());
    if (made == 0) return 0;
    for (size_t i = 0; i < tags.size(); i++)
    {
        tags[i].name = texts[3 * i].c_str();
        tags[i].expression = texts[3 * i + 1].c_str();
        tags[i].filter = texts[3 * i + 2].empty() ? nullptr : texts[3 * i + 2].c_str();
    }
    tags.push_back({nullptr, nullptr, nullptr, 0, 0});
    progress_begin(typed);
    const bool created = i4create(to, nullptr, tags.data()) != nullptr;
    progress_end();
    if (!created)
    {
        fail_engine(typed, dbf4working);
        return -1;
    }
    return made;
}

// ---- keeping a table's form (copy, modify) -----------------------------------------

uint8_t field_create_flags(const FIELD4* field)
{
    return static_cast<uint8_t>(field->flags & (f4flag_nullable | f4flag_binary | f4flag_autoinc));
}

DATA4* create_like(DATA4* from, const char* name, const std::vector<FIELD4INFO>& fields,
                   const std::vector<uint8_t>& flags, const std::vector<FIELD4*>& sources,
                   const char* typed)
{
    HUB4* hub = from->hub;
    DATA4* to = d4create_version(hub, name, fields.data(), flags.data(), from->version);
    if (to == nullptr)
    {
        fail_engine(typed, dbf4creating);
        return nullptr;
    }
    // The mark as it was, unmarked too (a new table of the newer form is
    // marked 1252).
    const int mark = code_page_mark(from);
    bool ok =
        mark < 0 || mark == to->code_page || mark_table(to, static_cast<uint8_t>(mark), typed);
    if (ok && from->vfp && to->vfp)
    {
        // Byte 28: the container flag (the index flag is the new index's).
        const uint8_t flag =
            static_cast<uint8_t>(to->table_flags | (from->table_flags & d4flag_container));
        // The backlink, after the descriptors' 0x0D to the end of the header.
        const auto backlink_at = [](DATA4* d) {
            return d4header_fixed_size + d4descriptor_size * static_cast<uint32_t>(d->field_count) +
                   1;
        };
        const uint32_t at_from = backlink_at(from), at_to = backlink_at(to);
        uint32_t length = d4backlink_size;
        if (from->header_length < at_from + length)
            length = from->header_length > at_from ? from->header_length - at_from : 0;
        std::vector<char> backlink(length);
        ok = file4write(&to->file, d4hdr_index_flag, &flag, 1) == 0 &&
             (length == 0 || (file4read_all(&from->file, static_cast<int32_t>(at_from),
                                            backlink.data(), static_cast<uint16_t>(length)) == 0 &&
                              file4write(&to->file, static_cast<int32_t>(at_to), backlink.data(),
                                         static_cast<uint16_t>(length)) == 0));
        if (ok) to->table_flags = flag;
        // Each field's flag byte as it was (d4create_vfp marks the binary
        // types and _NullFlags binary; another writer may not have).
        std::vector<FIELD4*> olds = sources;
        while (olds.size() < static_cast<size_t>(to->field_count))
            olds.push_back(nullptr);
        if (from->null_flags != nullptr && to->null_flags != nullptr)
            olds[static_cast<size_t>(to->null_flags - to->fields)] = from->null_flags;
        for (size_t i = 0; ok && i < olds.size(); i++)
        {
            FIELD4* field = &to->fields[i];
            if (olds[i] == nullptr) continue;
            const uint8_t kept = static_cast<uint8_t>((field->flags & ~f4flag_binary) |
                                                      (olds[i]->flags & f4flag_binary));
            if (kept == field->flags) continue;
            ok = file4write(&to->file,
                            static_cast<int32_t>(d4header_fixed_size + d4descriptor_size * i +
                                                 d4fld_flags),
                            &kept, 1) == 0;
            if (ok) field->flags = kept;
        }
        if (!ok) fail_engine(typed, dbf4working);
    }
    if (!ok)
    {
        const std::string table = to->file.name;
        const std::string memo = to->memo_file.file.name != nullptr ? to->memo_file.file.name : "";
        d4close(to);
        e4set(hub, 0);
        u4remove(table.c_str());
        if (!memo.empty()) u4remove(memo.c_str());
        return nullptr;
    }
    // The records keep their autoincrement numbers (carry_autoinc continues
    // the sequence afterwards).
    to->autoinc_kept = 1;
    return to;
}

bool carry_value(FIELD4* src, FIELD4* dst)
{
    if (f4null(src)) return f4assign_null(dst) == 0;
    if (src->memo != nullptr)
    {
        const char* text = f4memo_ptr(src);
        if (text == nullptr || f4memo_assign_n(dst, text, f4memo_len(src)) != 0) return false;
        // A blob or picture entry stays binary, a text one text.
        DATA4* data = f4data(src);
        if (dst->memo != nullptr && data->vfp && f4data(dst)->vfp)
            dst->memo->entry_type =
                static_cast<int16_t>(memo4type_part(&data->memo_file, f4long(src)));
        return true;
    }
    if (src->type == 'V' || src->type == 'Q')
        f4assign_n(dst, f4ptr(src), f4value_len(src));
    else
        std::memcpy(f4assign_ptr(dst), f4ptr(src),
                    f4len(src) < f4len(dst) ? f4len(src) : f4len(dst));
    return true;
}

bool carry_autoinc(DATA4* from, DATA4* to, const std::vector<FIELD4*>& sources, const char* typed)
{
    for (size_t i = 0; i < sources.size(); i++)
    {
        FIELD4* field = d4field_j(to, static_cast<int16_t>(i + 1));
        if (sources[i] == nullptr || field == nullptr || !(field->flags & f4flag_autoinc) ||
            !(sources[i]->flags & f4flag_autoinc))
            continue;
        int32_t next = 0, now = 0;
        uint8_t step = 1, step_now = 1;
        if (d4autoinc(from, sources[i], &next, &step) != 0 ||
            d4autoinc(to, field, &now, &step_now) != 0 ||
            d4autoinc_set(to, field, next > now ? next : now, step) != 0)
            return fail_engine(typed, dbf4working) == 0;
    }
    return true;
}
