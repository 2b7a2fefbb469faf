// entries.cpp -- the routine's entry points CSVD and CSVDX, and their double
// instances ZSVD and ZSVDX (the batches are in batch.cpp), and the
// library's thread and instruction set settings.

#include "../csvd_internal.h"
#include "../lanes/lanes.h"
#include "pool.h"

namespace vornalt {
namespace internal {

template <class Real>
CSVDResult decomposeWithStatus(dcomplex a[][MaxDim], int m, int n, int p,
                               int nu, int nv, Real s[], dcomplex u[][MaxDim],
                               dcomplex v[][MaxDim], int maxSteps)
{
    if (const int arg = badArgument(m, n, p, nu, nv)) return {CSVDStatus::BadArgument, arg};
    // From here on every value is read in the library's environment: the
    // scan compares each element, and a signalling NaN must neither trap nor
    // leave the invalid flag raised.
    const ValueEnvironment environment;
    if (const int at = firstNotFinite(a, m, n + p); at >= 0) return {CSVDStatus::NotFinite, at};
    const Scaling scale = scaleIntoWindow<Real>(a, m, n, p);
    const int unconverged = decompose(a, m, n, p, nu, nv, s, u, v, maxSteps);
    return finish(a, m, n, p, nu, nv, s, u, v, scale, unconverged);
}

template CSVDResult decomposeWithStatus<float>(dcomplex[][MaxDim], int, int, int, int, int, float[],
                                               dcomplex[][MaxDim], dcomplex[][MaxDim], int);
template CSVDResult decomposeWithStatus<double>(dcomplex[][MaxDim], int, int, int, int, int, double[],
                                                dcomplex[][MaxDim], dcomplex[][MaxDim], int);

namespace {

// CSVD and ZSVD: the phases alone, for a call within the limits.
template <class Real>
void decomposeWithinLimits(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, Real s[],
                           dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    if (badArgument(m, n, p, nu, nv)) return;
    const ValueEnvironment environment;
    decompose(a, m, n, p, nu, nv, s, u, v, Arithmetic<Real>::maxQRSteps);
}

}  // namespace
}  // namespace internal

void CSVD(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
          float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    internal::decomposeWithinLimits(a, m, n, p, nu, nv, s, u, v);
}

CSVDResult CSVDX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                 float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    return internal::decomposeWithStatus(a, m, n, p, nu, nv, s, u, v, CSVDMaxQRSteps);
}

void ZSVD(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
          double s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    internal::decomposeWithinLimits(a, m, n, p, nu, nv, s, u, v);
}

CSVDResult ZSVDX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                 double s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim])
{
    return internal::decomposeWithStatus(a, m, n, p, nu, nv, s, u, v, ZSVDMaxQRSteps);
}

void set_num_threads(int k) { internal::setDefaultThreads(k); }

int get_num_threads() { return internal::defaultThreads(); }

const char* simd_target() { return internal::laneTargetName(); }

int lane_width(int m, int n, int nu, int nv)
{
    if (internal::badArgument(m, n, 0, nu, nv)) return 0;
    return internal::laneWidthFor(m, n, nu, nv);
}

// The version this library was built as (version.h, from the project
// version), not the one of the headers a caller compiled against.
const char* version() { return VORNALT_VERSION_STRING; }

}  // namespace vornalt
