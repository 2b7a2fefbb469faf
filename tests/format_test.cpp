// Tests of the number formatter and the matrix listing.
#include "report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace {

TEST(FormatFixed, RoundsTheExactBinaryValue)
{
    struct Case {
        double x;
        int p;
        const char* text;
    };
    const Case cases[] = {
        {0.44990000128746033, 4, "0.4499"},
        {2.5, 4, "2.5000"},
        {-0.0, 4, "0.0000"},
        {-0.00004, 4, "0.0000"},   // negative, rounds to zero: no sign
        {-0.00006, 4, "-0.0001"},
        {double(1.2345678f), 6, "1.234568"},
        {12.5, 4, "12.5000"},
        {0.03125, 4, "0.0312"},    // exact tie: to the even last digit
        {0.09375, 4, "0.0938"},    // exact tie: to the even last digit
        {-0.03125, 4, "-0.0312"},
        {0.00005, 4, "0.0001"},    // the double nearest 0.00005 lies above it
        {-0.000049999, 4, "0.0000"},
        {0.9999999, 6, "1.000000"},
        {1234.56789, 4, "1234.5679"},
        {double(NAN), 4, "nan"},
        {-double(INFINITY), 4, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.x, c.p), c.text) << c.x;
}

// Captures what a piece of code prints to standard output.
template <class F>
std::string captured(F print)
{
    std::ostringstream out;
    out << std::fixed;
    out.precision(4);
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const auto flags = std::cout.flags();
    const auto precision = std::cout.precision();
    std::cout << std::fixed;
    std::cout.precision(4);
    print();
    std::cout.flags(flags);
    std::cout.precision(precision);
    std::cout.rdbuf(old);
    return out.str();
}

TEST(WriteMatrix, SignsAndMagnitudes)
{
    struct Case {
        const char* name;
        dcomplex x;
        const char* line;  // one element and the newline
    };
    const Case cases[] = {
        {"both zeros negative", {-0.0, -0.0}, "  0.0000+0.0000\n"},
        {"small parts keep their signs", {-0.00001, 0.00001}, " -0.0000+0.0000\n"},
        {"small negative imaginary part", {0.00001, -0.00001}, "  0.0000-0.0000\n"},
        {"wide magnitude", {12.5, -1.0}, "  12.5000-1.0000\n"},
        {"ordinary", {-0.2361, 0.0775}, " -0.2361+0.0775\n"},
    };
    for (const Case& c : cases) {
        dcomplex a[MaxDim][MaxDim] = {};
        a[0][0] = c.x;
        EXPECT_EQ(captured([&] { WriteMatrix(a, 1, 1); }), std::string(c.line) + "\n") << c.name;
    }
}

TEST(WriteMatrix, EmptyBlocks)
{
    dcomplex a[MaxDim][MaxDim] = {};
    EXPECT_EQ(captured([&] { WriteMatrix(a, 0, 3); }), "\n");
    EXPECT_EQ(captured([&] { WriteMatrix(a, 2, 0); }), "\n\n\n");
    a[1][0] = {1, -2};
    a[1][1] = {-3, 4};
    EXPECT_EQ(captured([&] { WriteMatrix(a, 2, 2); }),
              "  0.0000+0.0000  0.0000+0.0000\n  1.0000-2.0000 -3.0000+4.0000\n\n");
}

}  // namespace
