// report.cpp -- the report of the Vornalt test program.
#include "report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>

int ti = 0;

namespace {

const char* const name = "Vornalt - Tests the CSVD routine, ACM Algorithm 358";
const char* const version = "C++ Version 1.0, last revised: 2006-11-21";
const char* const usage1 = "Usage: Vornalt [1, 2]";

// The magnitude of one part of an element: positive zero for a zero of
// either sign, so that the sign comes only from WriteMatrix's own character.
double magnitude(double x)
{
    if (x < 0.0) return -x;
    if (x == 0.0) return 0.0;
    return x;
}

}  // namespace

std::string FormatFixed(double x, int p)
{
    if (std::isnan(x)) return "nan";
    // The C library rounds the exact binary value to nearest, ties to even.
    const int len = std::snprintf(nullptr, 0, "%.*f", p, x);
    std::string text(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.*f", p, x);
    text.resize(static_cast<std::size_t>(len));
    // A negative value that rounds to zero prints without its sign.
    if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

void PutReal(double x)
{
    std::cout << FormatFixed(x, static_cast<int>(std::cout.precision()));
}

void init()
{
    std::cout << std::fixed << std::setprecision(4);
    std::cout << '\n'
              << name << '\n'
              << version << '\n'
              << '\n'
              << usage1 << '\n'
              << '\n';
}

void TimeStamp()
{
    char da[10];
    char ti[10];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(da, sizeof da, "%m/%d/%y", &local);
    std::strftime(ti, sizeof ti, "%H:%M:%S", &local);
    std::cout << da << ' ' << ti << '\n';
}

void WriteMatrix(const dcomplex a[][MaxDim], int m, int n)
{
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            const dcomplex x = a[i][j];
            std::cout << ' ' << (x.re < 0.0 ? '-' : ' ');
            PutReal(magnitude(x.re));
            std::cout << (x.im < 0.0 ? '-' : '+');
            PutReal(magnitude(x.im));
        }
        std::cout << '\n';
    }
    std::cout << '\n';
}

void SetTestMatrix(dcomplex a[][MaxDim])
{
    // Each part is the float nearest to the four-place decimal, widened
    // exactly to double.
    static const float data[MaxDim][MaxDim][2] = {
        {{0.4499f, -0.1267f}, {-0.2361f, 0.0775f}, {0.5008f, -0.7799f}, {-0.7702f, -0.3143f}, {-0.5084f, 0.5621f}},
        {{-0.8432f, -0.3443f}, {0.0186f, -0.6332f}, {0.3505f, 0.0166f}, {-0.8892f, 0.2657f}, {-0.5066f, 0.6005f}},
        {{0.5896f, 0.2601f}, {0.8928f, 0.0103f}, {0.4350f, -0.2666f}, {-0.7799f, -0.5512f}, {-0.1022f, -0.4500f}},
        {{0.3911f, 0.3234f}, {-0.5605f, 0.7638f}, {-0.2009f, 0.2707f}, {0.0314f, -0.4336f}, {-0.1046f, 0.3267f}},
        {{-0.1395f, -0.1561f}, {0.3064f, 0.0263f}, {-0.0975f, 0.9019f}, {0.2491f, 0.5787f}, {0.4106f, -0.8102f}},
    };
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) a[i][j] = {double(data[i][j][0]), double(data[i][j][1])};
}

void TestCSVD()
{
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    float s[MaxDim];
    int i, j, k;

    const int m = 5;
    const int n = ti == 2 ? 4 : 5;

    std::cout << "TestCSVD\n"
              << "Call ACM TOMS Algorithm 358 for the\n"
              << "singular value decomposition:\n"
              << "  A = U * S * V^H\n"
              << "  of an M by N complex matrix A.\n";

    SetTestMatrix(a);

    std::cout << "\nMatrix A:\n\n";
    WriteMatrix(a, m, n);

    const int p = 0;
    const int nu = m;
    const int nv = n;
    CSVD(a, m, n, p, nu, nv, s, u, v);

    std::cout << "Singular values:\n\n";
    for (i = 0; i < n; ++i) {
        std::cout << std::setprecision(6) << "  ";
        PutReal(double(s[i]));
        std::cout << '\n';
    }
    std::cout << std::setprecision(4);

    std::cout << "\nU:\n\n";
    WriteMatrix(u, m, m);
    std::cout << "V:\n\n";
    WriteMatrix(v, n, n);

    // U * S * V^H in the place of A.
    for (i = 0; i < m; ++i) {
        for (j = 0; j < n; ++j) {
            a[i][j] = {0.0, 0.0};
            for (k = 0; k < m && k < n; ++k)
                a[i][j] = a[i][j] + (u[i][k] * double(s[k])) * conj(v[j][k]);
        }
    }
    std::cout << "Matrix U S V^H\n"
              << "(should equal the original A):\n\n";
    WriteMatrix(a, m, n);
}
