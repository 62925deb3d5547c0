// csv.h: comma-separated values as RFC 4180 writes them: fields separated by
// commas, records ended by CR LF; a field that holds a comma, a double quote,
// CR or LF is enclosed in double quotes, with each double quote inside doubled.
// The reader also takes records ended by a bare LF.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Appends one field to `out`, quoted when it must be.
void csv4field(const std::string& field, std::string& out);

// A reader of CSV records from a stream.
struct CSV4READER
{
    std::FILE* in;  // the stream read
    long line;      // line number at which the last record read began (from 1)
    long next_line; // line number of the next byte
};

void csv4reader_init(CSV4READER* reader, std::FILE* in);
// Reads the next record into `fields`. Returns 1 for a record, 0 at the end
// of the input, -1 for a malformed record (text in `error`).
int csv4read(CSV4READER* reader, std::vector<std::string>& fields, std::string& error);
