// vornalt_c.cpp -- the C interface (vornalt.h). Each call checks the
// arguments of the C form (layout, leading dimensions, strides, null
// pointers) with the routine's own limits, then describes the caller's
// arrays to the strided batch core, which reads and writes them where they
// lie: nothing on NotFinite, else a's m-by-(n+p) block, s[0..n-1], U's
// m-by-nu block and V's n-by-n block. vornalt_csvdx (vornalt_zsvdx) is the
// core for one matrix on the calling thread. The routine's results are so
// the C results bit for bit. The c and z functions are one path over the
// type of s, float (CSVDX) or double (ZSVDX), which selects the core's
// precision and its QR step bound.

#include <vornalt/vornalt.h>

#include "../../csvd/csvd_internal.h"
#include "../../csvd/entries/strided.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using vornalt::CSVDStatus;
using std::ptrdiff_t;

// A caller's matrix: element (i, j) at offset i*rowStep + j*colStep complex
// elements, each a pair of doubles, real part first.
struct View {
    double* x;
    ptrdiff_t rowStep;
    ptrdiff_t colStep;

    double* at(int i, int j) const { return x + 2 * (i * rowStep + j * colStep); }
};

View view(int layout, double* x, int ld)
{
    if (layout == VORNALT_ROW_MAJOR) return {x, ld, 1};
    return {x, 1, ld};
}

// The arguments of either function, by name; each function numbers them.
enum class Arg { None, Layout, M, N, P, Nu, Nv, A, Lda, StrideA, S, StrideS, U, Ldu, StrideU, V, Ldv, StrideV };

int singleNumber(Arg arg)
{
    // vornalt_csvdx( layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index )
    switch (arg) {
    case Arg::Layout: return 1;
    case Arg::M: return 2;
    case Arg::N: return 3;
    case Arg::P: return 4;
    case Arg::Nu: return 5;
    case Arg::Nv: return 6;
    case Arg::A: return 7;
    case Arg::Lda: return 8;
    case Arg::S: return 9;
    case Arg::U: return 10;
    case Arg::Ldu: return 11;
    case Arg::V: return 12;
    case Arg::Ldv: return 13;
    default: return 0;  // the strides: batch only
    }
}

int batchNumber(Arg arg)
{
    // vornalt_csvdx_batch( layout, count, m, n, p, nu, nv, a, lda, stridea, s,
    //                      strides, u, ldu, strideu, v, ldv, stridev, ... )
    switch (arg) {
    case Arg::Layout: return 1;
    case Arg::M: return 3;
    case Arg::N: return 4;
    case Arg::P: return 5;
    case Arg::Nu: return 6;
    case Arg::Nv: return 7;
    case Arg::A: return 8;
    case Arg::Lda: return 9;
    case Arg::StrideA: return 10;
    case Arg::S: return 11;
    case Arg::StrideS: return 12;
    case Arg::U: return 13;
    case Arg::Ldu: return 14;
    case Arg::StrideU: return 15;
    case Arg::V: return 16;
    case Arg::Ldv: return 17;
    case Arg::StrideV: return 18;
    default: return 0;
    }
}

// CSVDX's numbering of its arguments (a = 1, m = 2, ..., nv = 6).
Arg fromRoutineNumber(int number)
{
    switch (number) {
    case 2: return Arg::M;
    case 3: return Arg::N;
    case 4: return Arg::P;
    case 5: return Arg::Nu;
    case 6: return Arg::Nv;
    default: return Arg::None;
    }
}

// The arguments of either function; Real is the type of s, float (CSVDX)
// or double (ZSVDX).
template <class Real>
struct Call {
    int layout, m, n, p, nu, nv;
    double* a;
    int lda;
    Real* s;
    double* u;
    int ldu;
    double* v;
    int ldv;
};

// The batch's strides; each must cover one whole matrix, the lines (rows or
// columns, by the layout) of its leading dimension.
struct Strides {
    int a, s, u, v;
};

// The first wrong argument in the order of the arguments; strides only when
// given (the batch).
template <class Real>
Arg firstWrong(const Call<Real>& c, const Strides* stride)
{
    if (c.layout != VORNALT_ROW_MAJOR && c.layout != VORNALT_COL_MAJOR) return Arg::Layout;
    if (const Arg shape = fromRoutineNumber(vornalt::internal::badArgument(c.m, c.n, c.p, c.nu, c.nv)); shape != Arg::None)
        return shape;
    const bool row = c.layout == VORNALT_ROW_MAJOR;
    const int np = c.n + c.p;
    if (!c.a) return Arg::A;
    if (c.lda < (row ? np : c.m)) return Arg::Lda;
    if (stride && stride->a < static_cast<long long>(row ? c.m : np) * c.lda) return Arg::StrideA;
    if (!c.s) return Arg::S;
    if (stride && stride->s < c.n) return Arg::StrideS;
    if (c.nu > 0) {
        if (!c.u) return Arg::U;
        if (c.ldu < (row ? c.nu : c.m)) return Arg::Ldu;
        if (stride && stride->u < static_cast<long long>(row ? c.m : c.nu) * c.ldu) return Arg::StrideU;
    }
    if (c.nv > 0) {
        if (!c.v) return Arg::V;
        if (c.ldv < c.n) return Arg::Ldv;
        if (stride && stride->v < static_cast<long long>(c.n) * c.ldv) return Arg::StrideV;
    }
    return Arg::None;
}

// A caller's complex matrices as a stack for the strided core: matrix k at
// x + k*stride complex elements, element (i, j) as view() places it.
vornalt::internal::MatrixStack stackOf(int layout, double* x, int ld, int stride)
{
    const View at = view(layout, x, ld);
    const ptrdiff_t element = ptrdiff_t(2 * sizeof(double));
    vornalt::internal::MatrixStack st;
    st.base = x;
    st.matrix = ptrdiff_t(stride) * element;
    st.row = at.rowStep * element;
    st.col = at.colStep * element;
    st.type = vornalt::internal::Element::Complex128;
    return st;
}

// The call of the strided core for count matrices of the caller's arrays,
// matrix k at k times the strides; the status and index of matrix k at
// status[k] and index[k]. The arguments have passed firstWrong, so the core
// gives no BadArgument of its own, and its status numbers are this
// interface's. The precision is the one whose singular values s holds.
template <class Real>
vornalt::internal::StridedCall describe(const Call<Real>& c, const Strides& stride, int count, std::int32_t* status,
                                        std::int32_t* index, int threads)
{
    static_assert(int(CSVDStatus::NoConvergence) == VORNALT_NO_CONVERGENCE, "the core's status codes");
    namespace in = vornalt::internal;
    in::StridedCall call;
    call.precision = in::Arithmetic<Real>::precision;
    call.count = count;
    call.m = c.m;
    call.n = c.n;
    call.p = c.p;
    call.nu = c.nu;
    call.nv = c.nv;
    call.a = call.aOut = stackOf(c.layout, c.a, c.lda, stride.a);
    call.b = call.bOut = call.a;
    call.b.base = call.bOut.base = c.a + 2 * ptrdiff_t(c.n) * view(c.layout, c.a, c.lda).colStep;
    call.s.base = c.s;
    call.s.matrix = ptrdiff_t(stride.s) * ptrdiff_t(sizeof(Real));
    call.s.step = ptrdiff_t(sizeof(Real));
    call.s.type = in::Arithmetic<Real>::precision == in::Precision::Single ? in::Element::Real32
                                                                           : in::Element::Real64;
    if (c.nu > 0) call.u = stackOf(c.layout, c.u, c.ldu, stride.u);
    if (c.nv > 0) call.v = stackOf(c.layout, c.v, c.ldv, stride.v);
    call.status.status = status;
    call.status.statusStep = ptrdiff_t(sizeof(std::int32_t));
    call.status.index = index;
    call.status.indexStep = ptrdiff_t(sizeof(std::int32_t));
    call.threads = threads;
    return call;
}

// vornalt_csvdx and vornalt_zsvdx.
template <class Real>
int single(int layout, int m, int n, int p, int nu, int nv, double* a, int lda, Real* s, double* u,
           int ldu, double* v, int ldv, int* index)
{
    const Call<Real> c{layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv};
    if (const Arg wrong = firstWrong(c, nullptr); wrong != Arg::None) {
        if (index) *index = singleNumber(wrong);
        return VORNALT_BAD_ARGUMENT;
    }
    // One matrix through the strided core, on the calling thread; every
    // value is read in the library's environment (see csvd.hpp).
    std::int32_t status = 0, at = 0;
    const vornalt::internal::StridedCall call = describe(c, Strides{0, 0, 0, 0}, 1, &status, &at, 1);
    const vornalt::internal::ValueEnvironment environment;
    vornalt::internal::decomposeStrided(call, vornalt::internal::Arithmetic<Real>::maxQRSteps);
    if (index) *index = at;
    return status;
}

// vornalt_csvdx_batch and vornalt_zsvdx_batch.
template <class Real>
int batch(int layout, int count, int m, int n, int p, int nu, int nv, double* a, int lda, int stridea,
          Real* s, int strides, double* u, int ldu, int strideu, double* v, int ldv, int stridev,
          int* status, int* index, int threads)
{
    // Without these no status can be given.
    if (count < 0) return -2;
    if (count > 0) {
        if (!a) return -8;
        if (!s) return -11;
        if (!status) return -19;
        if (!index) return -20;
    }
    if (threads < 0) return -21;
    if (count == 0) return 0;

    const Call<Real> c{layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv};
    const Strides stride{stridea, strides, strideu, stridev};
    if (const Arg wrong = firstWrong(c, &stride); wrong != Arg::None) {
        std::fill(status, status + count, int(VORNALT_BAD_ARGUMENT));
        std::fill(index, index + count, batchNumber(wrong));
        return count;
    }

    static_assert(sizeof(int) == sizeof(std::int32_t), "status and index as the core's int32");
    const vornalt::internal::StridedCall call = describe(c, stride, count, status, index, threads);
    const vornalt::internal::ValueEnvironment environment;
    return int(vornalt::internal::decomposeStrided(call, vornalt::internal::Arithmetic<Real>::maxQRSteps));
}

}  // namespace

int vornalt_csvdx(int layout, int m, int n, int p, int nu, int nv, double* a, int lda, float* s,
                  double* u, int ldu, double* v, int ldv, int* index)
{
    return single(layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index);
}

int vornalt_zsvdx(int layout, int m, int n, int p, int nu, int nv, double* a, int lda, double* s,
                  double* u, int ldu, double* v, int ldv, int* index)
{
    return single(layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index);
}

int vornalt_csvdx_batch(int layout, int count, int m, int n, int p, int nu, int nv, double* a,
                        int lda, int stridea, float* s, int strides, double* u, int ldu,
                        int strideu, double* v, int ldv, int stridev, int* status, int* index,
                        int threads)
{
    return batch(layout, count, m, n, p, nu, nv, a, lda, stridea, s, strides, u, ldu, strideu, v, ldv,
                 stridev, status, index, threads);
}

int vornalt_zsvdx_batch(int layout, int count, int m, int n, int p, int nu, int nv, double* a,
                        int lda, int stridea, double* s, int strides, double* u, int ldu,
                        int strideu, double* v, int ldv, int stridev, int* status, int* index,
                        int threads)
{
    return batch(layout, count, m, n, p, nu, nv, a, lda, stridea, s, strides, u, ldu, strideu, v, ldv,
                 stridev, status, index, threads);
}

void vornalt_set_num_threads(int k) { vornalt::set_num_threads(k); }

int vornalt_get_num_threads(void) { return vornalt::get_num_threads(); }

const char* vornalt_simd_target(void) { return vornalt::simd_target(); }

int vornalt_lane_width(int m, int n, int nu, int nv) { return vornalt::lane_width(m, n, nu, nv); }

const char* vornalt_version(void) { return vornalt::version(); }

const char* vornalt_status_string(int status)
{
    switch (status) {
    case VORNALT_SUCCESS: return "success";
    case VORNALT_BAD_ARGUMENT: return "bad argument";
    case VORNALT_NOT_FINITE: return "element not finite";
    case VORNALT_OVERFLOW: return "result overflows";
    case VORNALT_NO_CONVERGENCE: return "no convergence";
    }
    return "unknown status";
}
