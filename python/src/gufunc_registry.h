// gufunc_registry.h -- what the extension's gufunc sets (the SVD's,
// module.cpp; the eigensolver's, eigh.cpp) register the same way: the four
// loops of every gufunc by dtype, the three sets of loops by the routine
// they run, the storage numpy keeps pointers to, and the registration.
//
// Include after numpy's headers (with NPY_NO_DEPRECATED_API defined).
// numpy's C API tables are static, one per translation unit, filled by that
// unit's importNumpy: everything here is in an unnamed namespace so that
// each file registers through its own tables.
#ifndef VORNALT_PYTHON_GUFUNC_REGISTRY_H
#define VORNALT_PYTHON_GUFUNC_REGISTRY_H

#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <pybind11/pybind11.h>

#include "entries/strided.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vornalt::python {
namespace {

// Loops per gufunc, in the order numpy's type resolution tries them (the
// first the input casts to safely): float32, float64, complex64,
// complex128. The factors (U and V^H, or V) have the input's type, the
// values (S, or w) its real type.
constexpr int loopCount = 4;
constexpr internal::Element inTypes[loopCount] = {internal::Element::Real32, internal::Element::Real64,
                                                  internal::Element::Complex64, internal::Element::Complex128};
constexpr internal::Element valueTypes[loopCount] = {internal::Element::Real32, internal::Element::Real64,
                                                     internal::Element::Real32, internal::Element::Real64};
constexpr char npyIn[loopCount] = {NPY_FLOAT, NPY_DOUBLE, NPY_CFLOAT, NPY_CDOUBLE};
constexpr char npyValues[loopCount] = {NPY_FLOAT, NPY_DOUBLE, NPY_FLOAT, NPY_DOUBLE};

// One of the three sets of loops of every gufunc: the routine chosen by the
// dtype's precision, or fixed for all four dtypes.
struct VariantDef {
    const char* suffix;  // appended to the gufunc's name
    internal::Precision precision[loopCount];
    const char* doc;  // what the loops run, for the docstring
};

constexpr int variantCount = 3;

struct Variants {
    VariantDef set[variantCount];
};

// The three sets, in the order "" (by the dtype: float32 and complex64
// Single, float64 and complex128 Double), "_single" (all Single) and
// "_double" (all Double), with the docstrings the caller gives them (which
// name its routines).
constexpr Variants variantsOf(const char* byDtype, const char* single, const char* double_)
{
    using internal::Precision;
    return {{{"", {Precision::Single, Precision::Double, Precision::Single, Precision::Double}, byDtype},
             {"_single", {Precision::Single, Precision::Single, Precision::Single, Precision::Single}, single},
             {"_double", {Precision::Double, Precision::Double, Precision::Double, Precision::Double}, double_}}};
}

// "single" or "double", as the Python side names the routines.
inline internal::Precision precisionOf(const std::string& name)
{
    if (name == "single") return internal::Precision::Single;
    if (name == "double") return internal::Precision::Double;
    throw std::invalid_argument("precision must be 'single' or 'double', not '" + name + "'");
}

inline std::ptrdiff_t pd(npy_intp x) { return static_cast<std::ptrdiff_t>(x); }

// What numpy keeps pointers to for the ufuncs' lifetime (the process's):
// for each of Ufuncs gufuncs of at most Operands operands, its loops, their
// data and types, and its name and docstring.
template <class Loop, int Ufuncs, int Operands>
struct GufuncTable {
    Loop loops[Ufuncs][loopCount];
    void* data[Ufuncs][loopCount];
    PyUFuncGenericFunction funcs[Ufuncs][loopCount];
    char types[Ufuncs][loopCount * Operands];
    std::string names[Ufuncs];
    std::string docs[Ufuncs];
};

// Registers into mod, for every set of loops v and every gufunc definition
// d (in that order, ufunc v * Defs + d of the table), the gufunc named
// d.name + v.suffix with signature d.signature and the docstring name,
// d.doc, a new line and v.doc; one input and outputsOf(d) outputs. Its loop
// t runs func with the data loopOf(d, t, v.precision[t]), and takes the
// types typesOf(d, t, types) writes (input first, one per operand).
template <class Loop, int Ufuncs, int Operands, class Def, int Defs, class OutputsOf, class LoopOf, class TypesOf>
void registerGufuncs(pybind11::module_& mod, GufuncTable<Loop, Ufuncs, Operands>& table,
                const Variants& variants, const Def (&defs)[Defs], PyUFuncGenericFunction func,
                OutputsOf outputsOf, LoopOf loopOf, TypesOf typesOf)
{
    static_assert(Ufuncs == variantCount * Defs, "one ufunc for each set of loops and definition");
    for (int v = 0; v < variantCount; ++v) {
        const VariantDef& variant = variants.set[v];
        for (int g = 0; g < Defs; ++g) {
            const Def& d = defs[g];
            const int f = v * Defs + g;
            const int nout = outputsOf(d);
            for (int t = 0; t < loopCount; ++t) {
                table.loops[f][t] = loopOf(d, t, variant.precision[t]);
                table.data[f][t] = &table.loops[f][t];
                table.funcs[f][t] = func;
                typesOf(d, t, table.types[f] + t * (1 + nout));
            }
            table.names[f] = std::string(d.name) + variant.suffix;
            table.docs[f] = table.names[f] + d.doc + "\n" + variant.doc;
            PyObject* u = PyUFunc_FromFuncAndDataAndSignature(
                table.funcs[f], table.data[f], table.types[f], loopCount, 1, nout, PyUFunc_None,
                table.names[f].c_str(), table.docs[f].c_str(), 0, d.signature);
            if (!u) throw pybind11::error_already_set();
            mod.add_object(table.names[f].c_str(), pybind11::reinterpret_steal<pybind11::object>(u));
        }
    }
}

// Fills this translation unit's numpy C API tables.
inline int importNumpy()
{
    import_array1(-1);
    import_umath1(-1);
    return 0;
}

}  // namespace
}  // namespace vornalt::python

#endif
