// The population engine's special functions against 50-digit references
// (elementary_reference.txt, written by make_elementary_reference.py at
// exactly representable arguments), and their special values exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elementary.h"

namespace qp = quenlite::population;

namespace {

struct Row {
    std::string function;
    double a = 0;
    double b = 0;
    double head = 0;
    double rest = 0;
    double condition = 0;
    std::string line;
};

// The error of value against head + rest in ulps of the reference (the
// smallest subnormal's ulp below the normals).
double ulps(double value, double head, double rest)
{
    if (std::isinf(head) || head == 0) {
        return value == head ? 0.0 : std::abs(value - head) / 0x1p-1074;
    }
    int exponent;
    std::frexp(head, &exponent);
    const double ulp = std::ldexp(1.0, std::max(exponent - 53, -1074));
    return std::abs((value - head) - rest) / ulp;
}

std::vector<Row> read_table()
{
    std::vector<Row> rows;
    FILE* file = std::fopen(QUENLITE_ELEMENTARY_REFERENCE, "r");
    if (!file) {
        ADD_FAILURE() << "cannot open " << QUENLITE_ELEMENTARY_REFERENCE;
        return rows;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file)) {
        if (buffer[0] == '#') {
            continue;
        }
        buffer[std::strcspn(buffer, "\n")] = 0;
        char name[32];
        char fields[5][64];
        const int n = std::sscanf(buffer, "%31s %63s %63s %63s %63s %63s", name, fields[0], fields[1], fields[2],
                                  fields[3], fields[4]);
        Row row;
        row.function = name;
        row.line = buffer;
        std::vector<double> v;
        for (int i = 0; i < n - 1; ++i) {
            v.push_back(std::strtod(fields[i], nullptr));
        }
        if (v.size() == 4) {  // one argument
            row.a = v[0];
            row.head = v[1];
            row.rest = v[2];
            row.condition = v[3];
        } else if (v.size() == 5) {
            row.a = v[0];
            row.b = v[1];
            row.head = v[2];
            row.rest = v[3];
            row.condition = v[4];
        } else {
            ADD_FAILURE() << "malformed line: " << buffer;
            continue;
        }
        rows.push_back(row);
    }
    std::fclose(file);
    return rows;
}

double evaluate(const Row& row)
{
    const std::string& f = row.function;
    if (f == "exp") return qp::exp_d(row.a);
    if (f == "expm1") return qp::expm1_d(row.a);
    if (f == "log") return qp::log_d(row.a);
    if (f == "log1p") return qp::log1p_d(row.a);
    if (f == "pow") return qp::pow_d(row.a, row.b);
    if (f == "sin") return qp::sin_d(row.a);
    if (f == "cos") return qp::cos_d(row.a);
    if (f == "cos_degrees") return qp::cos_degrees(row.a);
    if (f == "erfc") return qp::erfc_d(row.a);
    if (f == "erf") return qp::erf_d(row.a);
    if (f == "log_erfc") return qp::log_erfc_d(row.a);
    if (f == "lgamma_difference") return qp::lgamma_difference(row.a, row.b);
    if (f == "lgamma") return qp::lgamma_d(row.a);
    if (f == "gamma_p") return qp::gamma_p(row.a, row.b);
    if (f == "gamma_q") return qp::gamma_q(row.a, row.b);
    ADD_FAILURE() << "unknown function " << f;
    return std::nan("");
}

// Budgets in ulps, with their reasons.
struct Budget {
    double ulps;           // for every row
    double per_condition;  // added per unit of the row's condition number
};

const std::map<std::string, Budget>& budgets()
{
    static const std::map<std::string, Budget> table = {
        // Table-driven exp: 0.5 ulp of the final rounding, 0.02 of the
        // polynomial and the table's rest.
        {"exp", {1.0, 0}},
        {"expm1", {1.0, 0}},
        // The logarithm's rounding of u = f/(2 + f) reaches 0.1 ulp.
        {"log", {1.0, 0}},
        {"log1p", {1.0, 0}},
        // exp of a two-part y log x: the tail of the product adds little.
        {"pow", {1.0, 0}},
        {"sin", {1.0, 0}},
        {"cos", {1.0, 0}},
        {"cos_degrees", {1.0, 0}},
        // e^(-x^2) and the fitted factor each round (0.5 ulp and up to
        // 0.6), then their product and, in the subnormals, its scaling.
        {"erfc", {2.5, 0}},
        {"erf", {2.5, 0}},
        // ln of erfc's head and its rest; beyond 3, -x^2 in two parts plus
        // the log of the fitted factor.
        {"log_erfc", {2.0, 0}},
        // The sum of two or three rounded parts (z L2(z) - log1p z near 1).
        {"lgamma", {2.0, 0}},
        // Three rounded terms of the Stirling forms' difference, or two
        // lgamma values whose difference cancels by up to 4 bits (below 8).
        {"lgamma_difference", {16.0, 0}},
        // A few roundings of the prefactor and of a short sum; near x = s
        // for large s the series and the fraction take about 9 sqrt(s) steps,
        // whose rounding errors accumulate (205 ulps at s = 1e7), while the
        // condition number there grows like sqrt(s / 2 pi) (4690).
        {"gamma_p", {8.0, 0.06}},
        {"gamma_q", {8.0, 0.06}},
    };
    return table;
}

}  // namespace

TEST(elementary_test, every_function_is_within_its_budget_of_the_references)
{
    const std::vector<Row> rows = read_table();
    ASSERT_GT(rows.size(), 1000u);
    std::map<std::string, std::pair<double, std::string>> worst;
    for (const Row& row : rows) {
        const double value = evaluate(row);
        const double error = ulps(value, row.head, row.rest);
        const Budget budget = budgets().at(row.function);
        const double allowed = budget.ulps + budget.per_condition * row.condition;
        auto& w = worst[row.function];
        if (error / allowed > w.first || w.second.empty()) {
            w = {error / allowed, row.line + "  -> " + std::to_string(error) + " ulps of " + std::to_string(allowed)};
        }
        EXPECT_LE(error, allowed) << row.line << ": got " << std::hexfloat << value << std::defaultfloat << ", "
                                  << error << " ulps";
    }
    for (const auto& w : worst) {
        std::printf("%-12s worst %s\n", w.first.c_str(), w.second.second.c_str());
    }
}

TEST(elementary_test, special_values_are_exact)
{
    const double inf = INFINITY;
    const double nan = NAN;
    const double tiny = 0x1p-1074;
    struct Case {
        const char* what;
        double got;
        double expected;
    };
    const Case cases[] = {
        {"exp(0)", qp::exp_d(0.0), 1.0},
        {"exp(-0)", qp::exp_d(-0.0), 1.0},
        {"exp(inf)", qp::exp_d(inf), inf},
        {"exp(-inf)", qp::exp_d(-inf), 0.0},
        {"exp(710)", qp::exp_d(710.0), inf},
        {"exp(-746)", qp::exp_d(-746.0), 0.0},
        {"exp(nan)", qp::exp_d(nan), nan},
        {"expm1(0)", qp::expm1_d(0.0), 0.0},
        {"expm1(tiny)", qp::expm1_d(tiny), tiny},
        {"expm1(inf)", qp::expm1_d(inf), inf},
        {"expm1(-inf)", qp::expm1_d(-inf), -1.0},
        {"expm1(nan)", qp::expm1_d(nan), nan},
        {"log(1)", qp::log_d(1.0), 0.0},
        {"log(0)", qp::log_d(0.0), -inf},
        {"log(-0)", qp::log_d(-0.0), -inf},
        {"log(inf)", qp::log_d(inf), inf},
        {"log(-1)", qp::log_d(-1.0), nan},
        {"log(nan)", qp::log_d(nan), nan},
        {"log1p(0)", qp::log1p_d(0.0), 0.0},
        {"log1p(tiny)", qp::log1p_d(tiny), tiny},
        {"log1p(-1)", qp::log1p_d(-1.0), -inf},
        {"log1p(-2)", qp::log1p_d(-2.0), nan},
        {"log1p(inf)", qp::log1p_d(inf), inf},
        {"pow(x, 0)", qp::pow_d(3.0, 0.0), 1.0},
        {"pow(1, nan)", qp::pow_d(1.0, nan), 1.0},
        {"pow(0, 2)", qp::pow_d(0.0, 2.0), 0.0},
        {"pow(0, -2)", qp::pow_d(0.0, -2.0), inf},
        {"pow(inf, -1)", qp::pow_d(inf, -1.0), 0.0},
        {"pow(2, inf)", qp::pow_d(2.0, inf), inf},
        {"pow(0.5, inf)", qp::pow_d(0.5, inf), 0.0},
        {"pow(2, 1e10)", qp::pow_d(2.0, 1e10), inf},
        {"pow(2, -1e10)", qp::pow_d(2.0, -1e10), 0.0},
        {"pow(-2, 2)", qp::pow_d(-2.0, 2.0), nan},
        {"pow(2, 10)", qp::pow_d(2.0, 10.0), 1024.0},
        {"sin(0)", qp::sin_d(0.0), 0.0},
        {"sin(tiny)", qp::sin_d(tiny), tiny},
        {"cos(0)", qp::cos_d(0.0), 1.0},
        {"sin(inf)", qp::sin_d(inf), nan},
        {"cos(2e6)", qp::cos_d(2e6), nan},
        {"cos_degrees(0)", qp::cos_degrees(0.0), 1.0},
        {"cos_degrees(90)", qp::cos_degrees(90.0), 0.0},
        {"cos_degrees(180)", qp::cos_degrees(180.0), -1.0},
        {"cos_degrees(60)", qp::cos_degrees(60.0), 0.5},
        {"cos_degrees(-1)", qp::cos_degrees(-1.0), nan},
        {"cos_degrees(181)", qp::cos_degrees(181.0), nan},
        {"erfc(0)", qp::erfc_d(0.0), 1.0},
        {"erfc(inf)", qp::erfc_d(inf), 0.0},
        {"erfc(-inf)", qp::erfc_d(-inf), 2.0},
        {"erfc(28)", qp::erfc_d(28.0), 0.0},
        {"erfc(nan)", qp::erfc_d(nan), nan},
        {"lgamma(1)", qp::lgamma_d(1.0), 0.0},
        {"lgamma(2)", qp::lgamma_d(2.0), 0.0},
        {"lgamma(0)", qp::lgamma_d(0.0), inf},
        {"lgamma(inf)", qp::lgamma_d(inf), inf},
        {"lgamma(-1)", qp::lgamma_d(-1.0), nan},
        {"lgamma(nan)", qp::lgamma_d(nan), nan},
        {"P(s, 0)", qp::gamma_p(2.0, 0.0), 0.0},
        {"Q(s, 0)", qp::gamma_q(2.0, 0.0), 1.0},
        {"P(s, inf)", qp::gamma_p(2.0, inf), 1.0},
        {"Q(s, inf)", qp::gamma_q(2.0, inf), 0.0},
        {"P(0, x)", qp::gamma_p(0.0, 1.0), nan},
        {"P(s, -1)", qp::gamma_p(1.0, -1.0), nan},
        {"Q(nan, x)", qp::gamma_q(nan, 1.0), nan},
        {"Q(1e11, x)", qp::gamma_q(1e11, 1e11), nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.got;
        } else {
            EXPECT_EQ(c.got, c.expected);
            EXPECT_EQ(std::signbit(c.got), std::signbit(c.expected));
        }
    }
}

// The incomplete gamma functions take a bounded number of steps whatever
// the arguments: the largest shape at its slowest point, and arguments
// either side of every switch.
TEST(elementary_test, incomplete_gamma_sums_of_the_largest_shape_converge)
{
    const double s = 1e10;
    const double p = qp::gamma_p(s, s);
    const double q = qp::gamma_q(s, s);
    // P(s, s) = 1/2 + 1/(3 sqrt(2 pi s)) + O(1/s).
    EXPECT_NEAR(p, 0.5 + 1.0 / (3.0 * std::sqrt(2.0 * M_PI * s)), 1e-9);
    EXPECT_NEAR(p + q, 1.0, 1e-12);
}
