// lock_helper.cpp: the second program of the sharing tests. It opens one
// table (auto_open off, one lock attempt) and obeys commands read line by
// line from standard input, answering each with one line on standard output
// (a second argument `cached` runs it with the read and write cache started,
// as the tests' cached mode does, cache4_settings.h):
//
//   lock N            d4lock                       -> result
//   lock_for N S      d4lock, answer, wait S seconds, d4unlock_records
//   group N M ...     d4lock_group                 -> result
//   append            d4lock_append                -> result
//   file              d4lock_file                  -> result
//   unlock            d4unlock                     -> result
//   write N TEXT      d4go N, first field = TEXT, d4flush -> result
//   read N            d4go N                       -> first field, trailing blanks cut
//   add TEXT          d4blank, first field = TEXT, d4append -> result
//   count             d4reccount                   -> count
//   quit              close and end
#include "engine/engine4.h"
#include "tests/support/cache4_settings.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: lock_helper TABLE [plain|cached]\n");
        return 2;
    }
    HUB4 hub;
    d4init(&hub);
    const bool cached = argc == 3 && std::string(argv[2]) == "cached";
    if (cache4_test::apply(&hub, cached ? cache4_test::cached : cache4_test::plain) != 0) return 1;
    hub.auto_open = 0;
    hub.lock_attempts = 1;
    DATA4* data = d4open(&hub, argv[1]);
    if (data == nullptr) return 1;
    FIELD4* first = d4field_j(data, 1);
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer;
        int32_t n = 0;
        if (command == "lock" || command == "lock_for")
        {
            in >> n;
            answer = std::to_string(d4lock(data, n));
            if (command == "lock_for")
            {
                int seconds = 0;
                in >> seconds;
                std::cout << answer << std::endl;
                sleep(static_cast<unsigned>(seconds));
                answer = std::to_string(d4unlock_records(data));
            }
        }
        else if (command == "group")
        {
            std::vector<int32_t> recnos;
            while (in >> n)
                recnos.push_back(n);
            answer = std::to_string(
                d4lock_group(data, recnos.data(), static_cast<int16_t>(recnos.size())));
        }
        else if (command == "append")
            answer = std::to_string(d4lock_append(data));
        else if (command == "file")
            answer = std::to_string(d4lock_file(data));
        else if (command == "unlock")
            answer = std::to_string(d4unlock(data));
        else if (command == "write" || command == "add")
        {
            if (command == "write") in >> n;
            std::string text;
            in >> text;
            int16_t rc = command == "write" ? d4go(data, n) : 0;
            if (command == "add") d4blank(data);
            if (rc == 0)
            {
                f4assign(first, text.c_str());
                rc = command == "write" ? d4flush(data) : d4append(data);
            }
            answer = std::to_string(rc);
        }
        else if (command == "read")
        {
            in >> n;
            const int16_t rc = d4go(data, n);
            if (rc != 0)
                answer = "error " + std::to_string(rc);
            else
            {
                answer.assign(f4ptr(first), f4len(first));
                answer.erase(answer.find_last_not_of(' ') + 1);
            }
        }
        else if (command == "count")
            answer = std::to_string(d4reccount(data));
        else if (command == "quit")
            break;
        else
            answer = "unknown command";
        e4set(&hub, 0);
        std::cout << answer << std::endl;
    }
    d4close(data);
    d4init_undo(&hub);
    return 0;
}
