// Expressions over the PEOPLE table made by an independent implementation.
#include "tests/expr/expr_test.h"

namespace
{
} // namespace
