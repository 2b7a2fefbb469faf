// vornalt/polar.hpp -- the polar decomposition and the nearest rotation of
// small complex matrices over the library's SVD (csvd.hpp).
//
// For A = W S V^H (W the first min(m, n) left singular vectors):
//   polar:    U = W V^H and P = V S V^H (side 'R': A = U P) or P = W S W^H
//             (side 'L': A = P U); U has orthonormal columns (m >= n) or
//             rows (m < n), P is Hermitian positive semidefinite.
//   rotation: for square A, R = W diag(1, ..., 1, c) V^H with c the
//             conjugate phase of det(W V^H), so det R = 1. For real A (every
//             imaginary part zero) c = sign(det(W V^H)) = +-1 and R is the
//             proper rotation nearest to A in the Frobenius norm (the Kabsch
//             solution): W V^H itself where that is a rotation, else W V^H
//             with the direction of the smallest singular value reversed.
// C stands for CSVDX's decomposition (float singular values), Z for
// ZSVDX's; every factor is assembled in double from W, S and V, each sum in
// increasing index order. The floating-point environment and the threads
// are those of csvd.hpp's entries; no result bit depends on the thread
// count or on a matrix's position in a batch.
#ifndef VORNALT_POLAR_HPP
#define VORNALT_POLAR_HPP

#include "csvd.hpp"

namespace vornalt {

// CPOLARX( a, m, n, side, u, p, s )
//
// Purpose
//   The polar decomposition of the complex m-by-n matrix A held in a.
//
// Arguments
//   a    (in) const dcomplex a[>=m][MaxDim]: rows 0..m-1, columns 0..n-1
//        hold A. Not written.
//   m    (in) rows of A: 1 <= m <= MaxDim.
//   n    (in) columns of A: 1 <= n <= MaxDim (either of m, n larger).
//   side (in) 'R' (A = U P, P n by n) or 'L' (A = P U, P m by m); either
//        case.
//   u    (out) dcomplex u[>=m][MaxDim]: rows 0..m-1, columns 0..n-1 hold U;
//        null: not computed.
//   p    (out) dcomplex p[>=k][MaxDim], k = n ('R') or m ('L'): P, written
//        Hermitian (p[j][i] the conjugate of p[i][j], real diagonal); null:
//        not computed.
//   s    (out) float s[>=min(m, n)]: the singular values, non-increasing;
//        null: not written.
//   a, u, p and s must not overlap.
//
// Returns
//   The decomposition's CSVDResult (CSVDX's on A, or on A^H for m < n,
//   whose NotFinite index then names A's element (i, j) as i * MaxDim + j);
//   Overflow also where an element of P is beyond the double range;
//   BadArgument with index 2 (m), 3 (n) or 4 (side), nothing written. Where
//   the status is not Success, u, p and s hold NaN.
VORNALT_API CSVDResult CPOLARX(const dcomplex a[][MaxDim], int m, int n, char side, dcomplex u[][MaxDim],
                               dcomplex p[][MaxDim], float s[]);

// ZPOLARX( a, m, n, side, u, p, s ): CPOLARX on ZSVDX's decomposition,
// with double s[>=min(m, n)].
VORNALT_API CSVDResult ZPOLARX(const dcomplex a[][MaxDim], int m, int n, char side, dcomplex u[][MaxDim],
                               dcomplex p[][MaxDim], double s[]);

// CPOLARXBatch( count, a, m, n, side, u, p, s, status, threads )
//
// CPOLARX for count matrices of one shape: matrix k is a[k], its outputs
// u[k], p[k], s[k] (each null: not computed), its result status[k]. Every
// output bit and status is CPOLARX's on that matrix alone. threads as for
// CSVDXBatch. Returns the number of matrices whose status is not Success,
// or -1, with nothing written, for count < 0, threads < 0, or count > 0
// and a or status null. A wrong m, n or side gives every matrix
// BadArgument (index 3 = m, 4 = n, 5 = side) and returns count.
VORNALT_API int CPOLARXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int m, int n, char side,
                             dcomplex u[][MaxDim][MaxDim], dcomplex p[][MaxDim][MaxDim], float s[][MaxDim],
                             CSVDResult status[], int threads);

// ZPOLARXBatch: CPOLARXBatch for ZPOLARX, with double s[count][MaxDim].
VORNALT_API int ZPOLARXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int m, int n, char side,
                             dcomplex u[][MaxDim][MaxDim], dcomplex p[][MaxDim][MaxDim], double s[][MaxDim],
                             CSVDResult status[], int threads);

// CROTATIONX( a, n, r )
//
// Purpose
//   The determinant-one factor R of the square complex n-by-n matrix A
//   (see above): for real A the rotation nearest to A.
//
// Arguments
//   a (in) const dcomplex a[>=n][MaxDim]: A. Not written.
//   n (in) its order: 1 <= n <= MaxDim.
//   r (out) dcomplex r[>=n][MaxDim]: R; not null. a and r must not overlap.
//
// Returns
//   CPOLARX's statuses for A; BadArgument with index 2 (n) or 3 (r null),
//   nothing written. Where the status is not Success, r holds NaN.
VORNALT_API CSVDResult CROTATIONX(const dcomplex a[][MaxDim], int n, dcomplex r[][MaxDim]);

// ZROTATIONX( a, n, r ): CROTATIONX on ZSVDX's decomposition.
VORNALT_API CSVDResult ZROTATIONX(const dcomplex a[][MaxDim], int n, dcomplex r[][MaxDim]);

// CROTATIONXBatch( count, a, n, r, status, threads ) and ZROTATIONXBatch:
// CROTATIONX (ZROTATIONX) for count matrices, as CPOLARXBatch is CPOLARX for
// many: -1 for count < 0, threads < 0, or count > 0 and a, r or status
// null; a wrong n gives every matrix BadArgument with index 3.
VORNALT_API int CROTATIONXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n,
                                dcomplex r[][MaxDim][MaxDim], CSVDResult status[], int threads);
VORNALT_API int ZROTATIONXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n,
                                dcomplex r[][MaxDim][MaxDim], CSVDResult status[], int threads);

}  // namespace vornalt

#endif
