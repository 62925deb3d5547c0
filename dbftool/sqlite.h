// sqlite.h: what export --to sqlite and import share: the SQLite declared type
// that stands for each field type, read back the other way, and identifiers
// quoted for SQL. A declared type carries the field's length and decimals
// ("VARCHAR(20)", "NUMERIC(10,2)", "DATE", "BOOLEAN", "MEMO TEXT"), so that
// an exported table imports as it was; SQLite's own affinity rules read each
// of them as the kind of value it holds (text, number).
#pragma once

#include "engine/engine4.h"

#include <string>

// The declared type of a field's column.
std::string sqlite_type(FIELD4* field);
// A field description for a column's declared type: type letter, length and
// decimals; false when the declared type says nothing dbftool can use (the
// values then decide).
bool field_of_sqlite_type(const std::string& declared, char& type, uint16_t& length,
                          uint16_t& decimals);
// "name" with each double quote doubled.
std::string sqlite_quoted(const std::string& name);
