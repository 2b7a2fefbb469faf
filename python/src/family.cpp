// family.cpp -- the extension's bindings of the entries built over the
// strided core besides the gufuncs and least squares: the polar
// decomposition and the nearest rotation (entries/polar.h), one call of the
// library for a whole stack, read through numpy's strides and written into
// new arrays. Registered by module.cpp (addFamily).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "entries/polar.h"

#include <vornalt/csvd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

using vornalt::MaxDim;
using vornalt::internal::Element;
using vornalt::internal::MatrixStack;
using vornalt::internal::Precision;
using vornalt::internal::VectorStack;

Element elementOf(const py::array& x)
{
    const py::dtype d = x.dtype();
    if (d.equal(py::dtype::of<std::complex<double>>())) return Element::Complex128;
    if (d.equal(py::dtype::of<std::complex<float>>())) return Element::Complex64;
    if (d.equal(py::dtype::of<double>())) return Element::Real64;
    if (d.equal(py::dtype::of<float>())) return Element::Real32;
    throw std::invalid_argument("a must be complex128, complex64, float64 or float32");
}

// A (count, rows, cols) array as the core's stack.
MatrixStack describe(const py::array& x, Element type)
{
    MatrixStack s;
    s.base = const_cast<void*>(x.data());
    s.matrix = std::ptrdiff_t(x.strides(0));
    s.row = std::ptrdiff_t(x.strides(1));
    s.col = std::ptrdiff_t(x.strides(2));
    s.type = type;
    return s;
}

// _polar(a, side, u, p, r, s, threads, precision) -> (u, p, r, s, status,
// index): for a (count, M, N) of one of the four dtypes and any strides,
// the library's polar entry on CSVDX ("single") or ZSVDX ("double"); each
// of u (count, M, N), p (count, N, N) for side "right" or (count, M, M) for
// "left", r (count, N, N) (M == N) in a's dtype and s (count, min(M, N)) in
// its real dtype is made and written when its flag is set, else None.
py::tuple polar(const py::array& a, const std::string& side, bool wantU, bool wantP, bool wantR, bool wantS,
                int threads, const std::string& precision)
{
    vornalt::internal::PolarCall c;
    if (precision == "single")
        c.precision = Precision::Single;
    else if (precision == "double")
        c.precision = Precision::Double;
    else
        throw std::invalid_argument("precision must be 'single' or 'double'");
    if (side == "right")
        c.side = vornalt::internal::PolarSide::Right;
    else if (side == "left")
        c.side = vornalt::internal::PolarSide::Left;
    else
        throw std::invalid_argument("side must be 'right' or 'left'");
    if (a.ndim() != 3 || a.shape(1) < 1 || a.shape(1) > MaxDim || a.shape(2) < 1 || a.shape(2) > MaxDim)
        throw std::invalid_argument("a must be (count, M, N) with M, N in 1..5");
    if (wantR && a.shape(1) != a.shape(2)) throw std::invalid_argument("the rotation needs square matrices");
    if (threads < 0) throw std::invalid_argument("threads must be >= 0");
    const Element type = elementOf(a);
    const py::ssize_t count = a.shape(0), M = a.shape(1), N = a.shape(2);
    const py::ssize_t np = side == "right" ? N : M;
    const bool single = type == Element::Complex64 || type == Element::Real32;
    const py::dtype realDtype = single ? py::dtype::of<float>() : py::dtype::of<double>();
    py::object u = py::none(), p = py::none(), r = py::none(), s = py::none();
    py::array_t<std::int32_t> status(count), index(count);
    c.count = count;
    c.M = int(M);
    c.N = int(N);
    c.a = describe(a, type);
    if (wantU) {
        py::array x(a.dtype(), {count, M, N});
        c.u = describe(x, type);
        u = x;
    }
    if (wantP) {
        py::array x(a.dtype(), {count, np, np});
        c.p = describe(x, type);
        p = x;
    }
    if (wantR) {
        py::array x(a.dtype(), {count, N, N});
        c.r = describe(x, type);
        r = x;
    }
    if (wantS) {
        py::array x(realDtype, {count, std::min(M, N)});
        c.s = VectorStack{x.mutable_data(), std::ptrdiff_t(x.strides(0)), std::ptrdiff_t(x.strides(1)),
                          single ? Element::Real32 : Element::Real64};
        s = x;
    }
    c.status.status = status.mutable_data();
    c.status.statusStep = sizeof(std::int32_t);
    c.status.index = index.mutable_data();
    c.status.indexStep = sizeof(std::int32_t);
    c.threads = threads;
    const int maxSteps = c.precision == Precision::Double ? vornalt::ZSVDMaxQRSteps : vornalt::CSVDMaxQRSteps;
    std::ptrdiff_t failed;
    {
        py::gil_scoped_release release;
        failed = vornalt::internal::polarStrided(c, maxSteps);
    }
    if (failed < 0) throw std::logic_error("the polar entry refused its arrays");
    return py::make_tuple(u, p, r, s, status, index);
}

}  // namespace

void addFamily(py::module_& mod)
{
    mod.def("_polar", &polar, py::arg("a"), py::arg("side"), py::arg("u"), py::arg("p"), py::arg("r"),
            py::arg("s"), py::arg("threads"), py::arg("precision"),
            "_polar(a, side, u, p, r, s, threads, precision) -> (u, p, r, s, status, index) for a (count, M, N):\n"
            "the polar factors, the nearest rotation (M == N) and the singular values, each made when asked for");
}
