// memo_helper.cpp: the second program of the memo tests, and the maker of
// tables for the independent readers.
//
//   memo_helper make TABLE BLOCK_SIZE FILE...
//       creates TABLE with the fields ID N 6 and NOTES M and the given memo
//       block size, and appends one record per FILE, the file's bytes as the
//       memo text (ID = its position from 1).
//   memo_helper texts TABLE DIR
//       writes the memo text of record n to DIR/n.txt, for every record.
//   memo_helper serve TABLE
//       opens TABLE (read_lock on, so that texts are read under the record's
//       lock) and obeys commands read line by line from standard input,
//       answering each with one line:
//         read N             the text of record N
//         write N WORD K     record N's text = WORD repeated K times; d4flush -> result
//         rewrite A B WORD K records A..B each get "WORD<n>" repeated K times,
//                            written one by one -> result
//         compact            d4memo_compress -> result
//         quit               close and end
#include "engine/engine4.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

std::string repeated(const std::string& word, int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += word;
    return out;
}

int make(HUB4* hub, int argc, char** argv)
{
    hub->memo_block_size = static_cast<int16_t>(std::atoi(argv[1]));
    const FIELD4INFO fields[] = {{"ID", 'N', 6, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(hub, argv[0], fields);
    if (data == nullptr) return 1;
    for (int i = 2; i < argc; i++)
    {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        d4blank(data);
        f4assign_long(d4field(data, "ID"), i - 1);
        if (f4memo_assign_n(d4field(data, "NOTES"), text.data(),
                            static_cast<uint32_t>(text.size())) != 0 ||
            d4append(data) != 0)
            return 1;
    }
    return d4close(data) == 0 ? 0 : 1;
}

int texts(HUB4* hub, const char* table, const std::string& dir)
{
    hub->auto_open = 0;
    DATA4* data = d4open(hub, table);
    if (data == nullptr) return 1;
    FIELD4* notes = d4field(data, "NOTES");
    for (int32_t r = 1; notes != nullptr && r <= d4reccount(data); r++)
    {
        if (d4go(data, r) != 0) return 1;
        const char* text = f4memo_ptr(notes);
        if (text == nullptr) return 1;
        std::ofstream out(dir + "/" + std::to_string(r) + ".txt", std::ios::binary);
        out.write(text, f4memo_len(notes));
    }
    return d4close(data) == 0 && notes != nullptr ? 0 : 1;
}

int serve(HUB4* hub, const char* table)
{
    hub->auto_open = 0;
    hub->read_lock = 1;
    DATA4* data = d4open(hub, table);
    if (data == nullptr) return 1;
    FIELD4* notes = d4field(data, "NOTES");
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer;
        if (command == "read")
        {
            int32_t n = 0;
            in >> n;
            const int16_t rc = d4go(data, n);
            const char* text = rc == 0 ? f4memo_ptr(notes) : nullptr;
            answer = text != nullptr ? std::string(text, f4memo_len(notes)) : "error";
            d4unlock(data);
        }
        else if (command == "write" || command == "rewrite")
        {
            int32_t a = 0;
            int32_t b = 0;
            in >> a;
            if (command == "rewrite")
                in >> b;
            else
                b = a;
            std::string word;
            int count = 0;
            in >> word >> count;
            int16_t rc = 0;
            for (int32_t r = a; rc == 0 && r <= b; r++)
            {
                const std::string text =
                    repeated(command == "write" ? word : word + std::to_string(r), count);
                rc = d4go(data, r);
                if (rc == 0)
                    rc = f4memo_assign_n(notes, text.data(), static_cast<uint32_t>(text.size()));
                if (rc == 0) rc = d4flush(data);
                if (rc == 0) rc = d4unlock(data);
            }
            answer = std::to_string(rc);
        }
        else if (command == "compact")
            answer = std::to_string(d4memo_compress(data));
        else if (command == "quit")
            break;
        else
            answer = "unknown";
        std::cout << answer << std::endl;
        e4set(hub, 0);
    }
    return d4close(data) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    HUB4 hub;
    d4init(&hub);
    int rc = 2;
    const std::string verb = argc >= 2 ? argv[1] : "";
    if (verb == "make" && argc >= 4)
        rc = make(&hub, argc - 2, argv + 2);
    else if (verb == "texts" && argc == 4)
        rc = texts(&hub, argv[2], argv[3]);
    else if (verb == "serve" && argc == 3)
        rc = serve(&hub, argv[2]);
    else
        std::fprintf(stderr, "usage: memo_helper make TABLE BLOCK_SIZE FILE... | texts TABLE DIR | "
                             "serve TABLE\n");
    e4set(&hub, 0);
    d4init_undo(&hub);
    return rc;
}
