// module.cpp -- the extension vornalt._vornalt: stacks of complex128
// matrices packed into CSVDXBatch's 5-by-5 blocks, decomposed with the GIL
// released, and unpacked into new numpy arrays. The Python side
// (vornalt/__init__.py) checks shapes and dtypes, converts the input and
// raises the errors; here everything is already a (count, rows, columns)
// complex128 array of any strides, which is read and never written.
//
// A failure is returned, not raised, as (k, status, detail): k the position
// of the first failing matrix in the stack, status the CSVDStatus name and
// detail what it names, in the caller's terms: ("a" or "b", row, column) for
// a non-finite element, ("index", i) for the singular value that did not
// converge, () for an overflow.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <vornalt/csvd.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

using vornalt::CSVDResult;
using vornalt::CSVDStatus;
using vornalt::dcomplex;
using vornalt::MaxDim;

using cplx = std::complex<double>;
using Block = dcomplex[MaxDim][MaxDim];
using SValues = float[MaxDim];
// Exactly complex128 (the binding's arguments are declared noconvert), any
// strides, read-only allowed.
using CArray = py::array_t<cplx, 0>;

// Matrices per CSVDXBatch call: the work arrays stay at most about 20 MB
// whatever the stack's size; each call still has plenty for its threads.
constexpr py::ssize_t batchSize = py::ssize_t(1) << 14;

dcomplex load(cplx x) { return {x.real(), x.imag()}; }
cplx store(dcomplex x) { return {x.re, x.im}; }
bool finite(dcomplex x) { return std::isfinite(x.re) && std::isfinite(x.im); }

// The work arrays of one calling thread, kept from call to call (they only
// grow, up to batchSize matrices), so that repeated calls do not fault in
// fresh pages. a is zeroed when allocated, so that no element of a block is
// ever indeterminate; u and v are written by the routine before they are
// read, and the rest is written here before it is read.
struct Workspace {
    std::size_t capacity = 0;
    std::unique_ptr<Block[]> a, u, v;
    std::unique_ptr<SValues[]> s, s0;
    std::vector<CSVDResult> status;
    std::vector<int> rank;
    std::vector<char> ok;
};

Workspace& workspace(py::ssize_t count)
{
    thread_local Workspace w;
    const auto n = static_cast<std::size_t>(count);
    if (n > w.capacity) {
        w.a.reset(new Block[n]());
        w.u.reset(new Block[n]);
        w.v.reset(new Block[n]);
        w.s.reset(new SValues[n]);
        w.s0.reset(new SValues[n]);
        w.status.resize(n);
        w.rank.resize(n);
        w.ok.resize(n);
        w.capacity = n;
    }
    return w;
}

// body(begin, end) over [0, count) on up to `threads` threads (0: the
// hardware's), in contiguous ranges of at least minPerThread items, the
// calling thread taking the first. For the packing and unpacking, which only
// copy (and fault in the new arrays' pages), so the split changes no value.
template <class Body>
void parallelFor(int count, int threads, Body body)
{
    constexpr int minPerThread = 512;
    int t = threads == 0 ? int(std::thread::hardware_concurrency()) : threads;
    t = std::max(1, std::min(t, count / minPerThread));
    if (t <= 1) {
        body(0, count);
        return;
    }
    const int per = (count + t - 1) / t;
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(t - 1));
    for (int i = 1; i < t; ++i) {
        const int b = i * per, e = std::min(count, b + per);
        if (b >= e) break;
        try {
            pool.emplace_back(body, b, e);
        } catch (const std::system_error&) {
            body(b, e);  // no thread to be had: this range here
        }
    }
    body(0, std::min(count, per));
    for (std::thread& th : pool) th.join();
}

const char* statusName(CSVDStatus s)
{
    switch (s) {
    case CSVDStatus::Success: return "Success";
    case CSVDStatus::BadArgument: return "BadArgument";
    case CSVDStatus::NotFinite: return "NotFinite";
    case CSVDStatus::Overflow: return "Overflow";
    case CSVDStatus::NoConvergence: return "NoConvergence";
    }
    return "unknown";
}

// The first failure of a stack: the matrix, its status, and what the status
// names. Kept as plain values while the GIL is released.
struct Failure {
    py::ssize_t k = -1;  // -1: none
    CSVDStatus status = CSVDStatus::Success;
    char array = 0;      // 'a' or 'b' for NotFinite, 'i' for NoConvergence, 'p' for BadArgument
    int row = 0;
    int col = 0;

    // Keeps the failure of the earliest matrix; for the same matrix the one
    // seen first.
    void note(py::ssize_t at, CSVDStatus s, char what, int r, int c)
    {
        if (k >= 0 && k <= at) return;
        k = at;
        status = s;
        array = what;
        row = r;
        col = c;
    }

    py::object toPython() const
    {
        if (k < 0) return py::none();
        py::tuple detail;
        if (array == 'a' || array == 'b')
            detail = py::make_tuple(std::string(1, array), row, col);
        else if (array == 'i')
            detail = py::make_tuple("index", row);
        else if (array == 'p')
            detail = py::make_tuple("argument", row);
        return py::make_tuple(k, statusName(status), detail);
    }
};

void checkStack(const CArray& a, const char* name)
{
    if (a.ndim() != 3) throw std::invalid_argument(std::string(name) + " must be (count, rows, columns)");
    if (a.shape(1) < 1 || a.shape(1) > MaxDim || a.shape(2) < 1 || a.shape(2) > MaxDim)
        throw std::invalid_argument(std::string(name) + ": rows and columns must be 1..5");
}

void checkThreads(int threads)
{
    if (threads < 0) throw std::invalid_argument("threads must be >= 0");
}

int batchCall(int count, Block* a, int m, int n, int p, int nu, int nv, SValues* s, Block* u,
              Block* v, CSVDResult* status, int threads)
{
    const int failed = vornalt::CSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads);
    if (failed < 0) throw std::logic_error("CSVDXBatch refused its arguments");
    return failed;
}

// svd(a, compute_uv, full_matrices, threads) -> (failure, u, s, vh).
//
// a is (count, M, N). For M >= N the routine decomposes A itself:
// u = U[:, :nu], vh = V^H. For M < N it decomposes A^H = U' S V'^H
// (N rows, M columns), so A = V' S U'^H: u = V', vh = U'[:, :nu]^H.
// s is float32 (count, min(M, N)); u and vh complex128, None when
// compute_uv is false.
py::tuple svd(const CArray& a, bool computeUV, bool full, int threads)
{
    checkStack(a, "a");
    checkThreads(threads);
    const py::ssize_t count = a.shape(0);
    const int M = int(a.shape(1));
    const int N = int(a.shape(2));
    const bool flip = M < N;
    const int m = flip ? N : M;  // the routine's shape, n <= m
    const int n = flip ? M : N;
    const int nu = computeUV ? (full ? m : n) : 0;
    const int nv = computeUV ? n : 0;

    py::array_t<float> s({count, py::ssize_t(n)});
    py::object uObj = py::none(), vhObj = py::none();
    cplx* uOut = nullptr;
    cplx* vhOut = nullptr;
    const int uCols = full ? M : n;  // u is M by uCols
    const int vhRows = full ? N : n; // vh is vhRows by N
    if (computeUV) {
        py::array_t<cplx> u({count, py::ssize_t(M), py::ssize_t(uCols)});
        py::array_t<cplx> vh({count, py::ssize_t(vhRows), py::ssize_t(N)});
        uOut = u.mutable_data();
        vhOut = vh.mutable_data();
        uObj = std::move(u);
        vhObj = std::move(vh);
    }
    float* sOut = s.mutable_data();
    const auto in = a.unchecked<3>();

    Failure failure;
    {
        py::gil_scoped_release release;

        const py::ssize_t chunk = std::min(count, batchSize);
        Workspace& w = workspace(chunk);
        Block* const ab = w.a.get();
        Block* const ub = computeUV ? w.u.get() : nullptr;
        Block* const vb = computeUV ? w.v.get() : nullptr;
        SValues* const sb = w.s.get();
        CSVDResult* const st = w.status.data();

        for (py::ssize_t k0 = 0; k0 < count; k0 += chunk) {
            const int c = int(std::min(chunk, count - k0));
            parallelFor(c, threads, [&](int kb, int ke) {
                for (int k = kb; k < ke; ++k) {
                    Block& b = ab[k];
                    if (!flip) {
                        for (int i = 0; i < m; ++i)
                            for (int j = 0; j < n; ++j) b[i][j] = load(in(k0 + k, i, j));
                    } else {
                        for (int i = 0; i < m; ++i)
                            for (int j = 0; j < n; ++j) b[i][j] = vornalt::conj(load(in(k0 + k, j, i)));
                    }
                }
            });
            if (batchCall(c, ab, m, n, 0, nu, nv, sb, ub, vb, st, threads) > 0) {
                for (int k = 0; k < c; ++k) {
                    const CSVDResult r = st[k];
                    if (r.status == CSVDStatus::Success) continue;
                    const int row = r.index / MaxDim, col = r.index % MaxDim;
                    if (r.status == CSVDStatus::NotFinite)
                        failure.note(k0 + k, r.status, 'a', flip ? col : row, flip ? row : col);
                    else if (r.status == CSVDStatus::NoConvergence)
                        failure.note(k0 + k, r.status, 'i', r.index, 0);
                    else if (r.status == CSVDStatus::BadArgument)
                        failure.note(k0 + k, r.status, 'p', r.index, 0);
                    else
                        failure.note(k0 + k, r.status, 0, 0, 0);
                    break;
                }
                break;
            }
            parallelFor(c, threads, [&](int kb, int ke) {
                for (int k = kb; k < ke; ++k) {
                    const py::ssize_t g = k0 + k;
                    std::copy(sb[k], sb[k] + n, sOut + g * n);
                    if (!computeUV) continue;
                    cplx* uk = uOut + g * M * uCols;
                    cplx* vk = vhOut + g * vhRows * N;
                    if (!flip) {
                        for (int i = 0; i < M; ++i)
                            for (int j = 0; j < uCols; ++j) uk[i * uCols + j] = store(ub[k][i][j]);
                        for (int i = 0; i < N; ++i)
                            for (int j = 0; j < N; ++j) vk[i * N + j] = store(vornalt::conj(vb[k][j][i]));
                    } else {
                        for (int i = 0; i < M; ++i)
                            for (int j = 0; j < M; ++j) uk[i * M + j] = store(vb[k][i][j]);
                        for (int i = 0; i < vhRows; ++i)
                            for (int j = 0; j < N; ++j) vk[i * N + j] = store(vornalt::conj(ub[k][j][i]));
                    }
                }
            });
        }
    }
    return py::make_tuple(failure.toPython(), uObj, s, vhObj);
}

// x[:, j] = V S^+ c[:, j] over the first rank singular values, in the order
// and with the roundings of examples/least_squares.cpp.
dcomplex solutionElement(const Block& v, const float s[], int rank, const Block& c, int cCol, int i)
{
    dcomplex sum{0.0, 0.0};
    for (int k = 0; k < rank; ++k) sum = sum + v[i][k] * (c[k][cCol] / double(s[k]));
    return sum;
}

// lstsq(a, b, rcond, threads) -> (failure, x, residuals, rank, s).
//
// a is (count, M, N), b (count, M, K). Per matrix: x (N, K) the
// minimum-norm least-squares solution, s the min(M, N) singular values, rank
// the number of them above rcond * s[0], and the residuals
// sum |(b - a x)[:, j]|^2 where rank == N < M (NaN elsewhere).
//
// M >= N, N < 5: U^H b from the routine's extra columns, 5 - N columns of b
//   per call; s and V from the first call (the extra columns do not enter the
//   decomposition of A, so every call gives the same). The residuals are the
//   squared norms of rows N..M-1 of U^H b.
// N = 5 (so M = 5): no column is left beside A; U is formed and U^H b
//   computed here.
// M < N: A^H = U' S V'^H, A = V' S U'^H, x = U'[:, :M] S^+ V'^H b with
//   V'^H b computed here.
py::tuple lstsq(const CArray& a, const CArray& b, double rcond, int threads)
{
    checkStack(a, "a");
    checkThreads(threads);
    if (b.ndim() != 3 || b.shape(0) != a.shape(0) || b.shape(1) != a.shape(1))
        throw std::invalid_argument("b must be (count, M, K) for a (count, M, N)");
    if (!(rcond >= 0.0) || !std::isfinite(rcond)) throw std::invalid_argument("rcond must be finite and >= 0");
    const py::ssize_t count = a.shape(0);
    const int M = int(a.shape(1));
    const int N = int(a.shape(2));
    const py::ssize_t K = b.shape(2);
    const bool flip = M < N;
    const int m = flip ? N : M;
    const int n = flip ? M : N;
    const bool extra = !flip && N < MaxDim;
    const int perCall = MaxDim - N;  // extra columns per call on that path
    const py::ssize_t calls = !extra ? 1 : std::max<py::ssize_t>(1, (K + perCall - 1) / perCall);

    py::array_t<cplx> x({count, py::ssize_t(N), K});
    py::array_t<double> resid({count, K});
    py::array_t<std::int64_t> rankArr(count);
    py::array_t<float> s({count, py::ssize_t(n)});
    cplx* xOut = x.mutable_data();
    double* rOut = resid.mutable_data();
    std::int64_t* rankOut = rankArr.mutable_data();
    float* sOut = s.mutable_data();
    const auto ain = a.unchecked<3>();
    const auto bin = b.unchecked<3>();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    Failure failure;
    {
        py::gil_scoped_release release;
        const py::ssize_t chunk = std::min(count, batchSize);
        Workspace& w = workspace(chunk);
        Block* const ab = w.a.get();
        Block* const ub = extra ? nullptr : w.u.get();
        Block* const vb = w.v.get();
        SValues* const sb = w.s.get();
        SValues* const s0 = w.s0.get();
        int* const rank = w.rank.data();
        char* const ok = w.ok.data();
        CSVDResult* const st = w.status.data();
        Block cb;  // U^H b or V'^H b for one matrix, on the paths that form them

        for (py::ssize_t k0 = 0; k0 < count && failure.k < 0; k0 += chunk) {
            const int c = int(std::min(chunk, count - k0));
            for (py::ssize_t call = 0; call < calls; ++call) {
                const py::ssize_t j0 = call * perCall;
                const int p = extra ? int(std::min<py::ssize_t>(perCall, K - j0)) : 0;
                const bool first = call == 0;
                for (int k = 0; k < c; ++k) {
                    Block& blk = ab[k];
                    if (!flip) {
                        for (int i = 0; i < m; ++i) {
                            for (int j = 0; j < n; ++j) blk[i][j] = load(ain(k0 + k, i, j));
                            for (int j = 0; j < p; ++j) blk[i][n + j] = load(bin(k0 + k, i, j0 + j));
                        }
                    } else {
                        for (int i = 0; i < m; ++i)
                            for (int j = 0; j < n; ++j) blk[i][j] = vornalt::conj(load(ain(k0 + k, j, i)));
                    }
                }
                const int nu = extra ? 0 : (flip ? n : m);
                const int nv = first && (!extra || K > 0) ? n : 0;
                batchCall(c, ab, m, n, p, nu, nv, sb, ub, nv ? vb : nullptr,
                          st, threads);

                for (int k = 0; k < c; ++k) {
                    const py::ssize_t g = k0 + k;
                    const CSVDResult r = st[k];
                    if (first) ok[k] = 1;
                    if (r.status != CSVDStatus::Success) {
                        ok[k] = 0;
                        const int row = r.index / MaxDim, col = r.index % MaxDim;
                        if (r.status == CSVDStatus::NotFinite) {
                            if (flip)
                                failure.note(g, r.status, 'a', col, row);
                            else if (col < n)
                                failure.note(g, r.status, 'a', row, col);
                            else
                                failure.note(g, r.status, 'b', row, int(j0) + col - n);
                        } else if (r.status == CSVDStatus::NoConvergence) {
                            failure.note(g, r.status, 'i', r.index, 0);
                        } else if (r.status == CSVDStatus::BadArgument) {
                            failure.note(g, r.status, 'p', r.index, 0);
                        } else {
                            failure.note(g, r.status, 0, 0, 0);
                        }
                        continue;
                    }
                    if (!ok[k]) continue;
                    if (first) {
                        std::copy(sb[k], sb[k] + n, s0[k]);
                        std::copy(sb[k], sb[k] + n, sOut + g * n);
                        const double cut = rcond * double(s0[k][0]);
                        int rk = 0;
                        while (rk < n && double(s0[k][rk]) > cut) ++rk;
                        rank[k] = rk;
                        rankOut[g] = rk;
                    }
                    const int rk = rank[k];
                    const bool residual = rk == N && M > N;
                    bool allFinite = true;
                    cplx* xk = xOut + g * N * K;
                    double* resOut = rOut + g * K;
                    if (extra) {
                        // Rows 0..M-1 of the extra columns hold U^H b.
                        for (int j = 0; j < p; ++j) {
                            const py::ssize_t col = j0 + j;
                            for (int i = 0; i < N; ++i) {
                                const dcomplex e = solutionElement(vb[k], s0[k], rk, ab[k], n + j, i);
                                allFinite = allFinite && finite(e);
                                xk[i * K + col] = store(e);
                            }
                            double sum = nan;
                            if (residual) {
                                sum = 0.0;
                                for (int i = N; i < M; ++i) sum = sum + vornalt::norm(ab[k][i][n + j]);
                                allFinite = allFinite && std::isfinite(sum);
                            }
                            resOut[col] = sum;
                        }
                    } else {
                        // c = W^H b with W = U (N = 5) or V' (M < N), M rows;
                        // x = Z S^+ c with Z = V or U'.
                        const Block& w = flip ? vb[k] : ub[k];
                        const Block& z = flip ? ub[k] : vb[k];
                        bool bFinite = true;
                        for (py::ssize_t col = 0; col < K && bFinite; ++col) {
                            for (int i = 0; i < M; ++i) {
                                const dcomplex e = load(bin(g, i, col));
                                if (!finite(e)) {
                                    failure.note(g, CSVDStatus::NotFinite, 'b', i, int(col));
                                    bFinite = false;
                                    break;
                                }
                            }
                        }
                        if (!bFinite) {
                            ok[k] = 0;
                            continue;
                        }
                        for (py::ssize_t col = 0; col < K; ++col) {
                            for (int r2 = 0; r2 < rk; ++r2) {
                                dcomplex sum{0.0, 0.0};
                                for (int i = 0; i < M; ++i)
                                    sum = sum + vornalt::conj(w[i][r2]) * load(bin(g, i, col));
                                cb[r2][0] = sum;
                            }
                            for (int i = 0; i < N; ++i) {
                                const dcomplex e = solutionElement(z, s0[k], rk, cb, 0, i);
                                allFinite = allFinite && finite(e);
                                xk[i * K + col] = store(e);
                            }
                            resOut[col] = nan;  // M <= N: no residual
                        }
                    }
                    if (!allFinite) {
                        ok[k] = 0;
                        failure.note(g, CSVDStatus::Overflow, 0, 0, 0);
                    }
                }
            }
        }
    }
    return py::make_tuple(failure.toPython(), x, resid, rankArr, s);
}

}  // namespace

PYBIND11_MODULE(_vornalt, mod)
{
    mod.doc() = "CSVDXBatch on stacks of complex128 matrices (see the package vornalt).";
    mod.attr("MaxDim") = MaxDim;
    mod.attr("default_rcond") = 4.0 * MaxDim * double(std::numeric_limits<float>::epsilon());
    mod.def("svd", &svd, py::arg("a").noconvert(), py::arg("compute_uv"), py::arg("full_matrices"),
            py::arg("threads"),
            "svd(a, compute_uv, full_matrices, threads) -> (failure, u, s, vh) for a (count, M, N) complex128");
    mod.def("lstsq", &lstsq, py::arg("a").noconvert(), py::arg("b").noconvert(), py::arg("rcond"),
            py::arg("threads"),
            "lstsq(a, b, rcond, threads) -> (failure, x, residuals, rank, s) for a (count, M, N), b (count, M, K)");
}
