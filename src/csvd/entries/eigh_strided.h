// eigh_strided.h -- the strided batch core of the Hermitian eigensolver:
// CEIGHX or ZEIGHX for a stack of Hermitian matrices that lie anywhere in
// the caller's memory, read and written through byte strides, in one of the
// four element types of the SVD's core (strided.h). CEIGHXBatch,
// ZEIGHXBatch, the C face's calls and the Python face's loops are this core
// with their arrays described; none of them copies matrices of its own. Not
// installed.
#ifndef VORNALT_EIGH_STRIDED_H
#define VORNALT_EIGH_STRIDED_H

#include "strided.h"

#include <cstddef>

namespace vornalt::internal {

// One call of the core: count Hermitian n-by-n matrices (1 <= n <= MaxDim),
// in the precision named: Single, CEIGHX's rule (eigenvalues and every real
// scalar float, rounded where stored; complex elements double); Double,
// ZEIGHX's (every value double).
//   uplo   (in)  'L' or 'U' (either case): only the lower or the upper
//                triangle of a is read, the diagonal's imaginary parts
//                taken as zero; the other triangle is never read (it may
//                hold anything, NaN included).
//   a      (in)  A, n by n, through MatrixStack's strides (conj: the
//                stored value is the conjugate of the element).
//   w      (out) the n eigenvalues, ascending; null: not written.
//   v      (out) the eigenvectors, column j for w[j], unitary; null: not
//                computed (values only).
//   status (out) each matrix's CSVDResult: BadArgument (index 2 = n,
//                3 = uplo), NotFinite (index row * MaxDim + column of the
//                first non-finite element of the triangle read, in
//                row-major order), Overflow, NoConvergence.
// For every matrix the outputs are CEIGHX's (ZEIGHX's) on that matrix
// alone, bit for bit, rounded where an output type is single precision.
// With nanFill, a matrix whose status is not Success has w and v filled
// with NaN. Arguments outside the limits give every matrix BadArgument and
// write nothing else. Outputs may not overlap a or each other.
struct EighCall {
    Precision precision = Precision::Single;
    std::ptrdiff_t count = 0;
    int n = 0;
    char uplo = 'L';
    MatrixStack a;
    VectorStack w;
    MatrixStack v;
    StatusStack status;
    bool nanFill = false;
    int threads = 1;  // as for CSVDXBatch: 0 = the library's default
};

// The call; returns the number of matrices whose status is not Success, or
// -1, with nothing read or written, when count < 0, or count > 0 and a is
// null. maxSteps bounds the iterations of one eigenvalue (a test reaches
// the NoConvergence path with a small bound).
std::ptrdiff_t eighStrided(const EighCall& call, int maxSteps);

}  // namespace vornalt::internal

#endif
