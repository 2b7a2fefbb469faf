// reference.cpp -- the C++ entry CSVDX on the routine's own MaxDim arrays,
// callable from c_test.c, which compares the C interface with it bit for bit.
#include <vornalt/csvd.hpp>

#include <cstring>

extern "C" int reference_csvdx(int m, int n, int p, int nu, int nv, double a[][vornalt::MaxDim][2],
                               float s[], double u[][vornalt::MaxDim][2],
                               double v[][vornalt::MaxDim][2], int* index)
{
    using vornalt::dcomplex;
    using vornalt::MaxDim;
    dcomplex ca[MaxDim][MaxDim], cu[MaxDim][MaxDim], cv[MaxDim][MaxDim];
    std::memcpy(ca, a, sizeof ca);
    std::memcpy(cu, u, sizeof cu);
    std::memcpy(cv, v, sizeof cv);
    const vornalt::CSVDResult r = vornalt::CSVDX(ca, m, n, p, nu, nv, s, cu, cv);
    std::memcpy(a, ca, sizeof ca);
    std::memcpy(u, cu, sizeof cu);
    std::memcpy(v, cv, sizeof cv);
    *index = r.index;
    return static_cast<int>(r.status);
}
