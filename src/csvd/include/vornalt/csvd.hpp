// vornalt/csvd.hpp -- complex singular value decomposition, ACM Algorithm 358.
//
// A = U * S * V^H for a complex m-by-n matrix A, n <= m <= MaxDim, by
// Householder reduction to a real bidiagonal form, QR diagonalization of that
// form with plane rotations and origin shifts, ordering of the singular
// values and back transformation.
//
// Mixed precision is part of the definition: the singular values and every
// real scalar and work vector are single precision (float); matrix elements
// are complex numbers with double-precision parts. A value is rounded to
// float only where it is stored into a float; every expression is evaluated
// in double.
//
// What the bits require. The same call gives the same bits on every platform
// whose float and double are IEEE binary32 and binary64, evaluated in their
// own precision (no excess precision: FLT_EVAL_METHOD 0), with round to
// nearest and gradual underflow, and with no product and sum contracted into
// a fused multiply-add. The library's build ensures the compile-time part for
// its own sources whatever flags an enclosing build sets (it refuses to
// compile where it cannot: -ffast-math or -ffinite-math-only still in force,
// or x87 arithmetic; on 32-bit x86 it selects SSE2 arithmetic itself), and
// every entry sets round to nearest with gradual underflow for the length of
// the call, whatever the caller's modes (flush-to-zero and
// denormals-are-zero, as a program linked with -ffast-math sets at start-up,
// or a directed rounding mode), and restores them on return; exception flags
// raised by the call stay raised. On x86 all four modes are handled; on
// other processors the rounding mode (a flush-to-zero mode set there by the
// caller is not cleared).
#ifndef VORNALT_CSVD_HPP
#define VORNALT_CSVD_HPP

#include <cmath>

// The public entry points; everything else of the library is hidden in a
// shared build.
#if defined(_WIN32)
#define VORNALT_API
#else
#define VORNALT_API __attribute__((visibility("default")))
#endif

namespace vornalt {

// Row length of every matrix argument and the largest m handled.
constexpr int MaxDim = 5;

// A complex number with double-precision parts, real part first.
struct dcomplex {
    double re;
    double im;
};

inline dcomplex operator+(dcomplex x, dcomplex y) { return {x.re + y.re, x.im + y.im}; }
inline dcomplex operator-(dcomplex x, dcomplex y) { return {x.re - y.re, x.im - y.im}; }
inline dcomplex operator-(dcomplex x) { return {-x.re, -x.im}; }
// The textbook product, each part rounded to double once.
inline dcomplex operator*(dcomplex x, dcomplex y)
{
    return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}
inline dcomplex operator*(dcomplex x, double r) { return {x.re * r, x.im * r}; }
inline dcomplex operator/(dcomplex x, double r) { return {x.re / r, x.im / r}; }
inline dcomplex conj(dcomplex x) { return {x.re, -x.im}; }
// Squared magnitude and magnitude, without scaling.
inline double norm(dcomplex x) { return x.re * x.re + x.im * x.im; }
inline double abs(dcomplex x) { return std::sqrt(x.re * x.re + x.im * x.im); }

// CSVD( a, m, n, p, nu, nv, s, u, v )
//
// Purpose
//   Computes the singular value decomposition A = U * S * V^H of the complex
//   m-by-n matrix A held in a, and, along with it, U^H * B for p extra
//   columns B held beside A in a (right-hand sides of a least-squares
//   problem). S is the m-by-n matrix with s[0] >= ... >= s[n-1] >= 0 on its
//   diagonal; U is m-by-m and V is n-by-n, both unitary.
//
// Arguments
//   a   (in/out) dcomplex a[>=m][MaxDim].
//       On entry: rows 0..m-1, columns 0..n-1 hold A; columns n..n+p-1 hold B.
//       On return: columns 0..n-1 hold the Householder vectors of the
//       reduction (A is not kept); columns n..n+p-1 hold U^H * B, whose row k
//       belongs to column k of U (U is the full m-by-m factor here, whether
//       or not u is computed). Every other element is unchanged.
//   m   (in) rows of A: n <= m <= MaxDim.
//   n   (in) columns of A: 1 <= n <= m.
//   p   (in) extra columns: p >= 0, n + p <= MaxDim. 0 = none.
//   nu  (in) columns of U wanted: 0 (or negative) = U not computed; else
//       n <= nu <= m.
//   nv  (in) columns of V wanted: 0 (or negative) = V not computed; else
//       nv = n.
//   s   (out) float s[>=n]. Not read. On return s[0..n-1] hold the singular
//       values, non-increasing; nothing beyond s[n-1] is written.
//   u   (out) dcomplex u[>=m][MaxDim]. Not read. If nu > 0: on return rows
//       0..m-1, columns 0..nu-1 hold the first nu columns of U. Otherwise u
//       is neither read nor written (it may be a null pointer).
//   v   (out) dcomplex v[>=n][MaxDim]. Not read. If nv > 0: on return rows
//       0..n-1, columns 0..n-1 hold V. Otherwise v is neither read nor
//       written (it may be a null pointer).
//   a, s, u and v must be four separate arrays.
//
// Calls outside the limits above read and write nothing and return at once.
// Within them CSVD always returns: the QR steps spent on one index are
// bounded by CSVDMaxQRSteps (below); an index that reaches the bound is taken
// as it stands. CSVD reports nothing; CSVDX is the same computation with a
// status.
//
// Working window. CSVD works in a fixed window of magnitudes. A squared
// column or row norm, summed in single precision, of at most 1.5e-31 counts
// as zero, so matrices whose elements are all below about 1e-16 in magnitude
// lose whole columns or rows (singular values between 1e-16 and 1e-15 come
// back as zeros). The single-precision sums of squares overflow from about
// 1.8e19 for one element (less when many elements are large), and the
// products of A's Householder vectors with B leave the double range when
// |A| * |B| exceeds about 1e307; the result is then not finite. CSVDX widens
// this window; see there.
VORNALT_API void CSVD(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
          float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim]);

// What CSVDX found.
enum class CSVDStatus {
    Success,        // s, u, v and the extra columns hold the decomposition.
    BadArgument,    // an argument is outside the limits; index is the
                    // number of the first one, tested in the order m, n, p,
                    // nu, nv (2 = m, 3 = n, 4 = p, 5 = nu, 6 = nv; so n > m
                    // gives 3). Every int value is classified. Nothing was
                    // read or written.
    NotFinite,      // an element of A or B is NaN or infinite; index is
                    // row * MaxDim + column of the first such element in
                    // row-major order (row 0 first, within a row column 0
                    // first, B's columns after A's). Nothing was written.
    Overflow,       // all inputs finite, but some result (s, u, v or U^H*B)
                    // is not: a singular value above the largest float
                    // (3.4e38), or an element of U^H*B beyond the double
                    // range (1.8e308). The arrays hold what the phases left;
                    // nothing outside the named blocks changed.
    NoConvergence,  // an index reached CSVDMaxQRSteps; index is the first
                    // such index, in the order n-1 down to 0 in which the
                    // indices are found. The arrays hold the decomposition
                    // with that singular value taken as it stood.
};

struct CSVDResult {
    CSVDStatus status;
    int index;  // see CSVDStatus; 0 for Success.
};

// CSVDX( a, m, n, p, nu, nv, s, u, v ): CSVD with a status, in the manner of
// LAPACK's INFO. It checks the arguments first, then every element of A and
// B, before anything is written.
//
// Scaling. When the largest magnitude of A's parts (real and imaginary) lies
// inside the window [2^-20, 2^60] (about 9.5e-7 to 1.2e18), or A is zero,
// and the largest part of B inside [2^-900, 2^900] (about 1.2e-271 to
// 8.5e270), or B is zero, CSVDX computes exactly the bits that CSVD
// computes. Outside its window, A is scaled: CSVDX runs the same phases on
// 2^k * A, with the power of two that brings the largest part into [0.5, 1),
// and returns s scaled back by 2^-k. Outside its window, B is scaled alike
// by its own 2^j, and U^H * B scaled back by 2^-j. The scalings are exact,
// so U, V and U^H * B are bit for bit those of the unscaled run had neither
// tol nor the single-precision range intervened, and s is the scaled run's,
// exactly scaled. Columns 0..n-1 of a then hold the Householder vectors of
// 2^k * A. What cannot be represented stays a failure: a singular value
// above the largest float, or an element of U^H * B above the largest
// double, gives Overflow; a singular value below the float range comes back
// as the float it rounds to, a subnormal or 0, with status Success, and so
// does an element of U^H * B below the double range. Parts of A (or B) far
// smaller than the largest one may underflow in the scaled matrix; they lie
// far below the accuracy of the result.
VORNALT_API CSVDResult CSVDX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                 float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim]);

// CSVDXBatch( count, a, m, n, p, nu, nv, s, u, v, status, threads )
//
// Purpose
//   CSVDX for count matrices of one shape. For every matrix, every output bit
//   (s, u, v, the extra columns and the rest of a) and its status are those
//   that CSVDX gives on that matrix alone, whatever count, its position in
//   the batch, threads and the instruction set.
//
// Arguments
//   count   (in) number of matrices, >= 0.
//   a       (in/out) dcomplex a[count][MaxDim][MaxDim]; a[k] is CSVDX's a
//           for matrix k.
//   m, n, p, nu, nv
//           (in) the shape, common to all matrices, as for CSVDX.
//   s       (out) float s[count][MaxDim]; s[k] is CSVDX's s for matrix k.
//   u, v    (out) dcomplex u[count][MaxDim][MaxDim], v[count][MaxDim][MaxDim];
//           as for CSVDX, and null when nu <= 0 (nv <= 0).
//   status  (out) CSVDResult status[count]; status[k] is CSVDX's result for
//           matrix k.
//   threads (in) 1 = the calling thread only; k > 1 = at most k threads;
//           0 = the hardware's thread count.
//
// Returns the number of matrices whose status is not Success (0 when all
// succeeded), or -1, with nothing read or written, when count < 0, threads
// < 0, or count > 0 and a, s or status is null. A shape outside the limits
// gives every matrix BadArgument with the argument's number and writes
// nothing else.
VORNALT_API int CSVDXBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p,
                           int nu, int nv, float s[][MaxDim], dcomplex u[][MaxDim][MaxDim],
                           dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads);

// The QR steps allowed for one index. The shifted QR step converges fast:
// over 400,000 random, integer and widely graded matrices of every shape no
// index needed more than 6 steps (most need 0 to 3), and over 100,000 with
// NaN, infinite or huge elements passed to CSVD no more than 4. 75 is far
// beyond that. Nothing proves convergence for every input, so the bound is
// what guarantees that CSVD returns, whatever it is given.
constexpr int CSVDMaxQRSteps = 75;

}  // namespace vornalt

#endif
