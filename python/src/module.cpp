// module.cpp -- the extension vornalt._vornalt: numpy generalized ufuncs
// over the library's strided batch core (entries/strided.h), least squares
// over its solver (entries/solve.h), and the library's thread count.
//
// Every loop is one call of the core with numpy's arrays described as they
// lie: the input read through its strides, U, S, V^H and the status written
// through the outputs' strides. No matrix is copied here, nothing is
// allocated by a loop, and the loops run without the GIL (numpy releases it
// around loops that need no Python object). A matrix that fails gets its
// status and NaN-filled outputs; the others are the bits the routine gives
// them alone. The Python functions have numpy allocate their outputs from
// blocks kept between calls (outputs::handler), so that repeated calls do
// not fault in fresh pages.
//
// The routine decomposes m-by-n matrices with n <= m. The public gufuncs
// have that domain; the private "wide" ones take an M-by-N A with M < N and
// decompose A^H (read with conj, rows and columns exchanged): A^H =
// U' S V'^H gives A = V' S U'^H, so numpy's u is V' and vh is U'^H, written
// by the core through vh's strides exchanged, with conj.
//
// Two routines, one loop: each loop carries the precision the core runs in,
// Single (CSVDX: float singular values and real scalars) or Double (ZSVDX:
// every value double). Every gufunc comes in three sets of four loops
// (float32, float64, complex64, complex128): by the dtype (float32 and
// complex64 Single, float64 and complex128 Double; the public names
// svd_full, svd_reduced, svdvals), all Single (the names with "_single")
// and all Double ("_double"). A single-precision output of a Double loop
// receives ZSVDX's doubles rounded to nearest; a double-precision S of a
// Single loop CSVDX's floats, widened exactly.

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <Python.h>
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "eigh.h"
#include "gufunc_registry.h"
#include "entries/solve.h"
#include "entries/strided.h"

#include <vornalt/csvd.hpp>
#include <vornalt/version.h>

#include <algorithm>
#include <cfenv>
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using vornalt::CSVDMaxQRSteps;
using vornalt::CSVDResult;
using vornalt::CSVDStatus;
using vornalt::MaxDim;
using vornalt::internal::Element;
using vornalt::internal::MatrixStack;
using vornalt::internal::Precision;
using vornalt::internal::StridedCall;
using vornalt::internal::VectorStack;
using vornalt::python::GufuncTable;
using vornalt::python::importNumpy;
using vornalt::python::inTypes;
using vornalt::python::npyIn;
using vornalt::python::npyValues;
using vornalt::python::pd;
using vornalt::python::precisionOf;
using vornalt::python::Variants;
using vornalt::python::valueTypes;
using vornalt::python::variantCount;

// The instruction set of the lanes, and their width for a call of a shape:
// the library's own report.
std::string simdTarget() { return vornalt::simd_target(); }

int laneWidthFor(int m, int n, int nu, int nv) { return vornalt::lane_width(m, n, nu, nv); }

// The threads of a gufunc call made from this thread: 0 = the library's
// default. vornalt.svd(..., threads=k) sets it around its gufunc call (the
// loop runs on the calling thread); a plain ufunc call has no such argument.
thread_local int callThreads = 0;

// ---- The gufuncs.

enum class Kind : unsigned char { Full, Reduced, Values };

// One loop: the gufunc's kind, whether it is a wide variant, the element
// types of its input, U and V^H, and S, and the routine it runs.
struct Loop {
    Kind kind;
    bool wide;
    Element in, factors, values;
    Precision precision;
};

// The QR step bound of the precision's routine.
int maxQRSteps(Precision p) { return p == Precision::Double ? vornalt::ZSVDMaxQRSteps : CSVDMaxQRSteps; }

// Element (i, j) of matrix k of a numpy operand set to re + i im (re alone
// for a real type).
void setElement(char* base, std::ptrdiff_t k, std::ptrdiff_t step, std::ptrdiff_t row, std::ptrdiff_t col,
                std::ptrdiff_t i, std::ptrdiff_t j, Element type, double re, double im)
{
    char* p = base + k * step + i * row + j * col;
    switch (type) {
    case Element::Complex128: {
        const double z[2] = {re, im};
        std::memcpy(p, z, sizeof z);
        break;
    }
    case Element::Complex64: {
        const float z[2] = {float(re), float(im)};
        std::memcpy(p, z, sizeof z);
        break;
    }
    case Element::Real64: std::memcpy(p, &re, sizeof re); break;
    case Element::Real32: {
        const float f = float(re);
        std::memcpy(p, &f, sizeof f);
        break;
    }
    }
}

// Every element of `count` rows-by-cols matrices: NaN (both parts), or the
// identity.
void fillMatrices(char* base, std::ptrdiff_t count, std::ptrdiff_t step, std::ptrdiff_t row, std::ptrdiff_t col,
                  std::ptrdiff_t rows, std::ptrdiff_t cols, Element type, bool identity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::ptrdiff_t k = 0; k < count; ++k)
        for (std::ptrdiff_t i = 0; i < rows; ++i)
            for (std::ptrdiff_t j = 0; j < cols; ++j) {
                if (identity)
                    setElement(base, k, step, row, col, i, j, type, i == j ? 1.0 : 0.0, 0.0);
                else
                    setElement(base, k, step, row, col, i, j, type, nan, nan);
            }
}

// Sets the invalid flag of the calling thread's floating-point status, for
// numpy's error state (numpy.errstate, its warnings) to read after the loop,
// without an operation that raises it: a caller who unmasked FE_INVALID
// (feenableexcept) would get SIGFPE from std::feraiseexcept. On x86-64 the
// flag goes straight into MXCSR's status bits (where numpy's SSE arithmetic
// keeps it, and fetestexcept reads it); loading MXCSR never traps. Elsewhere
// fesetexceptflag sets the flag without raising it, from a saved flag taken
// with every trap masked (feholdexcept).
void setInvalidFlag()
{
#if defined(__x86_64__) || defined(_M_X64)
    _mm_setcsr(_mm_getcsr() | 0x1u);  // IE, the invalid-operation flag
#elif defined(FE_INVALID)
    std::fexcept_t flag;
    std::fenv_t env;
    if (std::feholdexcept(&env) == 0) {  // clears the flags, masks every trap
        std::feraiseexcept(FE_INVALID);
        std::fegetexceptflag(&flag, FE_INVALID);
        std::fesetenv(&env);
        std::fesetexceptflag(&flag, FE_INVALID);
    }
#endif
}

// The loop of every gufunc. args and steps in numpy's order: the outer
// pointers and steps of each operand, then each operand's core strides.
//   full, reduced:  a (M, N) | u | s | vh | status   -> 5 operands
//   values:         a (M, N) | s | status            -> 3 operands
// dims: the outer count, then M, N (the core dimensions as they first
// appear in the signature).
void gufuncLoop(char** args, const npy_intp* dims, const npy_intp* steps, void* data)
{
    const Loop& loop = *static_cast<const Loop*>(data);
    const std::ptrdiff_t count = pd(dims[0]);
    if (count == 0) return;
    // The core dimensions as numpy gives them (the NaN fill outside the
    // domain covers them whole), and capped for the routine's int shape
    // (beyond MaxDim only the domain test reads them).
    const std::ptrdiff_t rowsA = pd(dims[1]), colsA = pd(dims[2]);
    const int M = int(std::min<std::ptrdiff_t>(rowsA, 1 << 20));
    const int N = int(std::min<std::ptrdiff_t>(colsA, 1 << 20));
    const bool values = loop.kind == Kind::Values;
    const int nops = values ? 3 : 5;
    const npy_intp* core = steps + nops;
    char* const a = args[0];
    char* const u = values ? nullptr : args[1];
    char* const s = values ? args[1] : args[2];
    char* const vh = values ? nullptr : args[3];
    char* const status = args[nops - 1];
    const std::ptrdiff_t aStep = pd(steps[0]), aRow = pd(core[0]), aCol = pd(core[1]);
    const std::ptrdiff_t uStep = values ? 0 : pd(steps[1]), uRow = values ? 0 : pd(core[2]),
                         uCol = values ? 0 : pd(core[3]);
    const std::ptrdiff_t sStep = pd(steps[values ? 1 : 2]), sElem = pd(core[values ? 2 : 4]);
    const std::ptrdiff_t vhStep = values ? 0 : pd(steps[3]), vhRow = values ? 0 : pd(core[5]),
                         vhCol = values ? 0 : pd(core[6]);
    const std::ptrdiff_t statusStep = pd(steps[nops - 1]);

    // The routine's shape: m rows, n <= m columns.
    const int m = loop.wide ? N : M, n = loop.wide ? M : N;
    // numpy's u: rowsA by uCols; vh: vhRows by colsA; s: sCount values (the
    // sizes the signature gives them, also outside the domain).
    const bool full = loop.kind == Kind::Full;
    const std::ptrdiff_t uCols = loop.wide || full ? rowsA : colsA;
    const std::ptrdiff_t vhRows = !loop.wide || full ? colsA : rowsA;
    const std::ptrdiff_t sCount = loop.wide ? rowsA : colsA;
    const bool inDomain = n <= m && m <= MaxDim && (loop.wide ? M < N : N <= M);

    if (inDomain && n == 0) {
        // An empty matrix: no singular value; the full factor of the
        // non-empty side is the identity, as numpy gives it.
        if (loop.kind == Kind::Full) {
            fillMatrices(u, count, uStep, uRow, uCol, M, M, loop.factors, true);
            fillMatrices(vh, count, vhStep, vhRow, vhCol, N, N, loop.factors, true);
        }
        for (std::ptrdiff_t k = 0; k < count; ++k) std::memset(status + k * statusStep, 0, sizeof(std::int32_t));
        return;
    }

    StridedCall c;
    c.precision = loop.precision;
    c.count = count;
    c.m = m;
    c.n = n;
    c.nu = values ? 0 : (loop.kind == Kind::Full ? m : n);
    c.nv = values ? 0 : n;
    c.nanFill = true;
    c.threads = callThreads;
    c.status.status = reinterpret_cast<std::int32_t*>(status);
    c.status.statusStep = statusStep;
    c.s = VectorStack{s, sStep, sElem, loop.values};
    if (!loop.wide) {
        c.a = MatrixStack{a, aStep, aRow, aCol, loop.in, false};
        if (!values) {
            c.u = MatrixStack{u, uStep, uRow, uCol, loop.factors, false};
            // V (n by n) written as V^H: element (i, j) of V at vh[j][i], conjugated.
            c.v = MatrixStack{vh, vhStep, vhCol, vhRow, loop.factors, true};
        }
    } else {
        c.a = MatrixStack{a, aStep, aCol, aRow, loop.in, true};  // A^H
        if (!values) {
            c.u = MatrixStack{vh, vhStep, vhCol, vhRow, loop.factors, true};  // U' as vh = U'^H
            c.v = MatrixStack{u, uStep, uRow, uCol, loop.factors, false};     // V' as u
        }
    }

    // The core raises no flag (it gives the caller's floating-point state
    // back exactly); a failed matrix raises the invalid flag here, so that
    // numpy's error state decides what the caller sees.
    std::ptrdiff_t failed = 0;
    if (inDomain) {
        failed = vornalt::internal::decomposeStrided(c, maxQRSteps(loop.precision));
    } else {
        // Outside the routine's domain (more than MaxDim rows, or more
        // columns than rows): BadArgument, outputs NaN.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            const std::int32_t bad = std::int32_t(CSVDStatus::BadArgument);
            std::memcpy(status + k * statusStep, &bad, sizeof bad);
            for (std::ptrdiff_t i = 0; i < sCount; ++i)
                setElement(s, k, sStep, sElem, 0, i, 0, loop.values, nan, nan);
        }
        if (!values) {
            fillMatrices(u, count, uStep, uRow, uCol, rowsA, uCols, loop.factors, false);
            fillMatrices(vh, count, vhStep, vhRow, vhCol, vhRows, colsA, loop.factors, false);
        }
        failed = count;
    }
    if (failed != 0) setInvalidFlag();
}

// The gufuncs' loops: loopCount per gufunc (gufunc_registry.h), U and V^H
// of the input's type, S of its real type; the three sets of them. Real
// input gives real factors: the method's imaginary parts are exact zeros
// for real matrices (the phases of real elements are +-1), and the core
// writes the real part alone.
constexpr Variants variants = vornalt::python::variantsOf(
    "float32 and complex64 run CSVDX (single precision), float64 and complex128 ZSVDX (double).",
    "Every dtype runs CSVDX (single precision); float64 s holds its floats widened exactly.",
    "Every dtype runs ZSVDX (double precision); float32 and complex64 outputs are its doubles\n"
    "rounded to nearest.");

struct GufuncDef {
    const char* name;
    Kind kind;
    bool wide;
    const char* signature;
    const char* doc;
};

const GufuncDef gufuncDefs[] = {
    {"svd_full", Kind::Full, false, "(m,n)->(m,m),(n),(n,n),()",
     "(a, /, ...) -> (u, s, vh, status)\n\n"
     "Full SVD a = u @ diag(s) @ vh of each (m, n) matrix of a, n <= m <= 5: u (m, m), s (n),\n"
     "vh (n, n) = V^H, status int32 (0 Success, 1 BadArgument, 2 NotFinite, 3 Overflow,\n"
     "4 NoConvergence). A failed matrix's u, s, vh are NaN. See vornalt.gufunc."},
    {"svd_reduced", Kind::Reduced, false, "(m,n)->(m,n),(n),(n,n),()",
     "(a, /, ...) -> (u, s, vh, status)\n\n"
     "Reduced SVD of each (m, n) matrix of a, n <= m <= 5: u (m, n), s (n), vh (n, n).\n"
     "See svd_full and vornalt.gufunc."},
    {"svdvals", Kind::Values, false, "(m,n)->(n),()",
     "(a, /, ...) -> (s, status)\n\n"
     "Singular values of each (m, n) matrix of a, n <= m <= 5, largest first.\n"
     "See svd_full and vornalt.gufunc."},
    {"_svd_full_wide", Kind::Full, true, "(m,n)->(m,m),(m),(n,n),()",
     "(a, /, ...) -> (u, s, vh, status)\n\n"
     "Full SVD of (m, n) matrices with m < n, through the conjugate transpose."},
    {"_svd_reduced_wide", Kind::Reduced, true, "(m,n)->(m,m),(m),(m,n),()",
     "(a, /, ...) -> (u, s, vh, status)\n\n"
     "Reduced SVD of (m, n) matrices with m < n, through the conjugate transpose."},
    {"_svdvals_wide", Kind::Values, true, "(m,n)->(m),()",
     "(a, /, ...) -> (s, status)\n\n"
     "Singular values of (m, n) matrices with m < n, through the conjugate transpose."},
};
constexpr int gufuncCount = int(sizeof gufuncDefs / sizeof gufuncDefs[0]);

// The storage numpy keeps pointers to: the loops of every gufunc of every
// set, of at most five operands each.
GufuncTable<Loop, variantCount * gufuncCount, 5> table;

void addGufuncs(py::module_& mod)
{
    vornalt::python::registerGufuncs(
        mod, table, variants, gufuncDefs, &gufuncLoop,
        [](const GufuncDef& d) { return d.kind == Kind::Values ? 2 : 4; },
        [](const GufuncDef& d, int t, Precision precision) {
            return Loop{d.kind, d.wide, inTypes[t], inTypes[t], valueTypes[t], precision};
        },
        [](const GufuncDef& d, int t, char* types) {
            types[0] = npyIn[t];
            if (d.kind == Kind::Values) {
                types[1] = npyValues[t];
                types[2] = NPY_INT32;
            } else {
                types[1] = npyIn[t];
                types[2] = npyValues[t];
                types[3] = npyIn[t];
                types[4] = NPY_INT32;
            }
        });
}

// ---- Output memory kept between calls.
//
// A fresh output array's pages are faulted in (and zeroed by the kernel) as
// the loop first writes them: for a stack of a few thousand matrices that
// costs as much as a third of the call. vornalt.svd, svdvals and svd_ex
// have numpy allocate their outputs through this handler (NEP 49, set for
// the call alone): a freed block of at least `smallest` bytes is kept, up
// to `budget` bytes in all, and handed out again for an allocation of up to
// its size, so a loop over stacks of one shape writes into pages it has
// already touched. Every block comes from numpy's default allocator (which
// asks for huge pages for large blocks), with its capacity in a header
// before the data; smaller and larger blocks go back to it when freed.
namespace outputs {

constexpr std::size_t header = 64;  // keeps numpy's 16-byte alignment
constexpr std::size_t smallest = std::size_t(256) << 10;
constexpr std::size_t budget = std::size_t(16) << 20;

struct Cache {
    std::mutex mutex;
    std::vector<char*> blocks;  // bases, oldest first
    std::size_t held = 0;
};
Cache cache;

// numpy's default allocator, set by init().
PyDataMemAllocator fallback{};

std::size_t& capacityOf(char* base) { return *reinterpret_cast<std::size_t*>(base); }
void* dataOf(char* base) { return base + header; }
char* baseOf(void* data) { return static_cast<char*>(data) - header; }

void* allocate(void*, std::size_t size)
{
    if (size >= smallest && size <= budget) {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        // The smallest kept block that holds size and wastes at most half.
        auto best = cache.blocks.end();
        for (auto it = cache.blocks.begin(); it != cache.blocks.end(); ++it) {
            const std::size_t c = capacityOf(*it);
            if (c >= size && c - size <= size / 2 && (best == cache.blocks.end() || c < capacityOf(*best)))
                best = it;
        }
        if (best != cache.blocks.end()) {
            char* base = *best;
            cache.held -= capacityOf(base);
            cache.blocks.erase(best);
            return dataOf(base);
        }
    }
    char* base = static_cast<char*>(fallback.malloc(fallback.ctx, size + header));
    if (!base) return nullptr;
    capacityOf(base) = size;
    return dataOf(base);
}

void* allocateZeroed(void*, std::size_t count, std::size_t each)
{
    if (each != 0 && count > (std::numeric_limits<std::size_t>::max() - header) / each) return nullptr;
    char* base = static_cast<char*>(fallback.calloc(fallback.ctx, 1, count * each + header));
    if (!base) return nullptr;
    capacityOf(base) = count * each;
    return dataOf(base);
}

void* reallocate(void* context, void* data, std::size_t size)
{
    if (!data) return allocate(context, size);
    char* base = static_cast<char*>(fallback.realloc(fallback.ctx, baseOf(data), size + header));
    if (!base) return nullptr;
    capacityOf(base) = size;
    return dataOf(base);
}

void release(void*, void* data, std::size_t)
{
    if (!data) return;
    char* base = baseOf(data);
    const std::size_t c = capacityOf(base);
    if (c >= smallest && c <= budget) {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        while (cache.held + c > budget && !cache.blocks.empty()) {
            char* oldest = cache.blocks.front();
            cache.held -= capacityOf(oldest);
            fallback.free(fallback.ctx, oldest, capacityOf(oldest) + header);
            cache.blocks.erase(cache.blocks.begin());
        }
        cache.blocks.push_back(base);
        cache.held += c;
        return;
    }
    fallback.free(fallback.ctx, base, c + header);
}

PyDataMem_Handler handler = {"vornalt_outputs", 1, {nullptr, allocate, allocateZeroed, reallocate, release}};

void init()
{
    auto* d = static_cast<PyDataMem_Handler*>(PyCapsule_GetPointer(PyDataMem_DefaultHandler, "mem_handler"));
    if (!d) throw py::error_already_set();
    fallback = d->allocator;
}

// with_output_memory(f, *args): f(*args) with numpy allocating through the
// handler, then the caller's handler again.
py::object call(py::object f, py::args args)
{
    static PyObject* const capsule = PyCapsule_New(&handler, "mem_handler", nullptr);
    if (!capsule) throw py::error_already_set();
    PyObject* old = PyDataMem_SetHandler(capsule);
    if (!old) throw py::error_already_set();
    struct Restore {
        PyObject* old;
        ~Restore()
        {
            PyObject* mine = PyDataMem_SetHandler(old);
            Py_XDECREF(mine);
            Py_DECREF(old);
        }
    } restore{old};
    return f(*args);
}

}  // namespace outputs

// ---- Private entries for the Python side.

// Exactly complex128 (declared noconvert), any strides, read-only allowed.
using CArray = py::array_t<std::complex<double>, 0>;

// A (count, rows, columns) numpy array as the core's matrix stack.
MatrixStack describe(const py::array& x, Element type)
{
    return MatrixStack{const_cast<void*>(x.data()), pd(x.strides(0)), pd(x.strides(1)), pd(x.strides(2)), type,
                       false};
}

// failure(a, wide, precision) -> (status, index): the status CSVDX
// ("single") or ZSVDX ("double") gives one complex128 matrix a (M, N),
// decomposed as the gufuncs do (A^H when wide). For the error message of
// the first failing matrix of a stack.
py::tuple failure(const CArray& a, bool wide, const std::string& precision)
{
    const Precision p = precisionOf(precision);
    if (a.ndim() != 2) throw std::invalid_argument("a must be one matrix");
    const int M = int(a.shape(0)), N = int(a.shape(1));
    std::int32_t status = 0, index = 0;
    StridedCall c;
    c.precision = p;
    c.count = 1;
    c.m = wide ? N : M;
    c.n = wide ? M : N;
    const std::ptrdiff_t r = pd(a.strides(0)), col = pd(a.strides(1));
    c.a = MatrixStack{const_cast<void*>(static_cast<const void*>(a.data())), 0, wide ? col : r, wide ? r : col,
                      Element::Complex128, wide};
    c.status.status = &status;
    c.status.index = &index;
    c.threads = 1;
    {
        py::gil_scoped_release release;
        vornalt::internal::decomposeStrided(c, maxQRSteps(p));
    }
    return py::make_tuple(status, index);
}

// The element type of a native-order complex128, complex64, float64 or
// float32 array.
Element elementOf(const py::array& x, const char* name)
{
    const py::dtype dt = x.dtype();
    if (dt.byteorder() == '>') throw std::invalid_argument(std::string(name) + " must be in native byte order");
    switch (dt.kind()) {
    case 'c':
        if (dt.itemsize() == 16) return Element::Complex128;
        if (dt.itemsize() == 8) return Element::Complex64;
        break;
    case 'f':
        if (dt.itemsize() == 8) return Element::Real64;
        if (dt.itemsize() == 4) return Element::Real32;
        break;
    default: break;
    }
    throw std::invalid_argument(std::string(name) + " must be complex128, complex64, float64 or float32");
}

// lstsq(a, b, rcond, threads, precision) -> (x, residuals, rank, s,
// status, index) for a (count, M, N) and b (count, M, K) of one of the four
// dtypes and any strides: the library's solver (solve.h) on CSVDX
// ("single") or ZSVDX ("double") straight from the arrays into new ones, x
// of a's dtype, residuals and s of its real dtype.
py::tuple lstsq(const py::array& a, const py::array& b, double rcond, int threads, const std::string& precision)
{
    const Precision p = precisionOf(precision);
    if (a.ndim() != 3 || a.shape(1) < 1 || a.shape(1) > MaxDim || a.shape(2) < 1 || a.shape(2) > MaxDim)
        throw std::invalid_argument("a must be (count, M, N) with M, N in 1..5");
    if (b.ndim() != 3 || b.shape(0) != a.shape(0) || b.shape(1) != a.shape(1))
        throw std::invalid_argument("b must be (count, M, K) for a (count, M, N)");
    const Element type = elementOf(a, "a");
    if (elementOf(b, "b") != type || !a.dtype().equal(b.dtype()))
        throw std::invalid_argument("a and b must have the same dtype");
    if (b.shape(2) > vornalt::internal::solveMaxK) throw std::invalid_argument("b has too many columns");
    if (!(rcond >= 0.0) || !std::isfinite(rcond)) throw std::invalid_argument("rcond must be finite and >= 0");
    if (threads < 0) throw std::invalid_argument("threads must be >= 0");
    const py::ssize_t count = a.shape(0);
    const int M = int(a.shape(1)), N = int(a.shape(2));
    const py::ssize_t K = b.shape(2);
    const bool single = type == Element::Complex64 || type == Element::Real32;
    const Element realType = single ? Element::Real32 : Element::Real64;
    const py::dtype realDtype = single ? py::dtype::of<float>() : py::dtype::of<double>();
    py::array x(a.dtype(), {count, py::ssize_t(N), K});
    py::array resid(realDtype, {count, K});
    py::array_t<std::int64_t> rank(count);
    py::array s(realDtype, {count, py::ssize_t(std::min(M, N))});
    py::array_t<std::int32_t> status(count), index(count);

    vornalt::internal::SolveCall c;
    c.precision = p;
    c.count = count;
    c.M = M;
    c.N = N;
    c.K = K;
    c.a = describe(a, type);
    c.b = describe(b, type);
    c.x = describe(x, type);
    c.s = VectorStack{s.mutable_data(), pd(s.strides(0)), pd(s.strides(1)), realType};
    c.residuals = VectorStack{resid.mutable_data(), pd(resid.strides(0)), pd(resid.strides(1)), realType};
    c.rank = vornalt::internal::RankStack{rank.mutable_data(), pd(rank.strides(0))};
    c.status.status = status.mutable_data();
    c.status.statusStep = sizeof(std::int32_t);
    c.status.index = index.mutable_data();
    c.status.indexStep = sizeof(std::int32_t);
    c.rcond = rcond;
    c.threads = threads;
    std::ptrdiff_t failed;
    {
        py::gil_scoped_release release;
        failed = vornalt::internal::solveStrided(c, maxQRSteps(p));
    }
    if (failed < 0) throw std::logic_error("the solver refused its arrays");
    return py::make_tuple(x, resid, rank, s, status, index);
}

// time_batch(a, m, n, nu, nv, repeats, precision) -> [seconds]: CSVDXBatch
// ("single") or ZSVDXBatch ("double") on one thread over a (count, 5, 5)
// complex128 stack's blocks, the blocks copied afresh before each timed call
// (the batch works in place) and the output arrays kept from call to call.
// For the benchmark's face overhead.
py::list timeBatch(const CArray& a, int m, int n, int nu, int nv, int repeats, const std::string& precision)
{
    using Block = vornalt::dcomplex[MaxDim][MaxDim];
    const bool single = precisionOf(precision) == Precision::Single;
    if (a.ndim() != 3 || a.shape(1) != MaxDim || a.shape(2) != MaxDim || !(a.flags() & py::array::c_style))
        throw std::invalid_argument("a must be a C-contiguous (count, 5, 5) complex128 array");
    const int count = int(a.shape(0));
    std::unique_ptr<Block[]> work(new Block[std::size_t(count)]), u(new Block[std::size_t(count)]),
        v(new Block[std::size_t(count)]);
    std::unique_ptr<float[][MaxDim]> s(new float[std::size_t(count)][MaxDim]);
    std::unique_ptr<double[][MaxDim]> d(new double[std::size_t(count)][MaxDim]);
    std::vector<CSVDResult> status(static_cast<std::size_t>(count));
    py::list times;
    for (int r = 0; r < repeats; ++r) {
        std::memcpy(work.get(), a.data(), sizeof(Block) * std::size_t(count));
        double seconds;
        {
            py::gil_scoped_release release;
            Block* const uOut = nu ? u.get() : nullptr;
            Block* const vOut = nv ? v.get() : nullptr;
            const auto t0 = std::chrono::steady_clock::now();
            if (single)
                vornalt::CSVDXBatch(count, work.get(), m, n, 0, nu, nv, s.get(), uOut, vOut, status.data(), 1);
            else
                vornalt::ZSVDXBatch(count, work.get(), m, n, 0, nu, nv, d.get(), uOut, vOut, status.data(), 1);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        times.append(seconds);
    }
    return times;
}

}  // namespace

// The polar decomposition and the nearest rotation (family.cpp).
void addFamily(py::module_& mod);

// The Hermitian eigensolver's bindings (eigh.cpp): what they take from here.
int vornalt::python::gufuncCallThreads() { return callThreads; }
void vornalt::python::setInvalidFlagForNumpy() { setInvalidFlag(); }

PYBIND11_MODULE(_vornalt, mod)
{
    if (importNumpy() < 0) throw py::error_already_set();
    mod.doc() = "The library's strided batch core as numpy gufuncs (see the package vornalt).";
    mod.attr("MaxDim") = MaxDim;
    mod.attr("__version__") = VORNALT_VERSION_STRING;
    mod.attr("default_rcond") = 4.0 * MaxDim * double(std::numeric_limits<float>::epsilon());
    addGufuncs(mod);
    addFamily(mod);
    vornalt::python::addEigh(mod);
    outputs::init();
    mod.def("get_num_threads", &vornalt::get_num_threads,
            "The library's default thread count (what threads=0 means now).");
    mod.def("set_num_threads", &vornalt::set_num_threads, py::arg("k"),
            "Sets the library's default thread count; k <= 0 goes back to the environment's.");
    mod.def(
        "_set_call_threads",
        [](int k) {
            const int previous = callThreads;
            callThreads = std::max(0, k);
            return previous;
        },
        py::arg("k"), "The threads of this thread's gufunc calls (0: the default); returns the previous.");
    mod.def("_with_output_memory", &outputs::call, py::arg("f"),
            "f(*args) with its numpy outputs allocated from the blocks kept between calls.");
    mod.def("simd_target", &simdTarget, "The instruction set the lanes use.");
    mod.def("lane_width", &laneWidthFor, py::arg("m"), py::arg("n"), py::arg("nu"), py::arg("nv"),
            "Matrices run side by side for a call of this shape.");
    mod.def("_failure", &failure, py::arg("a").noconvert(), py::arg("wide"), py::arg("precision"));
    mod.def("lstsq", &lstsq, py::arg("a"), py::arg("b"), py::arg("rcond"), py::arg("threads"),
            py::arg("precision"),
            "lstsq(a, b, rcond, threads, precision) -> (x, residuals, rank, s, status, index) for a (count, M, N),\n"
            "b (count, M, K); precision 'single' (CSVDX) or 'double' (ZSVDX)");
    mod.def("_time_batch", &timeBatch, py::arg("a").noconvert(), py::arg("m"), py::arg("n"), py::arg("nu"),
            py::arg("nv"), py::arg("repeats"), py::arg("precision"));
}
