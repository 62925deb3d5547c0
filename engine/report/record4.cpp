// record4.cpp: reporting calls that record instead of showing; see record4.h.

#include "engine/report/record4.h"

#include <cstdio>
#include <cstdlib>

namespace
{
E4RECORD records[e4record_max];
int count = 0;

void keep(const char* call, const HUB4* hub, int16_t code, const char* s1, const char* s2,
          const char* s3)
{
    // The count rises even when the table is full: the 65th call gets at = 64, stores nothing and
    // is still counted.
    const int at = count++;
    if (at >= e4record_max) return;
    E4RECORD& r = records[at];
    r.call = call;
    // Only the pointer is kept, so later changes to the HUB4 show through it.
    r.hub = hub;
    r.code = code;
    r.n_text = 0;
    const char* texts[3] = {s1, s2, s3};
    for (int i = 0; i < 3; ++i)
    {
        r.text[i][0] = '\0';
        // A text after a missing one is dropped: for "a", nullptr, "c", n_text stays 1, and 1 < 2
        // skips "c".
        if (texts[i] == nullptr || r.n_text < i) continue;
        u4ncpy(r.text[i], texts[i], e4record_text_max);
        r.n_text = static_cast<int16_t>(i + 1);
    }
}
} // namespace

int e4record_count()
{
    return count;
}

const E4RECORD* e4record_get(int i)
{
    return i >= 0 && i < count && i < e4record_max ? &records[i] : nullptr;
}

const E4RECORD* e4record_last()
{
    return e4record_get(count - 1);
}

void e4record_clear()
{
    // The slots keep their old contents; the test against count in e4record_get hides them until
    // keep overwrites them.
    count = 0;
}

int16_t e4(HUB4* hub, int16_t code, const char* text)
{
    if (hub != nullptr) hub->error_code = code;
    keep("e4", hub, code, text, nullptr, nullptr);
    return code;
}

int16_t e4describe(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3)
{
    if (hub != nullptr) hub->error_code = code;
    keep("e4describe", hub, code, s1, s2, s3);
    return code;
}

void e4severe(int16_t code, const char* text)
{
    keep("e4severe", nullptr, code, text, nullptr, nullptr);
    std::fprintf(stderr, "e4severe %d: %s\n", code, text != nullptr ? text : "");
    std::fflush(stderr);
    // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
    // fflush before it.
    std::_Exit(1);
}
