// batch.cpp -- CSVDXBatch and ZSVDXBatch: the strided batch core (strided.h)
// over arrays of MaxDim-by-MaxDim blocks, working in place as CSVDX and
// ZSVDX do.

#include "strided.h"

namespace vornalt {
namespace internal {

// Shared body of both batch entries. It checks the arguments, describes the caller's arrays as
// strided stacks and leaves the decompositions to decomposeStrided; Real, the type of s, picks the
// precision.
template <class Real>
int decomposeBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                   Real s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                   CSVDResult status[], int threads, int maxSteps)
{
    // Order matters: count 0 returns 0 even with null arrays, but a negative threads gives -1
    // first.
    if (count < 0 || threads < 0) return -1;
    if (count == 0) return 0;
    if (!a || !s || !status) return -1;
    // A bad shape is reported in every status and counts all matrices as failed. It precedes the u
    // and v check, so a bad nu with a null u still gets statuses, not -1.
    if (const int arg = badArgument(m, n, p, nu, nv)) {
        for (int k = 0; k < count; ++k) status[k] = {CSVDStatus::BadArgument, arg};
        return count;
    }
    // The factors wanted need their arrays.
    if ((nu > 0 && !u) || (nv > 0 && !v)) return -1;

    StridedCall call;
    call.precision = Arithmetic<Real>::precision;
    call.count = count;
    call.m = m;
    call.n = n;
    call.p = p;
    call.nu = nu;
    call.nv = nv;
    call.a = call.aOut = blockStack(a);
    // b shares a's blocks from column n on: with n = 3 and p = 2 it is columns 3 and 4,
    // overwritten in place.
    call.b = call.bOut = blockStack(a, n);
    call.s.base = &s[0][0];
    // Consecutive value vectors lie MaxDim apart, however small n is.
    call.s.matrix = std::ptrdiff_t(sizeof(Real[MaxDim]));
    call.s.step = std::ptrdiff_t(sizeof(Real));
    call.s.type = call.precision == Precision::Single ? Element::Real32 : Element::Real64;
    // With nu = 0 a u passed by the caller is not handed on.
    if (nu > 0) call.u = blockStack(u);
    if (nv > 0) call.v = blockStack(v);
    call.status.results = status;
    call.threads = threads;
    return int(decomposeStrided(call, maxSteps));
}

template int decomposeBatch<float>(int, dcomplex[][MaxDim][MaxDim], int, int, int, int, int, float[][MaxDim],
                                   dcomplex[][MaxDim][MaxDim], dcomplex[][MaxDim][MaxDim], CSVDResult[], int, int);
template int decomposeBatch<double>(int, dcomplex[][MaxDim][MaxDim], int, int, int, int, int, double[][MaxDim],
                                    dcomplex[][MaxDim][MaxDim], dcomplex[][MaxDim][MaxDim], CSVDResult[], int, int);

}  // namespace internal

int CSVDXBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
               float s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
               CSVDResult status[], int threads)
{
    // The float s selects the single precision instance, so the step bound must be CSVD's.
    return internal::decomposeBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads, CSVDMaxQRSteps);
}

int ZSVDXBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
               double s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
               CSVDResult status[], int threads)
{
    // Here the double s selects double precision, paired with ZSVD's bound.
    return internal::decomposeBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads, ZSVDMaxQRSteps);
}

}  // namespace vornalt
