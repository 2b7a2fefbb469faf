// entries.cpp -- the routine's entry points CSVD and CSVDX (CSVDXBatch is
// in batch.cpp).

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

}  // namespace vornalt
