// entries.cpp -- the routine's entry points: CSVD, CSVDX and CSVDXBatch.

#include "../csvd_internal.h"

namespace vornalt {
namespace internal {

CSVDResult decomposeWithStatus(dcomplex a[][MaxDim], int m, int n, int p,
                               int nu, int nv, float s[], dcomplex u[][MaxDim],
                               dcomplex v[][MaxDim], int maxSteps)
{
    if (const int arg = badArgument(m, n, p, nu, nv)) return {CSVDStatus::BadArgument, arg};
    if (const int at = firstNotFinite(a, m, n + p); at >= 0) return {CSVDStatus::NotFinite, at};

    const ValueEnvironment environment;
    const Scaling scale = scaleIntoWindow(a, m, n, p);
    const int unconverged = decompose(a, m, n, p, nu, nv, s, u, v, maxSteps);
    return finish(a, m, n, p, nu, nv, s, u, v, scale, unconverged);
}

}  // namespace internal

void CSVD(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
          float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    if (internal::badArgument(m, n, p, nu, nv)) return;
    const internal::ValueEnvironment environment;
    internal::decompose(a, m, n, p, nu, nv, s, u, v, CSVDMaxQRSteps);
}

CSVDResult CSVDX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                 float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    return internal::decomposeWithStatus(a, m, n, p, nu, nv, s, u, v, CSVDMaxQRSteps);
}

// One matrix at a time; the lane engine takes this over.
int CSVDXBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p,
               int nu, int nv, float s[][MaxDim], dcomplex u[][MaxDim][MaxDim],
               dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads)
{
    if (count < 0 || threads < 0) return -1;
    if (count > 0 && (!a || !s || !status)) return -1;
    int failed = 0;
    for (int k = 0; k < count; ++k) {
        status[k] = CSVDX(a[k], m, n, p, nu, nv, s[k], u ? u[k] : nullptr, v ? v[k] : nullptr);
        if (status[k].status != CSVDStatus::Success) ++failed;
    }
    return failed;
}

}  // namespace vornalt
