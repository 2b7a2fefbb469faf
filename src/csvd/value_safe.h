// value_safe.h -- the compilation modes under which the routine's sources
// give the routine's bits, checked where each of them is compiled.
//
// The bits require IEEE binary32 and binary64 arithmetic, evaluated in the
// precision of its type (no excess precision, as x87 arithmetic has), with
// no contraction of a product and a sum into one rounding and none of the
// value-changing optimisations of -ffast-math. The library's build sets the
// flags for this whatever the enclosing build sets (see CMakeLists.txt);
// these checks refuse to compile where a value-changing mode is still in
// force. Contraction has no macro to test; the build turns it off last.
#ifndef VORNALT_VALUE_SAFE_H
#define VORNALT_VALUE_SAFE_H

#include <cfloat>
#include <limits>

#if defined(__FAST_MATH__)
#error "the routine's sources must not be compiled with -ffast-math"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "the routine's sources must not be compiled with -ffinite-math-only"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the routine needs float and double evaluated in their own precision (FLT_EVAL_METHOD 0; on 32-bit x86, SSE2 arithmetic)"
#endif

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the routine needs IEEE binary32 float and binary64 double");

#endif
