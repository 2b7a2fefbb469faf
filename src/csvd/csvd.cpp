// csvd.cpp -- the five phases of CSVD, ACM Algorithm 358.
//
// Variable names follow the published algorithm: a, m, n, p, nu, nv, s, u, v
// are the arguments; b and c the diagonal and superdiagonal of the bidiagonal
// form; t the working superdiagonal; eta, tol, eps the constants and the
// tolerance; cs, sn a rotation; f, g, h, w, x, y, z real temporaries; q, r
// complex temporaries; i, j, k, k1, L, L1 indices; np = n + p; nM1 = n - 1.
//
// Precision: the routine is written once over Real, the type of its real
// scalars and work vectors (b, c, t, s, eta, tol, eps, cs, sn and the
// temporaries): float for CSVD, double for ZSVD. Matrix elements and the
// complex temporaries are double in both. Every Real variable is rounded
// where it is assigned, written as Real(...) so that each rounding point
// shows (for double there is nothing to round); every expression is
// evaluated in double, so Real operands are widened with double(...) before
// they meet. This file must be compiled without contraction of multiply-adds
// (-ffp-contract=off) and without value-changing optimisations.

#include "csvd_internal.h"

#include <cmath>

namespace vornalt {
namespace {

using Matrix = dcomplex[][MaxDim];

// The working storage of one call that passes between the phases.
template <class Real>
struct Work {
    Real b[MaxDim];  // diagonal of the bidiagonal form
    Real c[MaxDim];  // superdiagonal: c[k] is row k-1, column k; c[0] = 0
    Real t[MaxDim];  // working superdiagonal of the QR diagonalization
    Real eta;        // relative precision
    Real tol;        // squared norms not above tol count as zero
    Real eps;        // tolerance for negligible elements
    int np;          // n + p
    int nM1;         // n - 1
};

// The magnitude of a leading element, its unit factor and the cosine and
// sine of a rotation, with the tiny pairs lifted (csvd_internal.h).
using internal::magnitude;
using internal::ratios;
using internal::unitFactor;

// Phase 1. Householder bidiagonalization.
// Takes A in a (rows 0..m-1, columns 0..n-1) and B beside it (columns
// n..np-1). Leaves b[0..n-1] and c[1..n-1], the left Householder vectors in
// columns 0..n-1 on and below the diagonal, the right ones in rows 0..n-2
// right of the diagonal, and Q_L^H * B in the extra columns.
template <class Real>
void householderBidiagonalize(Matrix a, int m, int n, Work<Real>& wk)
{
    Real* b = wk.b;
    Real* c = wk.c;
    const int np = wk.np;
    Real z, w;
    dcomplex q;
    int i, j, k, k1;

    for (k = 0;; k = k1) {
        k1 = k + 1;

        // Column step: eliminate a[k+1..m-1][k].
        z = Real(0);
        for (i = k; i < m; ++i) z = Real(norm(a[i][k]) + double(z));
        b[k] = Real(0);
        if (z > wk.tol) {
            z = Real(std::sqrt(double(z)));
            b[k] = z;
            w = Real(magnitude(a[k][k]));
            q = unitFactor(a[k][k], w);
            a[k][k] = q * (double(z) + double(w));
            for (j = k1; j < np; ++j) {
                q = {0.0, 0.0};
                for (i = k; i < m; ++i) q = q + conj(a[i][k]) * a[i][j];
                q = q / (double(z) * (double(z) + double(w)));
                for (i = k; i < m; ++i) a[i][j] = a[i][j] - q * a[i][k];
            }
            // Row phase factor: makes the new diagonal element real.
            q = -conj(a[k][k]) / abs(a[k][k]);
            for (j = k1; j < np; ++j) a[k][j] = a[k][j] * q;
        }
        if (k == wk.nM1) break;

        // Row step: eliminate a[k][k+2..n-1]; A's columns only.
        z = Real(0);
        for (j = k1; j < n; ++j) z = Real(norm(a[k][j]) + double(z));
        c[k1] = Real(0);
        if (z > wk.tol) {
            z = Real(std::sqrt(double(z)));
            c[k1] = z;
            w = Real(magnitude(a[k][k1]));
            q = unitFactor(a[k][k1], w);
            a[k][k1] = q * (double(z) + double(w));
            for (i = k1; i < m; ++i) {
                q = {0.0, 0.0};
                for (j = k1; j < n; ++j) q = q + conj(a[k][j]) * a[i][j];
                q = q / (double(z) * (double(z) + double(w)));
                for (j = k1; j < n; ++j) a[i][j] = a[i][j] - q * a[k][j];
            }
            // Column phase factor: makes the new superdiagonal element real.
            q = -conj(a[k][k1]) / abs(a[k][k1]);
            for (i = k1; i < m; ++i) a[i][k1] = a[i][k1] * q;
        }
    }
}

// Phase 2. Tolerance and initial U and V.
// Takes b and c. Leaves s = b and t = c (indices 0..n-1), eps = eta times the
// largest s[k] + t[k], and identity columns in u (0..nu-1, rows 0..m-1) and
// v (0..nv-1, rows 0..n-1) where they are wanted.
template <class Real>
void setToleranceAndStartUV(int m, int n, int nu, int nv, Real s[],
                            Matrix u, Matrix v, Work<Real>& wk)
{
    Real* t = wk.t;
    int i, j, k;

    wk.eps = Real(0);
    for (k = 0; k < n; ++k) {
        s[k] = wk.b[k];
        t[k] = wk.c[k];
        if (double(t[k]) + double(s[k]) > double(wk.eps))
            wk.eps = Real(double(t[k]) + double(s[k]));
    }
    wk.eps = Real(double(wk.eta) * double(wk.eps));

    if (nu > 0) {
        for (j = 0; j < nu; ++j) {
            for (i = 0; i < m; ++i) u[i][j] = {0.0, 0.0};
            u[j][j] = {1.0, 0.0};
        }
    }
    if (nv > 0) {
        for (j = 0; j < nv; ++j) {
            for (i = 0; i < n; ++i) v[i][j] = {0.0, 0.0};
            v[j][j] = {1.0, 0.0};
        }
    }
}

// Phase 3. QR diagonalization.
// Takes the bidiagonal form in s and t and eps. For k = n-1 down to 0 it
// repeats shifted QR steps on the block L..k until t[k] is negligible,
// cancelling t[L] first when s[L-1] is negligible. Every row rotation also
// rotates columns of u (rows 0..n-1) and rows of the extra columns of a;
// every column rotation rotates columns of v. Leaves s[0..n-1] non-negative,
// unsorted. Returns the first index that spent maxSteps QR steps without
// converging (it is then taken as it stands), or -1.
//
// The rotations of u and v read and write real parts only. Every element
// they touch has imaginary part +0.0: the identity columns start so, and a
// column of v is negated (imaginary part -0.0) only when its index has
// converged, after which no rotation touches it. So the imaginary parts
// stay 0 without being written.
template <class Real>
int qrDiagonalize(Matrix a, int n, int nu, int nv, Real s[], Matrix u,
                  Matrix v, Work<Real>& wk, int maxSteps)
{
    Real* t = wk.t;
    const Real eps = wk.eps;
    const int np = wk.np;
    Real cs, sn, f, g, h, w, x, y;
    dcomplex q, r;
    int i, j, k, L, L1;
    int unconverged = -1;

    for (k = wk.nM1; k >= 0; --k) {
        int steps = 0;
        for (;;) {
            // Split test. t[0] is always 0, so the search ends at L = 0;
            // the L == 0 test only states that s[-1] is never read.
            bool cancel = false;
            for (L = k; L >= 0; --L) {
                if (L == 0 || std::fabs(t[L]) <= eps) break;
                if (std::fabs(s[L - 1]) <= eps) {
                    cancel = true;
                    break;
                }
            }

            // Cancellation of t[L]: s[L-1] is negligible, so rotations of
            // row L-1 against rows L..k chase t[L] out of the matrix.
            if (cancel) {
                cs = Real(0);
                sn = Real(1);
                L1 = L - 1;
                for (i = L; i <= k; ++i) {
                    f = Real(double(sn) * double(t[i]));
                    t[i] = Real(double(cs) * double(t[i]));
                    if (std::fabs(f) <= eps) break;
                    h = s[i];
                    w = Real(magnitude(dcomplex{double(f), double(h)}));
                    s[i] = w;
                    const dcomplex pair = ratios(dcomplex{double(h), double(f)}, w);
                    cs = Real(pair.re);
                    sn = Real(-pair.im);
                    if (nu > 0) {
                        for (j = 0; j < n; ++j) {
                            x = Real(u[j][L1].re);
                            y = Real(u[j][i].re);
                            u[j][L1].re = double(x) * double(cs) + double(y) * double(sn);
                            u[j][i].re = double(y) * double(cs) - double(x) * double(sn);
                        }
                    }
                    if (np != n) {
                        for (j = n; j < np; ++j) {
                            q = a[L1][j];
                            r = a[i][j];
                            a[L1][j] = q * double(cs) + r * double(sn);
                            a[i][j] = r * double(cs) - q * double(sn);
                        }
                    }
                }
            }

            // Convergence test.
            w = s[k];
            if (L == k) break;
            if (steps == maxSteps) {
                if (unconverged < 0) unconverged = k;
                break;
            }
            ++steps;

            // Origin shift from the trailing 2-by-2 block; each formula is
            // one double expression rounded once.
            x = s[L];
            y = s[k - 1];
            g = t[k - 1];
            h = t[k];
            f = Real(((double(y) - double(w)) * (double(y) + double(w)) +
                       (double(g) - double(h)) * (double(g) + double(h))) /
                      (2.0 * double(h) * double(y)));
            g = Real(std::sqrt(double(f) * double(f) + 1.0));
            if (f < Real(0)) g = -g;
            f = Real(((double(x) - double(w)) * (double(x) + double(w)) +
                       (double(y) / (double(f) + double(g)) - double(h)) * double(h)) /
                      double(x));

            // QR sweep over L..k.
            cs = Real(1);
            sn = Real(1);
            L1 = L + 1;
            for (i = L1; i <= k; ++i) {
                g = t[i];
                y = s[i];
                h = Real(double(sn) * double(g));
                g = Real(double(cs) * double(g));

                // Rotation of columns i-1 and i. A zero pair is rotated by
                // the identity rather than by 0/0. No input is known to reach
                // this guard, and at i = L+1 none can: there sn = 1, so
                // h = t[L+1], which the split test leaves above eps (or
                // NaN), or, after a cancellation, cs * t[L+1] with
                // cs = s[L] / w, at least about eps * eta / 2.3; since every
                // non-zero bidiagonal element is at least sqrt(tol), eps is 0
                // (and no sweep runs) or above 5.8e-23, so h is above 4e-30,
                // far inside the float range. For i > L+1 the exact
                // rotations of an unreduced block never give a zero pair;
                // whether rounding can is not proved. Searches over 4.5e7
                // random and graded matrices and directed searches for the
                // smallest pair never reached it (the smallest pair found was
                // 8e-30), so the guard stays, as for the row rotation below,
                // which inputs do reach. For double (ZSVD) the argument
                // holds inside ZSVDX's working window (largest part at
                // least 2^-400): eps is then above about 2^-456 and h above
                // about 2^-510, whose square is still a normal double.
                w = Real(magnitude(dcomplex{double(h), double(f)}));
                t[i - 1] = w;
                if (w == Real(0)) {
                    cs = Real(1);
                    sn = Real(0);
                } else {
                    const dcomplex pair = ratios(dcomplex{double(f), double(h)}, w);
                    cs = Real(pair.re);
                    sn = Real(pair.im);
                }
                f = Real(double(x) * double(cs) + double(g) * double(sn));
                g = Real(double(g) * double(cs) - double(x) * double(sn));
                h = Real(double(y) * double(sn));
                y = Real(double(y) * double(cs));
                if (nv > 0) {
                    for (j = 0; j < n; ++j) {
                        x = Real(v[j][i - 1].re);
                        w = Real(v[j][i].re);
                        v[j][i - 1].re = double(x) * double(cs) + double(w) * double(sn);
                        v[j][i].re = double(w) * double(cs) - double(x) * double(sn);
                    }
                }

                // Rotation of rows i-1 and i.
                w = Real(magnitude(dcomplex{double(h), double(f)}));
                s[i - 1] = w;
                if (w == Real(0)) {
                    cs = Real(1);
                    sn = Real(0);
                } else {
                    const dcomplex pair = ratios(dcomplex{double(f), double(h)}, w);
                    cs = Real(pair.re);
                    sn = Real(pair.im);
                }
                f = Real(double(cs) * double(g) + double(sn) * double(y));
                x = Real(double(cs) * double(y) - double(sn) * double(g));
                if (nu > 0) {
                    for (j = 0; j < n; ++j) {
                        y = Real(u[j][i - 1].re);
                        w = Real(u[j][i].re);
                        u[j][i - 1].re = double(y) * double(cs) + double(w) * double(sn);
                        u[j][i].re = double(w) * double(cs) - double(y) * double(sn);
                    }
                }
                if (np != n) {
                    for (j = n; j < np; ++j) {
                        q = a[i - 1][j];
                        r = a[i][j];
                        a[i - 1][j] = q * double(cs) + r * double(sn);
                        a[i][j] = r * double(cs) - q * double(sn);
                    }
                }
            }
            t[L] = Real(0);
            t[k] = f;
            s[k] = x;
        }

        // Convergence: a negative value is made positive and its column of
        // v negated.
        if (w < Real(0)) {
            s[k] = -w;
            if (nv > 0) {
                for (j = 0; j < n; ++j) v[j][k] = -v[j][k];
            }
        }
    }
    return unconverged;
}

// Phase 4. Ordering of singular values.
// Takes s[0..n-1]. Leaves them non-increasing by a selection sort that
// exchanges, with each pair of values, the columns of v, the columns of u
// over rows 0..n-1 and the rows of the extra columns of a.
template <class Real>
void sortSingularValues(Matrix a, int n, int nu, int nv, Real s[], Matrix u,
                        Matrix v, const Work<Real>& wk)
{
    Real g;
    dcomplex q;
    int i, j, k;

    for (k = 0; k < n; ++k) {
        g = Real(-1);
        j = k;
        for (i = k; i < n; ++i) {
            if (s[i] > g) {
                g = s[i];
                j = i;
            }
        }
        if (j == k) continue;
        s[j] = s[k];
        s[k] = g;
        if (nv > 0) {
            for (i = 0; i < n; ++i) {
                q = v[i][j];
                v[i][j] = v[i][k];
                v[i][k] = q;
            }
        }
        if (nu > 0) {
            for (i = 0; i < n; ++i) {
                q = u[i][j];
                u[i][j] = u[i][k];
                u[i][k] = q;
            }
        }
        if (n != wk.np) {
            for (i = n; i < wk.np; ++i) {
                q = a[j][i];
                a[j][i] = a[k][i];
                a[k][i] = q;
            }
        }
    }
}

// Phase 5. Back transformation.
// Takes the Householder vectors in a, b and c, and the ordered singular
// vectors of the bidiagonal form in u and v. Applies the left
// transformations (phase factor, then reflection) to u for k = n-1 down to 0
// and the right ones to v for k = n-2 down to 0. Leaves U and V complete.
template <class Real>
void backTransform(Matrix a, int m, int n, int nu, int nv, Matrix u, Matrix v,
                   const Work<Real>& wk)
{
    const Real* b = wk.b;
    const Real* c = wk.c;
    dcomplex q;
    double d;
    int i, j, k, k1;

    if (nu > 0) {
        for (k = wk.nM1; k >= 0; --k) {
            if (b[k] == Real(0)) continue;
            const double akk = abs(a[k][k]);
            q = -a[k][k] / akk;
            for (j = 0; j < nu; ++j) u[k][j] = u[k][j] * q;
            d = akk * double(b[k]);
            for (j = 0; j < nu; ++j) {
                q = {0.0, 0.0};
                for (i = k; i < m; ++i) q = q + conj(a[i][k]) * u[i][j];
                q = q / d;
                for (i = k; i < m; ++i) u[i][j] = u[i][j] - q * a[i][k];
            }
        }
    }

    if (nv > 0 && n > 1) {
        for (k = n - 2; k >= 0; --k) {
            k1 = k + 1;
            if (c[k1] == Real(0)) continue;
            const double akk1 = abs(a[k][k1]);
            q = -conj(a[k][k1]) / akk1;
            for (j = 0; j < nv; ++j) v[k1][j] = v[k1][j] * q;
            d = akk1 * double(c[k1]);
            for (j = 0; j < nv; ++j) {
                q = {0.0, 0.0};
                for (i = k1; i < n; ++i) q = q + a[k][i] * v[i][j];
                q = q / d;
                for (i = k1; i < n; ++i) v[i][j] = v[i][j] - q * conj(a[k][i]);
            }
        }
    }
}

}  // namespace

namespace internal {

template <class Real>
int decompose(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
              Real s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim],
              int maxSteps)
{
    Work<Real> wk;
    wk.eta = Arithmetic<Real>::eta;
    wk.tol = Arithmetic<Real>::tol;
    wk.np = n + p;
    wk.nM1 = n - 1;
    wk.c[0] = Real(0);

    householderBidiagonalize(a, m, n, wk);
    setToleranceAndStartUV(m, n, nu, nv, s, u, v, wk);
    const int unconverged = qrDiagonalize(a, n, nu, nv, s, u, v, wk, maxSteps);
    sortSingularValues(a, n, nu, nv, s, u, v, wk);
    backTransform(a, m, n, nu, nv, u, v, wk);
    return unconverged;
}

// The two instances: CSVD's (float) and ZSVD's (double).
template int decompose<float>(dcomplex[][MaxDim], int, int, int, int, int, float[], dcomplex[][MaxDim],
                              dcomplex[][MaxDim], int);
template int decompose<double>(dcomplex[][MaxDim], int, int, int, int, int, double[], dcomplex[][MaxDim],
                               dcomplex[][MaxDim], int);

}  // namespace internal
}  // namespace vornalt
