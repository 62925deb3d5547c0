// cache4_modes.h: runs a fixture's tests once with the read and write cache
// stopped and once with it started, through a GoogleTest parameter. The
// fixture's base applies a virtual cache_mode() to its HUB4 right after d4init
// (cache4_test::apply; tests/data/data_test.h's DataTest does, and every
// fixture derived from it inherits that). The fixture then derives from
// cache4_test::Cached<Base> (for DataTest: DataCacheTest), writes its cases
// with TEST_P and names itself once with CACHE4_MODES(Fixture). The index and
// memo tests, whose fixtures derive from DataTest, join the same way. The
// cases run as Cache/Fixture.Case/plain
// and Cache/Fixture.Case/cached and must give the same results.
//
// The cached runs register every file (optimize 1, so shared files are cached
// too, exclusive ones with write-behind) and use small blocks and buffers, so
// that records cross blocks and eviction, write-behind and gathered writes run
// even in small tables. A second program that must cache as well is started
// with the argument `cached` (see tests/data/lock_helper.cpp).
#pragma once

#include "tests/support/cache4_settings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace cache4_test
{

// A fixture `Base` whose SetUp applies the virtual cache_mode() to its HUB4
// (see tests/data/data_test.h), run in both modes.
template <class Base> class Cached : public Base, public ::testing::WithParamInterface<Mode>
{
  protected:
    Mode cache_mode() const override
    {
        return this->GetParam();
    }
};

inline std::string case_name(const ::testing::TestParamInfo<Mode>& info)
{
    return info.param.name;
}

inline void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

} // namespace cache4_test

// Instantiates every TEST_P of the fixture in both modes.
#define CACHE4_MODES(fixture)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Cache, fixture,                                                       \
                             ::testing::Values(cache4_test::plain, cache4_test::cached),           \
                             cache4_test::case_name)
