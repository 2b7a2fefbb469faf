// reference.cpp -- the C++ entries CSVDX and ZSVDX on the routine's own
// MaxDim arrays, callable from c_test.c, which compares the C interface with
// them bit for bit.
#include <vornalt/csvd.hpp>

#include <cstring>

namespace {

using vornalt::dcomplex;
using vornalt::MaxDim;

// The entry (CSVDX or ZSVDX) on copies of the caller's arrays in the
// routine's own type, copied back whole.
template <class Real, class Entry>
int reference(Entry entry, int m, int n, int p, int nu, int nv, double a[][MaxDim][2], Real s[],
              double u[][MaxDim][2], double v[][MaxDim][2], int* index)
{
    dcomplex ca[MaxDim][MaxDim], cu[MaxDim][MaxDim], cv[MaxDim][MaxDim];
    std::memcpy(ca, a, sizeof ca);
    std::memcpy(cu, u, sizeof cu);
    std::memcpy(cv, v, sizeof cv);
    const vornalt::CSVDResult r = entry(ca, m, n, p, nu, nv, s, cu, cv);
    std::memcpy(a, ca, sizeof ca);
    std::memcpy(u, cu, sizeof cu);
    std::memcpy(v, cv, sizeof cv);
    *index = r.index;
    return static_cast<int>(r.status);
}

}  // namespace

extern "C" int reference_csvdx(int m, int n, int p, int nu, int nv, double a[][MaxDim][2], float s[],
                               double u[][MaxDim][2], double v[][MaxDim][2], int* index)
{
    return reference(vornalt::CSVDX, m, n, p, nu, nv, a, s, u, v, index);
}

extern "C" int reference_zsvdx(int m, int n, int p, int nu, int nv, double a[][MaxDim][2], double s[],
                               double u[][MaxDim][2], double v[][MaxDim][2], int* index)
{
    return reference(vornalt::ZSVDX, m, n, p, nu, nv, a, s, u, v, index);
}

// The Hermitian eigensolver's entries CEIGHX and ZEIGHX on the routine's own
// arrays, for c_test.c's block on vornalt_ceighx and vornalt_zeighx; v null:
// values only.
#include <vornalt/eigh.hpp>

namespace {

template <class Real, class Entry>
int referenceEigh(Entry entry, int n, char uplo, double a[][MaxDim][2], Real w[], double v[][MaxDim][2],
                  int* index)
{
    dcomplex ca[MaxDim][MaxDim], cv[MaxDim][MaxDim];
    std::memcpy(ca, a, sizeof ca);
    std::memcpy(cv, v ? static_cast<const void*>(v) : static_cast<const void*>(cv), sizeof cv);
    const vornalt::CSVDResult r = entry(ca, n, uplo, w, v ? cv : nullptr);
    if (v) std::memcpy(v, cv, sizeof cv);
    *index = r.index;
    return static_cast<int>(r.status);
}

}  // namespace

extern "C" int reference_ceighx(int n, char uplo, double a[][MaxDim][2], float w[], double v[][MaxDim][2],
                                int* index)
{
    return referenceEigh(vornalt::CEIGHX, n, uplo, a, w, v, index);
}

extern "C" int reference_zeighx(int n, char uplo, double a[][MaxDim][2], double w[], double v[][MaxDim][2],
                                int* index)
{
    return referenceEigh(vornalt::ZEIGHX, n, uplo, a, w, v, index);
}
