// expr_test.h: what the expression tests share: a temporary directory with a
// small table of known contents (SMALL below), an engine context whose
// reports are recorded, and a helper that parses and evaluates a text and
// shows the result as a string of its type.
#pragma once

#include "tests/data/data_test.h"

#include <cstdio>
#include <string>

namespace expr_test
{

// The small table, written byte by byte:
//   NAME C10, CITY C15, AMOUNT N10.2, QTY N5, BIRTH D, ACTIVE L, CODE C3
// record 1 (live):    "Smith", "Boston", 150.25, 12, 19931225, T, "ab"
// record 2 (deleted): "  jones", "", -20.5, 0, blank, F, "abc"
// record 3 (live):    blank everywhere (ACTIVE blank)
inline data_test::Bytes small_table()
{
    using data_test::Desc;
    const std::vector<Desc> fields = {
        {"NAME", 'C', 10, 0}, {"CITY", 'C', 15, 0},  {"AMOUNT", 'N', 10, 2}, {"QTY", 'N', 5, 0},
        {"BIRTH", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"CODE", 'C', 3, 0}};
    // Each field's contents padded (texts) or right-aligned (numbers) to its width.
    auto record = [&](char flag, const std::vector<std::string>& values)
    {
        std::string r(1, flag);
        for (size_t i = 0; i < fields.size(); i++)
        {
            std::string v = values[i];
            const size_t w = fields[i].b16;
            if (fields[i].type == 'N') v = std::string(w - v.size(), ' ') + v;
            v.resize(w, ' ');
            r += v;
        }
        return r;
    };
    const std::vector<std::string> records = {
        record(' ', {"Smith", "Boston", "150.25", "12", "19931225", "T", "ab"}),
        record('*', {"  jones", "", "-20.50", "0", "", "F", "abc"}),
        record(' ', {"", "", "", "", "", "", ""})};
    return data_test::table_image(fields, records);
}

// A result shown by its type: texts as their bytes, N and D as stored,
// numbers, day numbers and date-times with up to 10 significant digits, logicals T or F.
struct Shown
{
    char type = 0; // 0 when the parse failed
    std::string value;
};

inline std::string show_double(double d)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", d);
    return buffer;
}

inline Shown evaluate(DATA4* data, const std::string& text)
{
    Shown shown;
    EXPR4* expr = expr4parse(data, text.c_str());
    if (expr == nullptr) return shown;
    char* result = nullptr;
    const int16_t len = expr4vary(expr, &result);
    shown.type = static_cast<char>(expr4type(expr));
    if (len >= 0)
    {
        switch (shown.type)
        {
        case 'n':
        case 'd':
        case 't':
        {
            double d;
            std::memcpy(&d, result, sizeof d);
            shown.value = show_double(d);
            break;
        }
        case 'L':
        {
            int16_t v;
            std::memcpy(&v, result, sizeof v);
            shown.value = v ? "T" : "F";
            break;
        }
        default:
            shown.value.assign(result, static_cast<size_t>(len));
        }
    }
    expr4free(expr);
    return shown;
}

class ExprTest : public data_test::DataTest
{
  protected:
    DATA4* data = nullptr;

    void SetUp() override
    {
        DataTest::SetUp();
        data = d4open(&hub, put("SMALL.DBF", small_table()).c_str());
        ASSERT_NE(data, nullptr);
    }

    void TearDown() override
    {
        e4set(&hub, 0);
        d4close(data);
        DataTest::TearDown();
    }

    Shown at(int32_t recno, const std::string& text)
    {
        EXPECT_EQ(d4go(data, recno), 0);
        return evaluate(data, text);
    }
};

} // namespace expr_test
