// vornalt_c.cpp -- the C interface (vornalt.h). Each call checks the
// arguments of the C form (layout, leading dimensions, strides, null
// pointers) with the routine's own limits, copies the caller's blocks into
// the routine's MaxDim arrays, calls CSVDX or CSVDXBatch, and copies back the
// blocks that the routine wrote: nothing on BadArgument and NotFinite, else
// a's m-by-(n+p) block, s[0..n-1], U's m-by-nu block and V's n-by-n block.
// The routine's results are so the C results bit for bit.

#include <vornalt/vornalt.h>

#include "../../csvd/csvd_internal.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace {

using vornalt::CSVDResult;
using vornalt::CSVDStatus;
using vornalt::dcomplex;
using vornalt::MaxDim;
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

void copyIn(dcomplex to[][MaxDim], const View& from, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double* e = from.at(i, j);
            to[i][j] = {e[0], e[1]};
        }
}

void copyOut(const View& to, const dcomplex from[][MaxDim], int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            double* e = to.at(i, j);
            e[0] = from[i][j].re;
            e[1] = from[i][j].im;
        }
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

struct Call {
    int layout, m, n, p, nu, nv;
    double* a;
    int lda;
    float* s;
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
Arg firstWrong(const Call& c, const Strides* stride)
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

int code(CSVDStatus status)
{
    switch (status) {
    case CSVDStatus::Success: return VORNALT_SUCCESS;
    case CSVDStatus::BadArgument: return VORNALT_BAD_ARGUMENT;
    case CSVDStatus::NotFinite: return VORNALT_NOT_FINITE;
    case CSVDStatus::Overflow: return VORNALT_OVERFLOW;
    case CSVDStatus::NoConvergence: return VORNALT_NO_CONVERGENCE;
    }
    return VORNALT_BAD_ARGUMENT;
}

// Whether the routine wrote its output blocks (else it wrote nothing).
bool wrote(CSVDStatus status) { return status != CSVDStatus::BadArgument && status != CSVDStatus::NotFinite; }

// One matrix's results from the routine's arrays back into the caller's
// (a, s, u, v at that matrix).
void copyBack(const Call& c, CSVDResult r, const dcomplex a[][MaxDim], const float s[],
              const dcomplex u[][MaxDim], const dcomplex v[][MaxDim])
{
    if (!wrote(r.status)) return;
    copyOut(view(c.layout, c.a, c.lda), a, c.m, c.n + c.p);
    std::copy(s, s + c.n, c.s);
    if (c.nu > 0) copyOut(view(c.layout, c.u, c.ldu), u, c.m, c.nu);
    if (c.nv > 0) copyOut(view(c.layout, c.v, c.ldv), v, c.n, c.n);
}

// Working arrays for up to N matrices of a batch, in CSVDXBatch's form.
template <int N>
struct Chunk {
    dcomplex a[N][MaxDim][MaxDim];
    float s[N][MaxDim];
    dcomplex u[N][MaxDim][MaxDim];
    dcomplex v[N][MaxDim][MaxDim];
    CSVDResult status[N];
};
// A heap chunk holds about 1.2 MB; a batch it cannot get, or a small one,
// goes through a chunk on the stack. The results do not depend on how the
// batch is cut.
constexpr int heapChunk = 1024;
constexpr int stackChunk = 4;

// Matrix k of a batch, as one call.
Call matrixOf(const Call& c, const Strides& stride, int k)
{
    Call one = c;
    one.a = c.a + 2 * (ptrdiff_t(k) * stride.a);
    one.s = c.s + ptrdiff_t(k) * stride.s;
    if (c.nu > 0) one.u = c.u + 2 * (ptrdiff_t(k) * stride.u);
    if (c.nv > 0) one.v = c.v + 2 * (ptrdiff_t(k) * stride.v);
    return one;
}

template <int N>
int runBatch(Chunk<N>& w, const Call& c, const Strides& stride, int count, int status[], int index[],
             int threads)
{
    int failed = 0;
    for (int first = 0; first < count; first += N) {
        const int here = std::min(N, count - first);
        for (int k = 0; k < here; ++k) {
            std::fill(&w.a[k][0][0], &w.a[k][0][0] + MaxDim * MaxDim, dcomplex{0.0, 0.0});
            const Call one = matrixOf(c, stride, first + k);
            copyIn(w.a[k], view(c.layout, one.a, c.lda), c.m, c.n + c.p);
        }
        vornalt::CSVDXBatch(here, w.a, c.m, c.n, c.p, c.nu, c.nv, w.s, c.nu > 0 ? w.u : nullptr,
                            c.nv > 0 ? w.v : nullptr, w.status, threads);
        for (int k = 0; k < here; ++k) {
            const CSVDResult r = w.status[k];
            copyBack(matrixOf(c, stride, first + k), r, w.a[k], w.s[k], w.u[k], w.v[k]);
            status[first + k] = code(r.status);
            index[first + k] = r.status == CSVDStatus::BadArgument ? batchNumber(fromRoutineNumber(r.index)) : r.index;
            if (r.status != CSVDStatus::Success) ++failed;
        }
    }
    return failed;
}

}  // namespace

int vornalt_csvdx(int layout, int m, int n, int p, int nu, int nv, double* a, int lda, float* s,
                  double* u, int ldu, double* v, int ldv, int* index)
{
    const Call c{layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv};
    if (const Arg wrong = firstWrong(c, nullptr); wrong != Arg::None) {
        if (index) *index = singleNumber(wrong);
        return VORNALT_BAD_ARGUMENT;
    }
    dcomplex la[MaxDim][MaxDim] = {};
    dcomplex lu[MaxDim][MaxDim];
    dcomplex lv[MaxDim][MaxDim];
    float ls[MaxDim];
    copyIn(la, view(layout, a, lda), m, n + p);
    const CSVDResult r = vornalt::CSVDX(la, m, n, p, nu, nv, ls, nu > 0 ? lu : nullptr, nv > 0 ? lv : nullptr);
    copyBack(c, r, la, ls, lu, lv);
    if (index) *index = r.status == CSVDStatus::BadArgument ? singleNumber(fromRoutineNumber(r.index)) : r.index;
    return code(r.status);
}

int vornalt_csvdx_batch(int layout, int count, int m, int n, int p, int nu, int nv, double* a,
                        int lda, int stridea, float* s, int strides, double* u, int ldu,
                        int strideu, double* v, int ldv, int stridev, int* status, int* index,
                        int threads)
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

    const Call c{layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv};
    const Strides stride{stridea, strides, strideu, stridev};
    if (const Arg wrong = firstWrong(c, &stride); wrong != Arg::None) {
        std::fill(status, status + count, int(VORNALT_BAD_ARGUMENT));
        std::fill(index, index + count, batchNumber(wrong));
        return count;
    }
    if (count > stackChunk) {
        const std::unique_ptr<Chunk<heapChunk>> heap(new (std::nothrow) Chunk<heapChunk>);
        if (heap) return runBatch(*heap, c, stride, count, status, index, threads);
    }
    Chunk<stackChunk> local;
    return runBatch(local, c, stride, count, status, index, threads);
}
