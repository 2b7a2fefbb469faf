// strided.h -- the strided batch core: CSVDX or ZSVDX for a stack of
// matrices that lie anywhere in the caller's memory, read and written
// through byte strides, in one of four element types. CSVDXBatch,
// ZSVDXBatch, the C face's calls and the Python face's loops are this core
// with their arrays described; none of them copies matrices of its own. Not
// installed.
#ifndef VORNALT_STRIDED_H
#define VORNALT_STRIDED_H

#include "../csvd_internal.h"

#include <cstddef>
#include <cstdint>

namespace vornalt::internal {

// How one element is stored. Complex: real part first, then imaginary.
// Real: one part; read as (x, 0), and written as the real part alone (the
// caller asks for it only where the imaginary part is an exact zero).
// Values are read exactly into double; on output a double part is rounded
// to nearest where the type is single precision.
enum class Element : unsigned char { Complex128, Complex64, Real64, Real32 };

// A stack of matrices: element (i, j) of matrix k at
//   base + k * matrix + i * row + j * col   (bytes).
// With conj, the stored value is the conjugate of the operand's element:
// reading A^H from a stored A (row and col exchanged), or writing V^H.
// A null base: not read, or not written.
struct MatrixStack {
    void* base = nullptr;
    std::ptrdiff_t matrix = 0, row = 0, col = 0;
    Element type = Element::Complex128;
    bool conj = false;
};

// The stack of the routine's own arrays, dcomplex x[count][MaxDim][MaxDim]
// (the batch entries' and the work arrays): block k at k * sizeof(block),
// rows of MaxDim elements, from column firstColumn on (CSVDXBatch's extra
// columns start at column n of a). A null x stays null.
inline MatrixStack blockStack(const dcomplex (*x)[MaxDim][MaxDim], int firstColumn = 0)
{
    MatrixStack st;
    st.base = x ? const_cast<void*>(static_cast<const void*>(&x[0][0][0] + firstColumn)) : nullptr;
    st.matrix = std::ptrdiff_t(sizeof(dcomplex[MaxDim][MaxDim]));
    st.row = std::ptrdiff_t(sizeof(dcomplex[MaxDim]));
    st.col = std::ptrdiff_t(sizeof(dcomplex));
    st.type = Element::Complex128;
    return st;
}

// A stack of vectors (the singular values): element i of vector k at
// base + k * matrix + i * step bytes; type Real32 or Real64.
struct VectorStack {
    void* base = nullptr;
    std::ptrdiff_t matrix = 0, step = 0;
    Element type = Element::Real32;
};

// Where the status of matrix k goes: results[k] (CSVDXBatch's array), or
// the C face's numbers (CSVDStatus as int: 0 = Success ... 4 =
// NoConvergence) at status + k * statusStep bytes and its index at
// index + k * indexStep bytes. Each null pointer is not written.
struct StatusStack {
    CSVDResult* results = nullptr;
    std::int32_t* status = nullptr;
    std::ptrdiff_t statusStep = 0;
    std::int32_t* index = nullptr;
    std::ptrdiff_t indexStep = 0;
};

// Where the exponents of A's scalings go (see StridedCall::sScale): an
// int32 at base + k * step bytes for matrix k.
struct ExponentStack {
    std::int32_t* base = nullptr;
    std::ptrdiff_t step = 0;
};

// One call of the core: count matrices of the shape m, n, p, nu, nv (as for
// CSVDX), in the precision named: Single, CSVDX's policy and phases (the
// singular values are floats, written to s in its type); Double, ZSVDX's
// (every value double; a Real32 s receives them rounded to nearest).
//   a      (in)  A, m by n.
//   b      (in)  the extra columns B, m by p; read only when p > 0.
//   aOut   (out) what CSVDX leaves in a's columns 0..n-1 (the Householder
//                vectors); null: not written.
//   bOut   (out) what CSVDX leaves in the extra columns (U^H * B); null: not
//                written.
//   s      (out) the n singular values; null: not written.
//   u      (out) U's m by nu block when nu > 0; null: not written.
//   v      (out) V, n by n, when nv > 0; null: not written.
//   status (out) each matrix's CSVDResult.
// Inputs and outputs may be the same memory (CSVDXBatch works in place):
// every input of a matrix is read before any of its outputs is written. No
// two matrices' outputs may overlap.
//
// For every matrix the outputs are CSVDX's on that matrix alone, bit for
// bit (rounded where an output type is single precision), and what CSVDX
// does not write is not written: nothing on NotFinite; on Overflow and
// NoConvergence what the phases left. With nanFill, a matrix whose status
// is not Success has s, u, v and bOut filled with NaN instead (aOut is then
// not written). A shape outside CSVDX's limits gives every matrix
// BadArgument and writes nothing else. (CSVDX stands for ZSVDX throughout
// when the precision is Double.)
//
// With sScale.base, for a caller that solves from the singular values of a
// matrix outside the working window (whose unscaled values may fall below
// the range of the precision): s is written as the phases computed it for
// the scaled matrix 2^e * A, not scaled back, and e goes to sScale (0 inside
// the window); the status's Overflow then concerns the scaled values, which
// are finite.
struct StridedCall {
    Precision precision = Precision::Single;
    std::ptrdiff_t count = 0;
    int m = 0, n = 0, p = 0, nu = 0, nv = 0;
    MatrixStack a, b, aOut, bOut;
    VectorStack s;
    MatrixStack u, v;
    StatusStack status;
    ExponentStack sScale;
    bool nanFill = false;
    int threads = 1;  // as for CSVDXBatch: 0 = the library's default
};

// The call; returns the number of matrices whose status is not Success, or
// -1, with nothing read or written, when count < 0, or count > 0 and a is
// null.
std::ptrdiff_t decomposeStrided(const StridedCall& call, int maxSteps);

}  // namespace vornalt::internal

#endif
