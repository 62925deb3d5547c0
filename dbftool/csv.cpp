// csv.cpp: writing and reading CSV fields and records (rules in csv.h).
#include "dbftool/csv.h"

// Appends without clearing `out`, so a caller can build a whole line in it; separators and line
// ends are the caller's to add.
void csv4field(const std::string& field, std::string& out)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
    {
        out += field;
        return;
    }
    out += '"';
    for (char c : field)
    {
        // The extra quote goes before the original: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csv4reader_init(CSV4READER* reader, std::FILE* in)
{
    reader->in = in;
    reader->line = 0;
    reader->next_line = 1;
}

// Reads byte by byte with `c` always one ahead. After -1 the stream stands inside the bad record.
int csv4read(CSV4READER* reader, std::vector<std::string>& fields, std::string& error)
{
    fields.clear();
    int c = std::fgetc(reader->in);
    // Input ending right after a line end gives no extra record, while a blank line gives one
    // empty field.
    if (c == EOF) return 0;
    reader->line = reader->next_line;
    std::string field;
    for (;;)
    {
        if (c == '"' && field.empty())
        {
            // Quoted field: runs to the quote that is not doubled.
            for (;;)
            {
                c = std::fgetc(reader->in);
                if (c == EOF)
                {
                    error = "a quoted field is not closed";
                    return -1;
                }
                if (c == '\n') reader->next_line++;
                if (c == '"')
                {
                    // The byte after a quote decides: a second quote is kept once as text, any
                    // other byte ends the field and is handled below.
                    c = std::fgetc(reader->in);
                    if (c != '"') break;
                }
                field += static_cast<char>(c);
            }
            if (c != ',' && c != '\n' && c != '\r' && c != EOF)
            {
                error = "text after the closing quote of a field";
                return -1;
            }
        }
        if (c == ',')
        {
            fields.push_back(field);
            field.clear();
            c = std::fgetc(reader->in);
            continue;
        }
        if (c == '\r')
        {
            c = std::fgetc(reader->in);
            if (c != '\n')
            {
                if (c != EOF) std::ungetc(c, reader->in);
                c = '\n';
                // A lone CR ends the record too, but this cancels the increment below, so only LF
                // counts as a line.
                reader->next_line--;
            }
        }
        // A last record without a line end still counts; the next call returns 0.
        if (c == '\n' || c == EOF)
        {
            if (c == '\n') reader->next_line++;
            fields.push_back(field);
            return 1;
        }
        if (c == '"')
        {
            error = "a double quote inside an unquoted field";
            return -1;
        }
        field += static_cast<char>(c);
        c = std::fgetc(reader->in);
    }
}
