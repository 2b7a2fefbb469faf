// eigh.cpp -- the Hermitian eigensolver's numpy generalized ufuncs over its
// strided batch core (entries/eigh_strided.h), registered into the
// extension vornalt._vornalt by module.cpp.
//
// As for the SVD's gufuncs, every loop is one call of the core with numpy's
// arrays described as they lie: A read through its strides (only the
// triangle the gufunc names), the eigenvalues, the eigenvectors and the
// status written through the outputs' strides. No matrix is copied, nothing
// is allocated by a loop, and the loops run without the GIL. A matrix that
// fails gets its status and NaN-filled outputs; the others are the bits the
// routine gives them alone.
//
//   eigh_lo, eigh_up          (n,n)->(n),(n,n),()   w, v, status
//   eigvalsh_lo, eigvalsh_up  (n,n)->(n),()         w, status
//
// The names are numpy's own (numpy.linalg._umath_linalg): _lo reads the
// lower triangle, _up the upper. w is ascending, column j of v the
// eigenvector of w[j] (numpy's layout). Each gufunc comes in the SVD's
// three sets of four loops (float32, float64, complex64, complex128): the
// precision by the dtype (float32 and complex64 CEIGHX, float64 and
// complex128 ZEIGHX), all Single ("_single") and all Double ("_double").
// Real input gives real eigenvectors: for a real symmetric matrix the
// reduction's Householder vectors and the phases that make the tridiagonal
// form real are real (the phase of a real element is +-1 exactly), so
// every imaginary part of V is an exact zero and the core writes the real
// parts alone.

// numpy's C API tables are this file's own (static, imported by addEigh),
// as module.cpp's are its own.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <Python.h>
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "eigh.h"
#include "gufunc_registry.h"
#include "entries/eigh_strided.h"

#include <vornalt/csvd.hpp>
#include <vornalt/eigh.hpp>

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace vornalt::python {
namespace {

using vornalt::CSVDStatus;
using vornalt::MaxDim;
using vornalt::internal::EighCall;
using vornalt::internal::Element;
using vornalt::internal::MatrixStack;
using vornalt::internal::Precision;
using vornalt::internal::VectorStack;

// The QL steps allowed for one eigenvalue (both precisions).
int maxSteps(Precision) { return vornalt::EIGHMaxQLSteps; }

// One loop: whether it computes the eigenvectors, the triangle it reads,
// the element types of A (and V) and of w, and the routine.
struct Loop {
    bool vectors;
    char uplo;
    Element in, values;
    Precision precision;
};

// The element of the given type at p set to NaN (both parts for a complex
// type).
void setNaN(char* p, Element type)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    switch (type) {
    case Element::Complex128: {
        const double z[2] = {nan, nan};
        std::memcpy(p, z, sizeof z);
        break;
    }
    case Element::Complex64: {
        const float z[2] = {nanf, nanf};
        std::memcpy(p, z, sizeof z);
        break;
    }
    case Element::Real64: std::memcpy(p, &nan, sizeof nan); break;
    case Element::Real32: std::memcpy(p, &nanf, sizeof nanf); break;
    }
}

// The loop of every eigensolver gufunc. args and steps in numpy's order:
// the outer pointers and steps of each operand, then each operand's core
// strides.
//   eigh:      a (n, n) | w (n) | v (n, n) | status   -> 4 operands
//   eigvalsh:  a (n, n) | w (n) | status              -> 3 operands
// dims: the outer count, then n.
void eighLoop(char** args, const npy_intp* dims, const npy_intp* steps, void* data)
{
    const Loop& loop = *static_cast<const Loop*>(data);
    const std::ptrdiff_t count = pd(dims[0]);
    if (count == 0) return;
    const std::ptrdiff_t n = pd(dims[1]);
    const int nops = loop.vectors ? 4 : 3;
    const npy_intp* core = steps + nops;
    char* const a = args[0];
    char* const w = args[1];
    char* const v = loop.vectors ? args[2] : nullptr;
    char* const status = args[nops - 1];
    const std::ptrdiff_t aStep = pd(steps[0]), aRow = pd(core[0]), aCol = pd(core[1]);
    const std::ptrdiff_t wStep = pd(steps[1]), wElem = pd(core[2]);
    const std::ptrdiff_t vStep = loop.vectors ? pd(steps[2]) : 0, vRow = loop.vectors ? pd(core[3]) : 0,
                         vCol = loop.vectors ? pd(core[4]) : 0;
    const std::ptrdiff_t statusStep = pd(steps[nops - 1]);

    if (n == 0) {
        // An empty matrix: no eigenvalue, nothing to fail.
        for (std::ptrdiff_t k = 0; k < count; ++k) std::memset(status + k * statusStep, 0, sizeof(std::int32_t));
        return;
    }
    if (n > MaxDim) {
        // Beyond the routine: BadArgument (argument 2, n), outputs NaN.
        const std::int32_t bad = std::int32_t(CSVDStatus::BadArgument);
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            std::memcpy(status + k * statusStep, &bad, sizeof bad);
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                setNaN(w + k * wStep + i * wElem, loop.values);
                for (std::ptrdiff_t j = 0; v && j < n; ++j) setNaN(v + k * vStep + i * vRow + j * vCol, loop.in);
            }
        }
        setInvalidFlagForNumpy();
        return;
    }

    EighCall c;
    c.precision = loop.precision;
    c.count = count;
    c.n = int(n);
    c.uplo = loop.uplo;
    c.a = MatrixStack{a, aStep, aRow, aCol, loop.in, false};
    c.w = VectorStack{w, wStep, wElem, loop.values};
    if (v) c.v = MatrixStack{v, vStep, vRow, vCol, loop.in, false};
    c.status.status = reinterpret_cast<std::int32_t*>(status);
    c.status.statusStep = statusStep;
    c.nanFill = true;
    c.threads = gufuncCallThreads();
    // The core raises no flag; a failed matrix raises the invalid flag here,
    // so that numpy's error state decides what the caller sees.
    if (vornalt::internal::eighStrided(c, maxSteps(loop.precision)) != 0) setInvalidFlagForNumpy();
}

// The gufuncs' loops: loopCount per gufunc (gufunc_registry.h), V of A's
// type, w of its real type; the three sets of them.
constexpr Variants variants = variantsOf(
    "float32 and complex64 run CEIGHX (single precision), float64 and complex128 ZEIGHX (double).",
    "Every dtype runs CEIGHX (single precision); float64 w holds its floats widened exactly.",
    "Every dtype runs ZEIGHX (double precision); float32 and complex64 outputs are its doubles\n"
    "rounded to nearest.");

struct GufuncDef {
    const char* name;
    bool vectors;
    char uplo;
    const char* signature;
    const char* doc;
};

const GufuncDef gufuncDefs[] = {
    {"eigh_lo", true, 'L', "(n,n)->(n),(n,n),()",
     "(a, /, ...) -> (w, v, status)\n\n"
     "Eigenvalues w (ascending) and eigenvectors v (column j for w[j], unitary) of each Hermitian\n"
     "(n, n) matrix of a, n <= 5, from its lower triangle alone (the upper one is never read);\n"
     "status int32 (0 Success, 1 BadArgument, 2 NotFinite, 3 Overflow, 4 NoConvergence).\n"
     "A failed matrix's w and v are NaN. See vornalt.gufunc."},
    {"eigh_up", true, 'U', "(n,n)->(n),(n,n),()",
     "(a, /, ...) -> (w, v, status)\n\n"
     "eigh_lo from the upper triangle alone. See vornalt.gufunc."},
    {"eigvalsh_lo", false, 'L', "(n,n)->(n),()",
     "(a, /, ...) -> (w, status)\n\n"
     "Eigenvalues (ascending) of each Hermitian (n, n) matrix of a, n <= 5, from its lower\n"
     "triangle alone. See eigh_lo and vornalt.gufunc."},
    {"eigvalsh_up", false, 'U', "(n,n)->(n),()",
     "(a, /, ...) -> (w, status)\n\n"
     "eigvalsh_lo from the upper triangle alone. See vornalt.gufunc."},
};
constexpr int gufuncCount = int(sizeof gufuncDefs / sizeof gufuncDefs[0]);

// The storage numpy keeps pointers to: the loops of every gufunc of every
// set, of at most four operands each.
GufuncTable<Loop, variantCount * gufuncCount, 4> table;

void addGufuncs(py::module_& mod)
{
    registerGufuncs(
        mod, table, variants, gufuncDefs, &eighLoop, [](const GufuncDef& d) { return d.vectors ? 3 : 2; },
        [](const GufuncDef& d, int t, Precision precision) {
            return Loop{d.vectors, d.uplo, inTypes[t], valueTypes[t], precision};
        },
        [](const GufuncDef& d, int t, char* types) {
            types[0] = npyIn[t];
            types[1] = npyValues[t];
            if (d.vectors) types[2] = npyIn[t];
            types[d.vectors ? 3 : 2] = NPY_INT32;
        });
}

// _eigh_failure(a, uplo, precision) -> (status, index): the status CEIGHX
// ("single") or ZEIGHX ("double") gives one complex128 matrix a (n, n) read
// from the triangle uplo, as the gufuncs read it. For the error message of
// the first failing matrix of a stack.
py::tuple failure(const py::array_t<std::complex<double>, 0>& a, const std::string& uplo,
                  const std::string& precision)
{
    const Precision p = precisionOf(precision);
    if (uplo != "L" && uplo != "U") throw std::invalid_argument("uplo must be 'L' or 'U'");
    if (a.ndim() != 2 || a.shape(0) != a.shape(1)) throw std::invalid_argument("a must be one square matrix");
    std::int32_t status = 0, index = 0;
    EighCall c;
    c.precision = p;
    c.count = 1;
    c.n = int(a.shape(0));
    c.uplo = uplo[0];
    c.a = MatrixStack{const_cast<void*>(static_cast<const void*>(a.data())), 0, pd(a.strides(0)),
                      pd(a.strides(1)), Element::Complex128, false};
    c.status.status = &status;
    c.status.index = &index;
    c.threads = 1;
    {
        py::gil_scoped_release release;
        vornalt::internal::eighStrided(c, maxSteps(p));
    }
    return py::make_tuple(status, index);
}

// _eigh_batch(a, n, uplo, precision, vectors) -> (w, v, status):
// CEIGHXBatch ("single") or ZEIGHXBatch ("double") on a C-contiguous
// (count, 5, 5) complex128 stack of blocks, on one thread: the library's
// own entry, for the tests to hold the gufuncs' bits to and the benchmark
// to time the face against. w is (count, 5) float32 or float64, v
// (count, 5, 5) complex128, status (count,) int32; what the batch does not
// write is zero.
py::tuple batch(const py::array_t<std::complex<double>, 0>& a, int n, const std::string& uplo,
                const std::string& precision, bool vectors)
{
    using Block = vornalt::dcomplex[MaxDim][MaxDim];
    if (a.ndim() != 3 || a.shape(1) != MaxDim || a.shape(2) != MaxDim || !(a.flags() & py::array::c_style))
        throw std::invalid_argument("a must be a C-contiguous (count, 5, 5) complex128 array");
    const bool single = precisionOf(precision) == Precision::Single;
    if (uplo.size() != 1) throw std::invalid_argument("uplo must be one character");
    const py::ssize_t count = a.shape(0);
    py::array w = single ? py::array(py::dtype::of<float>(), {count, py::ssize_t(MaxDim)})
                         : py::array(py::dtype::of<double>(), {count, py::ssize_t(MaxDim)});
    py::array_t<std::complex<double>> v({count, py::ssize_t(MaxDim), py::ssize_t(MaxDim)});
    std::memset(static_cast<void*>(v.mutable_data()), 0, sizeof(Block) * std::size_t(count));
    std::memset(w.mutable_data(), 0, std::size_t(w.nbytes()));
    std::vector<vornalt::CSVDResult> results(static_cast<std::size_t>(count));
    py::array_t<std::int32_t> status(count);
    {
        py::gil_scoped_release release;
        const auto* in = reinterpret_cast<const Block*>(a.data());
        Block* out = vectors ? reinterpret_cast<Block*>(v.mutable_data()) : nullptr;
        if (single)
            vornalt::CEIGHXBatch(int(count), in, n, uplo[0], static_cast<float(*)[MaxDim]>(w.mutable_data()), out,
                                 results.data(), 1);
        else
            vornalt::ZEIGHXBatch(int(count), in, n, uplo[0], static_cast<double(*)[MaxDim]>(w.mutable_data()), out,
                                 results.data(), 1);
    }
    for (py::ssize_t k = 0; k < count; ++k) status.mutable_at(k) = std::int32_t(results[std::size_t(k)].status);
    return py::make_tuple(w, v, status);
}

}  // namespace

void addEigh(py::module_& mod)
{
    if (importNumpy() < 0) throw py::error_already_set();
    addGufuncs(mod);
    mod.def("_eigh_failure", &failure, py::arg("a").noconvert(), py::arg("uplo"), py::arg("precision"));
    mod.def("_eigh_batch", &batch, py::arg("a").noconvert(), py::arg("n"), py::arg("uplo"), py::arg("precision"),
            py::arg("vectors"));
}

}  // namespace vornalt::python
