// eigh.cpp -- the phases of CEIGH and ZEIGH: eigenvalues and eigenvectors
// of a Hermitian matrix of order n <= MaxDim.
//
// Names: h holds the lower triangle of A (then the Householder vectors); n
// its order; d and e the diagonal and off-diagonal of the real symmetric
// tridiagonal form (e[i] couples positions i and i+1); tau the diagonal
// unitary phase that makes e real and non-negative; w the eigenvalues and v
// the eigenvectors; eta and tol the constants of Arithmetic<Real>; z, x
// the norm of a column part and the magnitude of its leading element in a
// Householder step; l and m the ends of an unreduced block of the QL
// phase; f, g, r, s, c, p, b its real temporaries (s, c the sine and cosine
// of a rotation, p the accumulated shift); q a complex temporary.
//
// Precision, as in csvd.cpp: the routine is written once over Real, the
// type of its real scalars (d, e, z, x, the rotations, the shift and the
// temporaries): float for CEIGH, double for ZEIGH. Matrix elements, the
// Householder vectors, the phases tau and the eigenvectors are dcomplex
// with double parts in both. Every Real variable is rounded where it is
// assigned, written Real(...) so that each rounding point shows (a no-op for
// double); every expression is evaluated in double. This file must be
// compiled without contraction of multiply-adds (-ffp-contract=off) and
// without value-changing optimisations (the csvd target's flags).

#include "eigh_internal.h"

#include <cmath>

namespace vornalt {
namespace {

using Matrix = dcomplex[][MaxDim];

// The working storage of one call that passes between the phases.
template <class Real>
struct Work {
    Real d[MaxDim];       // diagonal of the tridiagonal form
    Real e[MaxDim];       // off-diagonal: e[i] couples i and i+1; e[n-1] = 0
    Real z[MaxDim];       // Householder step k: norm of the column part, 0 = no reflection
    Real x[MaxDim];       // Householder step k: magnitude of its leading element
    dcomplex sub[MaxDim]; // the complex off-diagonal before the phase
    dcomplex tau[MaxDim]; // the phase: T = D^H (Q^H A Q) D with D = diag(tau)
    Real eta;             // relative precision
    Real tol;             // squared norms not above tol count as zero
    Real tnorm;           // the largest |d[i]| + |e[i]| of the tridiagonal form
};

// The magnitude of a pair, its unit factor and a pair over its magnitude,
// as csvd.cpp forms them (csvd_internal.h): where both parts are below
// magnitudeTiny, whose squares lose digits to gradual underflow, the pair is
// scaled by magnitudeScale first, exactly, and the magnitude back after.
using internal::magnitude;
using internal::ratios;
using internal::unitFactor;

// Element (i, j) of the Hermitian matrix whose lower triangle h holds.
dcomplex element(const Matrix h, int i, int j)
{
    if (i > j) return h[i][j];
    if (i < j) return conj(h[j][i]);
    return {h[i][i].re, 0.0};
}

// Phase 1. Householder reduction to tridiagonal form.
// Takes A's lower triangle in h (real diagonal). For k = 0..n-3 it reflects
// rows and columns k+1..n-1 so that column k below row k+1 vanishes:
// P_k = I - u u^H / (z (z + x)) with u = h[k+1..n-1][k] whose leading
// element is replaced by q (z + x), q the unit factor of that element,
// z the column part's norm and x its leading element's magnitude. It is
// formed as P_k = I - omega y y^H with y = u / (z + x) (leading element q,
// the others at most 1 in magnitude) and omega = (z + x) / z in [1, 2], so
// that every intermediate is of the order of the trailing matrix however
// small the column part is (u u^H / (z (z + x)) formed directly overflowed
// where a column part of 1e-107 met a trailing matrix of 1e130). Leaves y
// in h's columns 0..n-3 below the diagonal, z[k] (0 where the column part
// counted as zero and no reflection was made) and x[k], the complex
// off-diagonal of Q^H A Q in sub[0..n-2] and its diagonal in d[0..n-1].
template <class Real>
void reduceToTridiagonal(Matrix h, int n, Work<Real>& wk)
{
    Real z, x;
    dcomplex q, p[MaxDim], t[MaxDim];
    double zx, omega, kappa;
    int i, j, k, k1;

    for (k = 0; k + 2 < n; ++k) {
        k1 = k + 1;
        z = Real(0);
        for (i = k1; i < n; ++i) z = Real(norm(h[i][k]) + double(z));
        wk.z[k] = Real(0);
        wk.x[k] = Real(0);
        if (!(z > wk.tol)) {
            // The column part counts as zero: no reflection; what lies
            // below row k+1 is dropped.
            wk.sub[k] = h[k1][k];
            continue;
        }
        z = Real(std::sqrt(double(z)));
        x = Real(magnitude(h[k1][k]));
        q = unitFactor(h[k1][k], x);
        wk.z[k] = z;
        wk.x[k] = x;
        zx = double(z) + double(x);
        h[k1][k] = q;
        for (i = k1 + 1; i < n; ++i) h[i][k] = h[i][k] / zx;
        wk.sub[k] = -(q * double(z));
        omega = zx / double(z);

        // The trailing matrix B = rows and columns k+1..n-1 becomes P B P =
        // B - y t^H - t y^H, with p = omega B y, kappa = omega Re(y^H p) / 2
        // and t = p - kappa y: one rank-two update of the lower triangle, so
        // that the matrix stays exactly Hermitian.
        for (i = k1; i < n; ++i) {
            q = {0.0, 0.0};
            for (j = k1; j < n; ++j) q = q + element(h, i, j) * h[j][k];
            p[i] = q * omega;
        }
        q = {0.0, 0.0};
        for (i = k1; i < n; ++i) q = q + conj(h[i][k]) * p[i];
        kappa = omega * q.re / 2.0;
        for (i = k1; i < n; ++i) t[i] = p[i] - h[i][k] * kappa;
        for (i = k1; i < n; ++i) {
            for (j = k1; j < i; ++j) h[i][j] = h[i][j] - h[i][k] * conj(t[j]) - t[i] * conj(h[j][k]);
            const dcomplex ut = h[i][k] * conj(t[i]);
            h[i][i] = {h[i][i].re - 2.0 * ut.re, 0.0};
        }
    }
    if (n >= 2) wk.sub[n - 2] = h[n - 1][n - 2];
    for (i = 0; i < n; ++i) wk.d[i] = Real(h[i][i].re);
}

// Phase 2. The real tridiagonal form and the initial eigenvectors.
// Takes sub. Leaves e[i] = |sub[i]| (e[n-1] = 0) and, where v is wanted,
// the phases tau with tau[0] = 1 and tau[i+1] = tau[i] sub[i] / |sub[i]|
// (so that conj(tau[i+1]) sub[i] tau[i] = e[i]), which only the back
// transformation uses, and the identity in v's rows and columns 0..n-1.
template <class Real>
void makeRealAndStartV(int n, Matrix v, Work<Real>& wk)
{
    int i, j;

    for (i = 0; i + 1 < n; ++i) wk.e[i] = Real(magnitude(wk.sub[i]));
    wk.e[n - 1] = Real(0);

    if (v) {
        wk.tau[0] = {1.0, 0.0};
        for (i = 0; i + 1 < n; ++i) wk.tau[i + 1] = wk.tau[i] * unitFactor(wk.sub[i], wk.e[i]);
        for (j = 0; j < n; ++j) {
            for (i = 0; i < n; ++i) v[i][j] = {0.0, 0.0};
            v[j][j] = {1.0, 0.0};
        }
    }
}

// Whether e[m] is negligible: at most eta (|d[m]| + |d[m+1]|), or at most
// eta times tnorm, the largest |d[i]| + |e[i]| of the tridiagonal form. The
// second test splits a block whose couplings are far below the form's norm
// though not below its own tiny diagonal: across such an element the bulge
// of a QL sweep is lost to rounding, the shift has no effect, and the step
// bound was reached (a scaled A with e = (0.87, 4e-257, 1e-138, 2e-128) on a
// zero diagonal; also 4 % of random Hermitian blocks of subnormal elements
// beside 1). Such an element is below what the reduction keeps of A anyway
// (eta |A| in every element).
template <class Real>
bool negligible(const Work<Real>& wk, int m)
{
    const double em = std::fabs(double(wk.e[m]));
    return em <= double(wk.eta) * (std::fabs(double(wk.d[m])) + std::fabs(double(wk.d[m + 1]))) ||
           em <= double(wk.eta) * double(wk.tnorm);
}

// Phase 3. Implicit QL diagonalization.
// Takes d, e. Sets tnorm. For l = 0 up to n-1 it repeats implicit QL steps
// on the block l..m, m the first position from l on whose e[m] is
// negligible (|e[m]| <= eta (|d[m]| + |d[m+1]|), or <= eta tnorm),
// shifted by the eigenvalue of the leading 2-by-2 block nearer d[l]
// (Wilkinson's shift), until e[l] is negligible. Every rotation of
// positions i, i+1 also rotates columns i and i+1 of v. Leaves the
// eigenvalues in d[0..n-1], unsorted. Returns the first position that spent
// maxSteps steps without converging (it is then taken as it stands), or -1.
//
// The rotations of v read and write real parts only: v starts as the
// identity and the tridiagonal form is real, so its imaginary parts stay
// +0.0 without being written.
template <class Real>
int qlDiagonalize(int n, Matrix v, Work<Real>& wk, int maxSteps)
{
    Real* d = wk.d;
    Real* e = wk.e;
    Real f, g, r, s, c, p, b;
    double y;
    int i, j, l, m;
    int unconverged = -1;

    wk.tnorm = Real(0);
    for (i = 0; i < n; ++i)
        if (std::fabs(double(d[i])) + std::fabs(double(e[i])) > double(wk.tnorm))
            wk.tnorm = Real(std::fabs(double(d[i])) + std::fabs(double(e[i])));

    for (l = 0; l < n; ++l) {
        int steps = 0;
        for (;;) {
            for (m = l; m + 1 < n; ++m)
                if (negligible(wk, m)) break;
            if (m == l) break;
            if (steps == maxSteps) {
                if (unconverged < 0) unconverged = l;
                break;
            }
            ++steps;

            // Wilkinson's shift: the eigenvalue of the 2-by-2 block at l
            // nearer d[l] is d[l] - e[l] / (g + sign(g) sqrt(g^2 + 1)), with
            // g = (d[l+1] - d[l]) / (2 e[l]); the sweep starts from
            // d[m] minus it.
            g = Real((double(d[l + 1]) - double(d[l])) / (2.0 * double(e[l])));
            r = Real(std::sqrt(double(g) * double(g) + 1.0));
            y = g < Real(0) ? double(g) - double(r) : double(g) + double(r);
            g = Real(double(d[m]) - double(d[l]) + double(e[l]) / y);

            // The sweep from m-1 down to l: each rotation of positions i,
            // i+1 chases the bulge one place up.
            s = Real(1);
            c = Real(1);
            p = Real(0);
            bool split = false;
            for (i = m - 1; i >= l; --i) {
                f = Real(double(s) * double(e[i]));
                b = Real(double(c) * double(e[i]));
                r = Real(magnitude(dcomplex{double(f), double(g)}));
                e[i + 1] = r;
                if (r == Real(0)) {
                    // The bulge vanished: the block splits at i+1.
                    d[i + 1] = Real(double(d[i + 1]) - double(p));
                    e[m] = Real(0);
                    split = true;
                    break;
                }
                const dcomplex pair = ratios(dcomplex{double(f), double(g)}, r);
                s = Real(pair.re);
                c = Real(pair.im);
                g = Real(double(d[i + 1]) - double(p));
                r = Real((double(d[i]) - double(g)) * double(s) + 2.0 * double(c) * double(b));
                p = Real(double(s) * double(r));
                d[i + 1] = Real(double(g) + double(p));
                g = Real(double(c) * double(r) - double(b));
                if (v) {
                    for (j = 0; j < n; ++j) {
                        const double vi = v[j][i].re, vi1 = v[j][i + 1].re;
                        v[j][i + 1].re = double(s) * vi + double(c) * vi1;
                        v[j][i].re = double(c) * vi - double(s) * vi1;
                    }
                }
            }
            if (split) continue;
            d[l] = Real(double(d[l]) - double(p));
            e[l] = g;
            e[m] = Real(0);
        }
    }
    return unconverged;
}

// Phase 4. Ordering of the eigenvalues.
// Takes d[0..n-1]. Leaves them ascending in w by a selection sort that
// moves the first smallest of d[k..n-1] to position k and the ones between
// up by one (so that equal eigenvalues keep their order), moving the
// columns of v alike.
template <class Real>
void sortEigenvalues(int n, Real w[], Matrix v, const Work<Real>& wk)
{
    Real g;
    dcomplex q;
    int i, j, k;

    for (k = 0; k < n; ++k) w[k] = wk.d[k];
    for (k = 0; k < n; ++k) {
        j = k;
        for (i = k + 1; i < n; ++i)
            if (w[i] < w[j]) j = i;
        if (j == k) continue;
        g = w[j];
        for (i = j; i > k; --i) w[i] = w[i - 1];
        w[k] = g;
        if (v) {
            for (int row = 0; row < n; ++row) {
                q = v[row][j];
                for (i = j; i > k; --i) v[row][i] = v[row][i - 1];
                v[row][k] = q;
            }
        }
    }
}

// Phase 5. Back transformation.
// Takes the eigenvectors Z of the tridiagonal form in v, the phases tau and
// the Householder vectors y in h. Leaves V = Q D Z with Q = P_0 ... P_{n-3}:
// row i of v multiplied by tau[i], then the reflections
// P_k = I - omega y y^H applied for k = n-3 down to 0.
template <class Real>
void backTransform(const Matrix h, int n, Matrix v, const Work<Real>& wk)
{
    dcomplex q;
    double omega;
    int i, j, k, k1;

    for (i = 1; i < n; ++i)
        for (j = 0; j < n; ++j) v[i][j] = wk.tau[i] * v[i][j];

    for (k = n - 3; k >= 0; --k) {
        if (wk.z[k] == Real(0)) continue;
        k1 = k + 1;
        omega = (double(wk.z[k]) + double(wk.x[k])) / double(wk.z[k]);
        for (j = 0; j < n; ++j) {
            q = {0.0, 0.0};
            for (i = k1; i < n; ++i) q = q + conj(h[i][k]) * v[i][j];
            q = q * omega;
            for (i = k1; i < n; ++i) v[i][j] = v[i][j] - q * h[i][k];
        }
    }
}

}  // namespace

namespace internal {

template <class Real>
int eighPhases(dcomplex h[][MaxDim], int n, Real w[], dcomplex v[][MaxDim], int maxSteps)
{
    Work<Real> wk;
    wk.eta = Arithmetic<Real>::eta;
    wk.tol = Arithmetic<Real>::tol;

    reduceToTridiagonal(h, n, wk);
    makeRealAndStartV(n, v, wk);
    const int unconverged = qlDiagonalize(n, v, wk, maxSteps);
    sortEigenvalues(n, w, v, wk);
    if (v) backTransform(h, n, v, wk);
    return unconverged;
}

// The two instances: CEIGH's (float) and ZEIGH's (double).
template int eighPhases<float>(dcomplex[][MaxDim], int, float[], dcomplex[][MaxDim], int);
template int eighPhases<double>(dcomplex[][MaxDim], int, double[], dcomplex[][MaxDim], int);

}  // namespace internal
}  // namespace vornalt
