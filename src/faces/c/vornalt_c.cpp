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
#include "../../csvd/entries/polar.h"
#include "../../csvd/eigh_internal.h"
#include "../../csvd/entries/eigh_strided.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

// A caller's real vectors s as a stack for the strided core: vector k at
// s + k*stride values of type Real (float: Real32, double: Real64).
template <class Real>
vornalt::internal::VectorStack valuesOf(Real* s, int stride)
{
    vornalt::internal::VectorStack st;
    st.base = s;
    st.matrix = ptrdiff_t(stride) * ptrdiff_t(sizeof(Real));
    st.step = ptrdiff_t(sizeof(Real));
    st.type = vornalt::internal::Arithmetic<Real>::precision == vornalt::internal::Precision::Single
                  ? vornalt::internal::Element::Real32
                  : vornalt::internal::Element::Real64;
    return st;
}

// The caller's int32 status and index arrays (status[k], index[k] for
// matrix k) as the core's status stack.
vornalt::internal::StatusStack statusesOf(std::int32_t* status, std::int32_t* index)
{
    vornalt::internal::StatusStack st;
    st.status = status;
    st.statusStep = ptrdiff_t(sizeof(std::int32_t));
    st.index = index;
    st.indexStep = ptrdiff_t(sizeof(std::int32_t));
    return st;
}

// A pointer argument a batch entry needs, with its argument number.
struct Required {
    const void* pointer;
    int number;
};

// The checks of a batch entry without which no status can be given, in
// this order: count (argument 2) not negative; for count > 0 each pointer
// of `required` not null; threads (argument threadsNumber) not negative.
// Returns minus the number of the first that fails, or 0 (the caller has
// nothing more to do when count is 0).
int unusableBatch(int count, std::initializer_list<Required> required, int threads, int threadsNumber)
{
    if (count < 0) return -2;
    if (count > 0)
        for (const Required& r : required)
            if (!r.pointer) return -r.number;
    if (threads < 0) return -threadsNumber;
    return 0;
}

// A batch refused for its arguments: every matrix gets BadArgument with
// the batch's number of the first wrong argument. Returns count (every
// matrix failed).
int refuseBatch(int count, int* status, int* index, int number)
{
    std::fill(status, status + count, int(VORNALT_BAD_ARGUMENT));
    std::fill(index, index + count, number);
    return count;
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
    call.s = valuesOf(c.s, stride.s);
    if (c.nu > 0) call.u = stackOf(c.layout, c.u, c.ldu, stride.u);
    if (c.nv > 0) call.v = stackOf(c.layout, c.v, c.ldv, stride.v);
    call.status = statusesOf(status, index);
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
    if (const int refused = unusableBatch(count, {{a, 8}, {s, 11}, {status, 19}, {index, 20}}, threads, 21);
        refused != 0 || count == 0)
        return refused;

    const Call<Real> c{layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv};
    const Strides stride{stridea, strides, strideu, stridev};
    if (const Arg wrong = firstWrong(c, &stride); wrong != Arg::None) {
        return refuseBatch(count, status, index, batchNumber(wrong));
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

// ---- The Hermitian eigensolver: vornalt_ceighx, vornalt_zeighx and their
// batches, the eigensolver's strided core (eigh_strided.h) with the
// caller's arrays described, as the SVD's functions above are the SVD's
// core. Real is the type of w, float (CEIGHX) or double (ZEIGHX).

namespace {

namespace in = vornalt::internal;

// The arguments by name; each function numbers them.
enum class EighArg { None, Layout, N, Uplo, A, Lda, StrideA, W, StrideW, V, Ldv, StrideV };

int eighSingleNumber(EighArg arg)
{
    // vornalt_ceighx( layout, n, uplo, a, lda, w, v, ldv, index )
    switch (arg) {
    case EighArg::Layout: return 1;
    case EighArg::N: return 2;
    case EighArg::Uplo: return 3;
    case EighArg::A: return 4;
    case EighArg::Lda: return 5;
    case EighArg::W: return 6;
    case EighArg::Ldv: return 8;
    default: return 0;  // the strides: batch only; a null v is values only
    }
}

int eighBatchNumber(EighArg arg)
{
    // vornalt_ceighx_batch( layout, count, n, uplo, a, lda, stridea, w,
    //                       stridew, v, ldv, stridev, ... )
    switch (arg) {
    case EighArg::Layout: return 1;
    case EighArg::N: return 3;
    case EighArg::Uplo: return 4;
    case EighArg::A: return 5;
    case EighArg::Lda: return 6;
    case EighArg::StrideA: return 7;
    case EighArg::W: return 8;
    case EighArg::StrideW: return 9;
    case EighArg::Ldv: return 11;
    case EighArg::StrideV: return 12;
    default: return 0;
    }
}

template <class Real>
struct EighArgs {
    int layout, n;
    char uplo;
    const double* a;
    int lda;
    Real* w;
    double* v;
    int ldv;
};

struct EighStrides {
    int a, w, v;
};

template <class Real>
EighArg firstWrongEigh(const EighArgs<Real>& c, const EighStrides* stride)
{
    if (c.layout != VORNALT_ROW_MAJOR && c.layout != VORNALT_COL_MAJOR) return EighArg::Layout;
    switch (in::eighBadArgument(c.n, c.uplo)) {
    case 2: return EighArg::N;
    case 3: return EighArg::Uplo;
    default: break;
    }
    if (!c.a) return EighArg::A;
    if (c.lda < c.n) return EighArg::Lda;
    if (stride && stride->a < static_cast<long long>(c.n) * c.lda) return EighArg::StrideA;
    if (!c.w) return EighArg::W;
    if (stride && stride->w < c.n) return EighArg::StrideW;
    if (c.v) {
        if (c.ldv < c.n) return EighArg::Ldv;
        if (stride && stride->v < static_cast<long long>(c.n) * c.ldv) return EighArg::StrideV;
    }
    return EighArg::None;
}

template <class Real>
in::EighCall describeEigh(const EighArgs<Real>& c, const EighStrides& stride, int count, std::int32_t* status,
                          std::int32_t* index, int threads)
{
    in::EighCall call;
    call.precision = in::Arithmetic<Real>::precision;
    call.count = count;
    call.n = c.n;
    call.uplo = c.uplo;
    // The core reads a and never writes it.
    call.a = stackOf(c.layout, const_cast<double*>(c.a), c.lda, stride.a);
    call.w = valuesOf(c.w, stride.w);
    if (c.v) call.v = stackOf(c.layout, c.v, c.ldv, stride.v);
    call.status = statusesOf(status, index);
    call.threads = threads;
    return call;
}

template <class Real>
int eighSingle(int layout, int n, char uplo, const double* a, int lda, Real* w, double* v, int ldv, int* index)
{
    const EighArgs<Real> c{layout, n, uplo, a, lda, w, v, ldv};
    if (const EighArg wrong = firstWrongEigh(c, nullptr); wrong != EighArg::None) {
        if (index) *index = eighSingleNumber(wrong);
        return VORNALT_BAD_ARGUMENT;
    }
    std::int32_t status = 0, at = 0;
    const in::EighCall call = describeEigh(c, EighStrides{0, 0, 0}, 1, &status, &at, 1);
    const in::ValueEnvironment environment;
    in::eighStrided(call, vornalt::EIGHMaxQLSteps);
    if (index) *index = at;
    return status;
}

template <class Real>
int eighBatch(int layout, int count, int n, char uplo, const double* a, int lda, int stridea, Real* w, int stridew,
              double* v, int ldv, int stridev, int* status, int* index, int threads)
{
    if (const int refused = unusableBatch(count, {{a, 5}, {w, 8}, {status, 13}, {index, 14}}, threads, 15);
        refused != 0 || count == 0)
        return refused;

    const EighArgs<Real> c{layout, n, uplo, a, lda, w, v, ldv};
    const EighStrides stride{stridea, stridew, stridev};
    if (const EighArg wrong = firstWrongEigh(c, &stride); wrong != EighArg::None) {
        return refuseBatch(count, status, index, eighBatchNumber(wrong));
    }
    const in::EighCall call = describeEigh(c, stride, count, status, index, threads);
    const in::ValueEnvironment environment;
    return int(in::eighStrided(call, vornalt::EIGHMaxQLSteps));
}

}  // namespace

int vornalt_ceighx(int layout, int n, char uplo, const double* a, int lda, float* w, double* v, int ldv, int* index)
{
    return eighSingle(layout, n, uplo, a, lda, w, v, ldv, index);
}

int vornalt_zeighx(int layout, int n, char uplo, const double* a, int lda, double* w, double* v, int ldv, int* index)
{
    return eighSingle(layout, n, uplo, a, lda, w, v, ldv, index);
}

int vornalt_ceighx_batch(int layout, int count, int n, char uplo, const double* a, int lda, int stridea, float* w,
                         int stridew, double* v, int ldv, int stridev, int* status, int* index, int threads)
{
    return eighBatch(layout, count, n, uplo, a, lda, stridea, w, stridew, v, ldv, stridev, status, index, threads);
}

int vornalt_zeighx_batch(int layout, int count, int n, char uplo, const double* a, int lda, int stridea, double* w,
                         int stridew, double* v, int ldv, int stridev, int* status, int* index, int threads)
{
    return eighBatch(layout, count, n, uplo, a, lda, stridea, w, stridew, v, ldv, stridev, status, index, threads);
}

// ---- The polar decomposition and the nearest rotation (vornalt_cpolar ...
// vornalt_zrotation_batch): the arguments checked in their order, then the
// caller's arrays described to the polar entry (entries/polar.h), which
// reads and writes them where they lie.

namespace {

// The leading dimension a rows-by-cols matrix needs in the layout.
int leastLd(int layout, int rows, int cols) { return layout == VORNALT_ROW_MAJOR ? cols : rows; }

// The complex elements a stride must cover: the matrix's lines of ld.
long long leastStride(int layout, int rows, int cols, int ld)
{
    return static_cast<long long>(layout == VORNALT_ROW_MAJOR ? rows : cols) * ld;
}

bool sideOf(char side, vornalt::internal::PolarSide& out)
{
    if (side == 'R' || side == 'r') out = vornalt::internal::PolarSide::Right;
    else if (side == 'L' || side == 'l') out = vornalt::internal::PolarSide::Left;
    else return false;
    return true;
}

// The polar functions' arguments, numbered as the batch call numbers them;
// the single call's number is the batch's less what the batch adds
// (count and the strides before it).
struct PolarArgs {
    int layout, count, m, n;
    char side;
    const double* a;
    int lda, stridea;
    double* u;
    int ldu, strideu;
    double* p;
    int ldp, stridep;
    void* s;
    int strides;
};

// The first wrong argument by its batch number (1 layout, 3 m, 4 n, 5 side,
// 6 a, 7 lda, 8 stridea, 10 ldu, 11 strideu, 13 ldp, 14 stridep, 16
// strides), or 0; strides only for the batch.
int firstWrongPolar(const PolarArgs& c, bool batch, vornalt::internal::PolarSide& side)
{
    using vornalt::MaxDim;
    if (c.layout != VORNALT_ROW_MAJOR && c.layout != VORNALT_COL_MAJOR) return 1;
    if (c.m < 1 || c.m > MaxDim) return 3;
    if (c.n < 1 || c.n > MaxDim) return 4;
    if (!sideOf(c.side, side)) return 5;
    if (!c.a) return 6;
    if (c.lda < leastLd(c.layout, c.m, c.n)) return 7;
    if (batch && c.stridea < leastStride(c.layout, c.m, c.n, c.lda)) return 8;
    if (c.u) {
        if (c.ldu < leastLd(c.layout, c.m, c.n)) return 10;
        if (batch && c.strideu < leastStride(c.layout, c.m, c.n, c.ldu)) return 11;
    }
    const int k = side == vornalt::internal::PolarSide::Right ? c.n : c.m;
    if (c.p) {
        if (c.ldp < k) return 13;
        if (batch && c.stridep < static_cast<long long>(k) * c.ldp) return 14;
    }
    if (c.s && batch && c.strides < std::min(c.m, c.n)) return 16;
    return 0;
}

// The single call's number of the batch's argument number.
int polarSingleNumber(int batchNumber)
{
    // batch: layout count m n side a lda stridea u ldu strideu p ldp stridep s strides
    // single: layout m n side a lda u ldu p ldp s
    static const int single[] = {0, 1, 0, 2, 3, 4, 5, 6, 0, 7, 8, 0, 9, 10, 0, 11, 0};
    return single[batchNumber];
}

template <class Real>
vornalt::internal::PolarCall describePolar(const PolarArgs& c, vornalt::internal::PolarSide side,
                                            std::int32_t* status, std::int32_t* index, int threads)
{
    namespace in = vornalt::internal;
    in::PolarCall call;
    call.precision = in::Arithmetic<Real>::precision;
    call.count = c.count;
    call.M = c.m;
    call.N = c.n;
    call.side = side;
    call.a = stackOf(c.layout, const_cast<double*>(c.a), c.lda, c.stridea);
    if (c.u) call.u = stackOf(c.layout, c.u, c.ldu, c.strideu);
    if (c.p) call.p = stackOf(c.layout, c.p, c.ldp, c.stridep);
    if (c.s) call.s = valuesOf(static_cast<Real*>(c.s), c.strides);
    call.status = statusesOf(status, index);
    call.threads = threads;
    return call;
}

template <class Real>
int polarSingle(int layout, int m, int n, char side, const double* a, int lda, double* u, int ldu, double* p,
                int ldp, Real* s, int* index)
{
    const PolarArgs c{layout, 1, m, n, side, a, lda, 0, u, ldu, 0, p, ldp, 0, s, 0};
    vornalt::internal::PolarSide sd{};
    if (const int wrong = firstWrongPolar(c, false, sd)) {
        if (index) *index = polarSingleNumber(wrong);
        return VORNALT_BAD_ARGUMENT;
    }
    std::int32_t status = 0, at = 0;
    const vornalt::internal::PolarCall call = describePolar<Real>(c, sd, &status, &at, 1);
    const vornalt::internal::ValueEnvironment environment;
    vornalt::internal::polarStrided(call, vornalt::internal::Arithmetic<Real>::maxQRSteps);
    if (index) *index = at;
    return status;
}

template <class Real>
int polarBatch(int layout, int count, int m, int n, char side, const double* a, int lda, int stridea, double* u,
               int ldu, int strideu, double* p, int ldp, int stridep, Real* s, int strides, int* status,
               int* index, int threads)
{
    // Without these no status can be given.
    if (const int refused = unusableBatch(count, {{a, 6}, {status, 17}, {index, 18}}, threads, 19); refused != 0 || count == 0)
        return refused;
    const PolarArgs c{layout, count, m, n, side, a, lda, stridea, u, ldu, strideu, p, ldp, stridep, s, strides};
    vornalt::internal::PolarSide sd{};
    if (const int wrong = firstWrongPolar(c, true, sd)) {
        return refuseBatch(count, status, index, wrong);
    }
    const vornalt::internal::PolarCall call = describePolar<Real>(c, sd, status, index, threads);
    const vornalt::internal::ValueEnvironment environment;
    return int(vornalt::internal::polarStrided(call, vornalt::internal::Arithmetic<Real>::maxQRSteps));
}

// The rotation: batch numbers 1 layout, 3 n, 4 a, 5 lda, 6 stridea, 7 r,
// 8 ldr, 9 strider; the single call's: 1 layout, 2 n, 3 a, 4 lda, 5 r,
// 6 ldr.
template <class Real>
int rotationBatch(int layout, int count, int n, const double* a, int lda, int stridea, double* r, int ldr,
                  int strider, int* status, int* index, int threads, bool batch)
{
    if (batch) {
        if (const int refused = unusableBatch(count, {{a, 4}, {status, 10}, {index, 11}}, threads, 12);
            refused != 0 || count == 0)
            return refused;
    }
    int wrong = 0;
    if (layout != VORNALT_ROW_MAJOR && layout != VORNALT_COL_MAJOR) wrong = 1;
    else if (n < 1 || n > vornalt::MaxDim) wrong = 3;
    else if (!a) wrong = 4;
    else if (lda < n) wrong = 5;
    else if (batch && stridea < static_cast<long long>(n) * lda) wrong = 6;
    else if (!r) wrong = 7;
    else if (ldr < n) wrong = 8;
    else if (batch && strider < static_cast<long long>(n) * ldr) wrong = 9;
    if (wrong) {
        if (!batch) wrong = wrong == 1 ? 1 : wrong - 1 - (wrong > 6 ? 1 : 0);
        return refuseBatch(count, status, index, wrong);
    }
    namespace in = vornalt::internal;
    in::PolarCall call;
    call.precision = in::Arithmetic<Real>::precision;
    call.count = count;
    call.M = call.N = n;
    call.a = stackOf(layout, const_cast<double*>(a), lda, stridea);
    call.r = stackOf(layout, r, ldr, strider);
    call.status = statusesOf(status, index);
    call.threads = batch ? threads : 1;
    const in::ValueEnvironment environment;
    return int(in::polarStrided(call, in::Arithmetic<Real>::maxQRSteps));
}

template <class Real>
int rotationSingle(int layout, int n, const double* a, int lda, double* r, int ldr, int* index)
{
    std::int32_t status = 0, at = 0;
    rotationBatch<Real>(layout, 1, n, a, lda, 0, r, ldr, 0, &status, &at, 1, false);
    if (index) *index = at;
    return status;
}

}  // namespace

int vornalt_cpolar(int layout, int m, int n, char side, const double* a, int lda, double* u, int ldu, double* p,
                   int ldp, float* s, int* index)
{
    return polarSingle(layout, m, n, side, a, lda, u, ldu, p, ldp, s, index);
}

int vornalt_zpolar(int layout, int m, int n, char side, const double* a, int lda, double* u, int ldu, double* p,
                   int ldp, double* s, int* index)
{
    return polarSingle(layout, m, n, side, a, lda, u, ldu, p, ldp, s, index);
}

int vornalt_cpolar_batch(int layout, int count, int m, int n, char side, const double* a, int lda, int stridea,
                         double* u, int ldu, int strideu, double* p, int ldp, int stridep, float* s, int strides,
                         int* status, int* index, int threads)
{
    return polarBatch(layout, count, m, n, side, a, lda, stridea, u, ldu, strideu, p, ldp, stridep, s, strides,
                      status, index, threads);
}

int vornalt_zpolar_batch(int layout, int count, int m, int n, char side, const double* a, int lda, int stridea,
                         double* u, int ldu, int strideu, double* p, int ldp, int stridep, double* s, int strides,
                         int* status, int* index, int threads)
{
    return polarBatch(layout, count, m, n, side, a, lda, stridea, u, ldu, strideu, p, ldp, stridep, s, strides,
                      status, index, threads);
}

int vornalt_crotation(int layout, int n, const double* a, int lda, double* r, int ldr, int* index)
{
    return rotationSingle<float>(layout, n, a, lda, r, ldr, index);
}

int vornalt_zrotation(int layout, int n, const double* a, int lda, double* r, int ldr, int* index)
{
    return rotationSingle<double>(layout, n, a, lda, r, ldr, index);
}

int vornalt_crotation_batch(int layout, int count, int n, const double* a, int lda, int stridea, double* r,
                            int ldr, int strider, int* status, int* index, int threads)
{
    return rotationBatch<float>(layout, count, n, a, lda, stridea, r, ldr, strider, status, index, threads, true);
}

int vornalt_zrotation_batch(int layout, int count, int n, const double* a, int lda, int stridea, double* r,
                            int ldr, int strider, int* status, int* index, int threads)
{
    return rotationBatch<double>(layout, count, n, a, lda, stridea, r, ldr, strider, status, index, threads, true);
}
