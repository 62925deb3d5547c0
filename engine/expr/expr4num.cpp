// expr4num.cpp: the number functions beyond the first ones (INT, ROUND, ABS,
// MAX / MIN of numbers, dates and date-times, MOD and %, SIGN, CEILING,
// FLOOR, SQRT, EXP, LOG, LOG10), unary minus, and put_number, through which
// every computed number goes so that an overflow or a domain error is
// reported instead of passing on as an infinity or a NaN (not_finite).
//
// Where the xBase dialects differ these follow Visual FoxPro: MOD and %
// take the divisor's sign (MOD(-7, 3) is 2); MOD(x, 0) is x; ROUND rounds
// halves away from zero at the decimal digit a person reads (ROUND(1.005, 2)
// is 1.01, though the double below 1.005 is nearer).
#include "engine/expr/expr4run.h"

#include <cfloat>
#include <cmath>

using namespace e4run;

void e4run::not_finite(char* p)
{
    HUB4* hub = expr4ptr->hub;
    if (hub->error_code >= 0)
        e4describe(hub, e4overflow, expr4ptr->source, "The result is not a finite number.");
    put_double(p, 0.0);
}

double e4run::round_half_away(double v, double places)
{
    if (!(places >= -308 && places <= 308)) return v;
    const double scale = std::pow(10.0, std::fabs(places));
    const double scaled = places >= 0 ? v * scale : v / scale;
    if (!(std::fabs(scaled) < 4503599627370496.0)) return v; // no fraction left to round
    // A half that the double fell just short of (1.005 is 1.00499...) still
    // rounds up: nudge by a few units of the last place.
    const double nudged = scaled + std::copysign(std::fabs(scaled) * 4 * DBL_EPSILON, scaled);
    const double whole = std::round(nudged);
    return places >= 0 ? whole / scale : whole * scale;
}

namespace
{

// The number of the current item's one parameter, and its result in place.
double number_in()
{
    return get_double(expr4[-1]);
}

void number_out(double d)
{
    char* r = result_area();
    put_number(r, d);
    expr4[-1] = r;
}

void extreme_double(int sign)
{
    char** p = parameters();
    double best = get_double(p[0]);
    for (uint16_t k = 1; k < expr4info_ptr->n_parms; k++)
    {
        const double v = get_double(p[k]);
        if (sign > 0 ? v > best : v < best) best = v;
    }
    char* r = result_area();
    put_double(r, best);
    drop_parameters();
    push(r);
}

} // namespace

void e4negate()
{
    number_out(-number_in());
}

void e4int()
{
    number_out(std::trunc(number_in()));
}

void e4round()
{
    const double places = std::trunc(get_double(pop()));
    number_out(e4run::round_half_away(number_in(), places));
}

void e4abs()
{
    number_out(std::fabs(number_in()));
}

void e4max_double()
{
    extreme_double(1);
}

void e4min_double()
{
    extreme_double(-1);
}

void e4mod()
{
    const double b = get_double(pop());
    const double a = number_in();
    double m = a;
    if (b != 0.0)
    {
        m = std::fmod(a, b);
        if (m != 0.0 && (m < 0) != (b < 0)) m += b;
    }
    number_out(m);
}

void e4sign()
{
    const double v = number_in();
    number_out(v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0));
}

void e4ceiling()
{
    number_out(std::ceil(number_in()));
}

void e4floor()
{
    number_out(std::floor(number_in()));
}

void e4sqrt()
{
    number_out(std::sqrt(number_in()));
}

void e4exp()
{
    number_out(std::exp(number_in()));
}

void e4log()
{
    number_out(std::log(number_in()));
}

void e4log10()
{
    number_out(std::log10(number_in()));
}
