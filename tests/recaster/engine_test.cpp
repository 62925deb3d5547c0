// engine_test.cpp: the conversion engine on real files. Each case builds a
// table in memory the way the loader lays it out, converts an input file
// through io4init and convert_file into a sequential writer, and compares the
// output byte for byte. A differential test checks the indexed scan against
// the plain rule (at each position the first entry in table order whose FROM
// occurs there), and the lookahead window is checked on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/dosfile.h"
#include "platform/headless.h"
#include "recaster/recaster.h"

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string dir_name;

struct Tmp
{
    Tmp()
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "recaster-engine-XXXXXX").string();
        dir_name = mkdtemp(tmpl.data());
        // Also at the exit of a death test's process.
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(dir_name, ignored);
            });
    }
};

std::string path_of(const std::string& name)
{
    return dir_name + "/" + name;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lays out the pairs as read_conversion_file does: entries at i * stride,
// trailing blanks removed.
void set_table(const Pairs& pairs, int from_width, int to_width)
{
    table4free(&convert);
    ASSERT_EQ(
        0, table4alloc(&convert, static_cast<int32_t>(pairs.size()), from_width + 1, to_width + 1));
    for (size_t i = 0; i < pairs.size(); i++)
    {
        std::string f = pairs[i].first.substr(0, from_width);
        std::string t = pairs[i].second.substr(0, to_width);
        while (!f.empty() && f.back() == ' ')
            f.pop_back();
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        std::memcpy(convert.from_table + i * convert.from_stride, f.data(), f.size());
        std::memcpy(convert.to_table + i * convert.to_stride, t.data(), t.size());
    }
    table4index(&convert);
}

std::string convert_bytes(const std::string& input)
{
    static int n = 0;
    std::string in_path = path_of("in" + std::to_string(n));
    std::string out_path = path_of("out" + std::to_string(n++));
    write_file(in_path, input);

    FILE4 out{};
    EXPECT_EQ(0, file4create(&out, &cb, out_path.c_str(), 1));
    static char buffer[4096];
    FILE4SEQ_WRITE writer;
    file4seq_write_init(&writer, &out, 0, buffer, sizeof buffer);
    FILE4 in{};
    EXPECT_EQ(0, file4open(&in, &cb, in_path.c_str(), 1));
    io4init(&in);
    EXPECT_EQ(0, convert_file(&writer));
    EXPECT_EQ(0, file4seq_write_flush(&writer));
    file4close(&out);
    file4close(&in);
    EXPECT_EQ(0, cb.error_code);
    return read_file(out_path);
}

// The rule itself, position by position, with no index and no window.
std::string reference(const Pairs& pairs, int from_width, const std::string& input)
{
    Pairs trimmed;
    for (const auto& [f0, t0] : pairs)
    {
        std::string f = f0.substr(0, from_width);
        std::string t = t0;
        while (!f.empty() && f.back() == ' ')
            f.pop_back();
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        trimmed.emplace_back(f, t);
    }
    std::string end = input.substr(0, input.find('\0'));
    std::string out;
    for (size_t p = 0; p < end.size();)
    {
        bool hit = false;
        for (const auto& [f, t] : trimmed)
        {
            if (f[0] == end[p] && end.compare(p, f.size(), f) == 0)
            {
                out += t;
                p += f.size();
                hit = true;
                break;
            }
        }
        if (!hit) out += end[p++];
    }
    return out;
}

class Engine : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        static Tmp tmp;
        d4init(&cb);
    }
    void TearDown() override
    {
        table4free(&convert);
    }
};

struct Case
{
    const char* what;
    Pairs pairs;
    int from_width;
    std::string input;
    std::string expected;
};

std::string filler(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('0' + i % 10);
    return s;
}

TEST_F(Engine, Cases)
{
    const std::string nul("\0", 1);
    const std::vector<Case> cases = {
        {"empty input", {{"a", "b"}}, 10, "", ""},
        {"empty table copies", {}, 10, "int main() { return 0; }\n", "int main() { return 0; }\n"},
        {"plain replacement",
         {{"d4attach(", "d4open(&cb,"}},
         10,
         "x = d4attach(\"A\");",
         "x = d4open(&cb,\"A\");"},
        {"every occurrence", {{"ab", "X"}}, 10, "ab ab-ab", "X X-X"},
        {"shorter FROM first wins", {{"ab", "1"}, {"abc", "2"}}, 10, "abcd abx", "1cd 1x"},
        {"longer FROM first, shorter elsewhere", {{"abc", "2"}, {"ab", "1"}}, 10, "abcab", "21"},
        {"empty TO deletes", {{"far", ""}}, 10, "char far*p; farfarx", "char *p; x"},
        {"no cascade", {{"A", "B"}, {"B", "C"}}, 10, "A AB", "B BC"},
        {"replacement is not scanned again", {{"ab", "aab"}}, 10, "abab", "aabaab"},
        {"overlaps resolve from the left", {{"aa", "X"}}, 10, "aaa aaaa", "Xa XX"},
        {"no match beyond the end", {{"abc", "X"}}, 10, "xxab", "xxab"},
        {"match at the very end", {{"abc", "X"}}, 10, "xxabc", "xxX"},
        {"0 byte ends the input", {{"b", "B"}}, 10, "abc" + nul + "def", "aBc"},
        {"0 byte first", {{"b", "B"}}, 10, nul + "abc", ""},
        {"trailing blanks of the field are not the text",
         {{"abc       ", "x  "}},
         10,
         "abc abc",
         "x x"},
        {"leading blanks are the text", {{"  if", "IF"}}, 10, "if   if", "if IF"},
        {"case-sensitive", {{"Code", "C"}}, 10, "code Code CODE", "code C CODE"},
        {"CR LF, tabs and bytes above 127 pass through",
         {{"x", "y"}},
         10,
         "a\tx\r\n\xe9\xff\x80x\r\n",
         "a\ty\r\n\xe9\xff\x80y\r\n"},
        {"FROM with bytes above 127", {{"\xc9\xcd", "+-"}}, 10, "\xc9\xcd\xcd\xc9", "+-\xcd\xc9"},
        {"full-width FROM", {{"abcdefghij", "J"}}, 10, "abcdefghij abcdefghi", "J abcdefghi"},
        {"FROM wider than 63",
         {{std::string(100, 'q'), "Q"}},
         100,
         std::string(250, 'q'),
         "QQ" + std::string(50, 'q')},
        {"TO longer than the window",
         {{"x", std::string(300, 'y')}},
         10,
         "xx",
         std::string(600, 'y')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        set_table(c.pairs, c.from_width, 300);
        EXPECT_EQ(c.expected, convert_bytes(c.input));
    }
}

// A FROM text placed at every offset around the window's refill points and
// around the reader's buffer (8192) is found, for a narrow and a wide FROM
// field, and one cut short by the end of the input is not.
TEST_F(Engine, WindowAndBufferBoundaries)
{
    for (int width : {5, 63, 64, 80})
    {
        std::string from = std::string(static_cast<size_t>(width - 1), 'z') + "!";
        set_table({{from, "<>"}}, width, 10);
        const size_t w = static_cast<size_t>(io4window_span);
        for (size_t at : {0ul, 1ul, 40ul, 60ul, 63ul, 64ul, 65ul, 127ul, 128ul, w - 70, w - 64,
                          w - 1, w, w + 1, w + static_cast<size_t>(width), 8150ul, 8191ul, 8192ul})
        {
            SCOPED_TRACE("width " + std::to_string(width) + " at " + std::to_string(at));
            std::string input = filler(at) + from + filler(30);
            EXPECT_EQ(filler(at) + "<>" + filler(30), convert_bytes(input));
            std::string cut = filler(at) + from.substr(0, from.size() - 1);
            EXPECT_EQ(cut, convert_bytes(cut));
        }
    }
}

// The indexed scan against the plain rule, on random inputs over a small
// alphabet so that prefixes, overlaps and near misses are frequent.
TEST_F(Engine, AgreesWithThePlainRule)
{
    std::mt19937 rng(1234);
    const std::string alphabet = "ab c\n\xe9";
    auto random_text = [&](size_t max)
    {
        std::string s;
        size_t n = rng() % (max + 1);
        for (size_t i = 0; i < n; i++)
            s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 60; round++)
    {
        Pairs pairs;
        int count = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < count; i++)
        {
            std::string f = random_text(6);
            if (f.empty() || f[0] == ' ') f = "a" + f;
            pairs.emplace_back(f, random_text(4));
        }
        std::string input = random_text(20000);
        set_table(pairs, 8, 8);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(reference(pairs, 8, input), convert_bytes(input));
    }
}

// Tables whose FROM texts share prefixes: grown from a few stems, with
// entries that extend an earlier one (the shorter first, so it wins where
// both occur) or cut an earlier one short (the longer first, so the shorter
// wins only where the longer does not occur), and repeated texts with another
// TO (the first one wins). Inputs are made of pieces of FROM texts, whole,
// cut short or run on, so that most positions are near misses. Bytes above
// 127 sort after the others; a wide FROM field lets texts cross the window's
// refills.
TEST_F(Engine, SharedPrefixTablesAgreeWithThePlainRule)
{
    std::mt19937 rng(5678);
    const std::string alphabet = "ab_1\xe9\xff";
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto random_text = [&](size_t max)
    {
        std::string s;
        for (size_t n = pick(max + 1); n > 0; n--)
            s += alphabet[pick(alphabet.size())];
        return s;
    };
    for (int round = 0; round < 50; round++)
    {
        const int width = round % 5 == 4 ? 90 : 12;
        std::vector<std::string> stems;
        for (size_t n = 1 + pick(4); n > 0; n--)
            stems.push_back(random_text(width == 90 ? 70 : 5));
        Pairs pairs;
        const size_t count = 1 + pick(round < 25 ? 20 : 400);
        while (pairs.size() < count)
        {
            std::string f;
            const size_t kind = pick(10);
            if (kind < 2 && !pairs.empty()) // an earlier text run on
                f = pairs[pick(pairs.size())].first + random_text(4);
            else if (kind < 4 && !pairs.empty()) // an earlier text cut short
            {
                f = pairs[pick(pairs.size())].first;
                f.resize(1 + pick(f.size()));
            }
            else if (kind < 5 && !pairs.empty()) // an earlier text again
                f = pairs[pick(pairs.size())].first;
            else
                f = stems[pick(stems.size())] + random_text(4);
            if (f.empty()) f = "a";
            pairs.emplace_back(f.substr(0, static_cast<size_t>(width)), random_text(3));
        }
        std::string input;
        while (input.size() < 20000)
        {
            const std::string& f = pairs[pick(pairs.size())].first;
            const size_t kind = pick(4);
            if (kind == 0)
                input += f.substr(0, pick(f.size())); // cut short
            else if (kind == 1)
                input += f + random_text(2);
            else if (kind == 2)
                input += f;
            else
                input += random_text(6);
        }
        set_table(pairs, width, 8);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " pairs");
        EXPECT_EQ(reference(pairs, width, input), convert_bytes(input));
    }
}

// The hard case of a large table: thousands of FROM texts behind one long
// shared prefix, single characters around them (one is the prefix's first
// character, listed after the long texts, so that it wins only where none of
// them occurs), and a table beyond 65,535 pairs whose texts share their
// first two bytes.
TEST_F(Engine, LargeTablesAgreeWithThePlainRule)
{
    std::mt19937 rng(91);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::string prefix = "vnd_compat_layer_v5_";
    Pairs hard = {{"\t", "    "}, {"e", "E"}};
    for (int i = 0; i < 3000; i++)
        hard.emplace_back(prefix + std::to_string(i * 7 % 3001), "N" + std::to_string(i));
    hard.emplace_back("v", "V");
    hard.emplace_back(prefix, "P");
    hard.emplace_back(";", ";\r");

    Pairs wide;
    for (int i = 0; i < 70000; i++)
        wide.emplace_back("zq" + std::to_string(i * 13 % 70001), std::to_string(i));

    for (const Pairs* pairs : {&hard, &wide})
    {
        std::string input;
        while (input.size() < (pairs == &hard ? 40000 : 3000))
        {
            const std::string& f = (*pairs)[pick(pairs->size())].first;
            input += pick(3) == 0 ? f.substr(0, pick(f.size() + 1)) : f;
            input += " if (x) ve\t;"[pick(13)];
        }
        set_table(*pairs, 30, 10);
        SCOPED_TRACE(std::to_string(pairs->size()) + " pairs");
        EXPECT_EQ(reference(*pairs, 30, input), convert_bytes(input));
    }
}

// The lookahead window: refills only when fewer bytes remain than needed,
// tops up to the full window, and fills the rest with 0 bytes at the end.
TEST_F(Engine, LookaheadWindow)
{
    set_table({{"a", "b"}}, 10, 10);
    FILE4 in{};
    write_file(path_of("window"), "");
    ASSERT_EQ(0, file4open(&in, &cb, path_of("window").c_str(), 1));
    io4init(&in);
    file4close(&in);
    const int32_t w = io.window_size;
    EXPECT_GE(w, 64 + 11); // room for the lookahead of the widest FROM and more

    std::string input = filler(static_cast<size_t>(w) + 40);
    write_file(path_of("window"), input);
    ASSERT_EQ(0, file4open(&in, &cb, path_of("window").c_str(), 1));
    io4init(&in);
    EXPECT_EQ(0, io.avail);

    uint8_t* p = io4ptr(11);
    EXPECT_EQ(io.window, p);
    EXPECT_EQ(w, io.avail);
    EXPECT_EQ(0, std::memcmp(p, input.data(), static_cast<size_t>(w)));

    EXPECT_EQ(w - 4, io4pop(w - 4));
    EXPECT_EQ(4, io.avail);
    EXPECT_EQ(io.window + w - 4, io4ptr(4)); // enough left: no refill

    p = io4ptr(11); // 4 kept, 40 read: the file ends
    EXPECT_EQ(io.window, p);
    EXPECT_EQ(0, io.pos);
    EXPECT_EQ(44, io.avail);
    EXPECT_EQ(0, std::memcmp(p, input.data() + w - 4, 44));
    for (int32_t i = 44; i < w; i++)
        ASSERT_EQ(0, io.window[i]) << i;

    io4pop(44);
    p = io4ptr(11); // at the end every refill delivers nothing
    EXPECT_EQ(0, io.avail);
    EXPECT_EQ(0, p[0]);
    file4close(&in);

    set_table({{std::string(200, 'w'), "b"}}, 200, 10);
    ASSERT_EQ(0, file4open(&in, &cb, path_of("window").c_str(), 1));
    io4init(&in);
    EXPECT_GE(io.window_size, 201); // the widest FROM and its lookahead fit
    file4close(&in);
}

// Failures end the program: a read or write error with its code as the exit
// status once the error window has been shown, a window underflow with the
// message "Unexpected Result" and status 0.
class EngineFailure : public Engine
{
  protected:
    static void SetUpTestSuite()
    {
        Engine::SetUpTestSuite();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Starts the screen; every key wait writes the screen to stderr and
    // answers with Enter.
    static void screen()
    {
        headless4open();
        headless4on_wait(
            []
            {
                std::fputs(headless4screen_text().c_str(), stderr);
                headless4push_key(13);
            });
        w4init(10, 5, 20);
    }
    static void open_input(FILE4* in, size_t size)
    {
        write_file(path_of("failing"), filler(size));
        ASSERT_EQ(0, file4open(in, &cb, path_of("failing").c_str(), 1));
        io4init(in);
    }
};

TEST_F(EngineFailure, ReadError)
{
    set_table({{"a", "b"}}, 10, 10);
    EXPECT_EXIT(
        {
            screen();
            FILE4 in{};
            open_input(&in, 100);
            dos4fault_set(dos4fault_read, 0, dos4read_fault);
            io4ptr(11);
        },
        ::testing::ExitedWithCode(256 - 70), "Error Number: -70");
}

TEST_F(EngineFailure, WriteError)
{
    set_table({{"a", "b"}}, 10, 10);
    EXPECT_EXIT(
        {
            screen();
            FILE4 in{};
            open_input(&in, 20000);
            FILE4 out{};
            file4create(&out, &cb, path_of("failing.out").c_str(), 1);
            static char buffer[4096];
            FILE4SEQ_WRITE writer;
            file4seq_write_init(&writer, &out, 0, buffer, sizeof buffer);
            dos4fault_set(dos4fault_write, 0, dos4disk_full);
            convert_file(&writer);
        },
        ::testing::ExitedWithCode(256 - 120), "Error Number: -120");
}

TEST_F(EngineFailure, WindowUnderflow)
{
    set_table({{"a", "b"}}, 10, 10);
    EXPECT_EXIT(
        {
            screen();
            FILE4 in{};
            open_input(&in, 100);
            io4ptr(11);
            io4pop(101);
        },
        ::testing::ExitedWithCode(0), "Unexpected Result");
}

} // namespace
