// stack_io.h -- reading and writing the elements of the strided batch core's
// stacks (entries/strided.h) in each element type, for the core's one
// matrix at a time path (entries/strided.cpp) and the lane engine
// (engine.cpp), which gathers and scatters each lane's matrix straight from
// and to the caller's memory. Not installed.
#ifndef VORNALT_STACK_IO_H
#define VORNALT_STACK_IO_H

#include "../entries/strided.h"

#include <cstring>
#include <type_traits>

namespace vornalt::internal::stack_io {

inline char* at(void* base, std::ptrdiff_t offset) { return static_cast<char*>(base) + offset; }

// The bytes of one element of the type.
inline std::ptrdiff_t elementBytes(Element e)
{
    switch (e) {
    case Element::Complex128: return 16;
    case Element::Complex64:
    case Element::Real64: return 8;
    case Element::Real32: return 4;
    }
    return 0;
}

inline double loadDouble(const char* p)
{
    double x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
inline double loadFloat(const char* p)
{
    float x;
    std::memcpy(&x, p, sizeof x);
    return double(x);
}
inline void storeDouble(char* p, double x) { std::memcpy(p, &x, sizeof x); }
inline void storeFloat(char* p, double x)
{
    const float f = float(x);
    std::memcpy(p, &f, sizeof f);
}

// One element of type E at p: read exactly into double parts (a real type's
// imaginary part is 0), or written, each part rounded to nearest where E is
// single precision (a real type's imaginary part is not written). The
// conjugation of a conj stack is the caller's.
template <Element E>
inline void readElement(const char* p, double& re, double& im)
{
    if constexpr (E == Element::Complex128) {
        re = loadDouble(p);
        im = loadDouble(p + 8);
    } else if constexpr (E == Element::Complex64) {
        re = loadFloat(p);
        im = loadFloat(p + 4);
    } else if constexpr (E == Element::Real64) {
        re = loadDouble(p);
        im = 0.0;
    } else {
        re = loadFloat(p);
        im = 0.0;
    }
}
template <Element E>
inline void writeElement(char* p, double re, double im)
{
    if constexpr (E == Element::Complex128) {
        storeDouble(p, re);
        storeDouble(p + 8, im);
    } else if constexpr (E == Element::Complex64) {
        storeFloat(p, re);
        storeFloat(p + 4, im);
    } else if constexpr (E == Element::Real64) {
        storeDouble(p, re);
    } else {
        storeFloat(p, re);
    }
    (void)im;
}

// Calls f(std::integral_constant<Element, type>) for the stack's type, so
// that a loop over elements is compiled once per type with the type's
// loads and stores inside.
template <class F>
inline void withElement(Element type, F&& f)
{
    switch (type) {
    case Element::Complex128: f(std::integral_constant<Element, Element::Complex128>()); break;
    case Element::Complex64: f(std::integral_constant<Element, Element::Complex64>()); break;
    case Element::Real64: f(std::integral_constant<Element, Element::Real64>()); break;
    case Element::Real32: f(std::integral_constant<Element, Element::Real32>()); break;
    }
}

// Element i of vector k of a stack of singular values.
inline void writeValue(const VectorStack& x, std::ptrdiff_t k, std::ptrdiff_t i, double value)
{
    char* p = at(x.base, k * x.matrix + i * x.step);
    if (x.type == Element::Real64)
        storeDouble(p, value);
    else
        storeFloat(p, value);
}

inline void putStatus(const StatusStack& st, std::ptrdiff_t k, CSVDResult r)
{
    if (st.results) st.results[k] = r;
    if (st.status) {
        const std::int32_t code = std::int32_t(r.status);
        std::memcpy(at(st.status, k * st.statusStep), &code, sizeof code);
    }
    if (st.index) {
        const std::int32_t index = r.index;
        std::memcpy(at(st.index, k * st.indexStep), &index, sizeof index);
    }
}

// The exponent of matrix k's scaling, where the call asks for it.
inline void putExponent(const ExponentStack& st, std::ptrdiff_t k, int e)
{
    if (!st.base) return;
    const std::int32_t x = e;
    std::memcpy(at(st.base, k * st.step), &x, sizeof x);
}

}  // namespace vornalt::internal::stack_io

#endif
