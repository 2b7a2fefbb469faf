/*
 * Builds the inputs of the decomposition tests and measures the results. Shapes and random
 * matrices come from here. A factorisation returned by the routine under test is then judged by
 * its distance from the input, by how far its columns are from orthonormal, and against singular
 * values that LAPACK computes independently. The measures work in double whichever type s has, and
 * they keep no state: the one thing that carries over between calls is the caller's random
 * generator.
 */
#include "support.h"

#include <algorithm>
#include <cmath>

using zcomplex = std::complex<double>;

// The two trailing std::size_t are the hidden lengths of jobu and jobvt, which Fortran compilers
// append after the declared arguments.
extern "C" void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
                        zcomplex* a, const int* lda, double* s, zcomplex* u, const int* ldu,
                        zcomplex* vt, const int* ldvt, zcomplex* work, const int* lwork,
                        double* rwork, int* info, std::size_t, std::size_t);

namespace support {

std::vector<Shape> allShapes()
{
    std::vector<Shape> shapes;
    for (int m = 1; m <= MaxDim; ++m)
        for (int n = 1; n <= m; ++n)
            for (int p = 0; n + p <= MaxDim; ++p)
                for (int nu = n - 1; nu <= m; ++nu)
                    for (int nv : {0, n})
                        shapes.push_back({m, n, p, nu == n - 1 ? 0 : nu, nv});
    return shapes;
}

void fillRandom(dcomplex a[][MaxDim], int m, int cols, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < cols; ++j) {
            // Two draws per element, real part first, row by row: a change of this order changes
            // every matrix a seed gives.
            const double re = part(rng);
            a[i][j] = {re, part(rng)};
        }
}

std::vector<double> referenceSingularValues(const dcomplex a[][MaxDim], int m, int n)
{
    // zgesvd overwrites its input and expects column-major storage, so the block is packed into a
    // copy with leading dimension m. The result has n values, which needs n <= m.
    std::vector<zcomplex> col(std::size_t(m * n));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) col[std::size_t(i + j * m)] = {a[i][j].re, a[i][j].im};
    std::vector<double> s(static_cast<std::size_t>(n));
    std::vector<double> rwork(static_cast<std::size_t>(5 * n));
    // With "N" for both jobs neither U nor V is referenced, but their leading dimensions must
    // still be at least 1.
    zcomplex dummy[1];
    zcomplex work[64];
    const int lwork = 64, one = 1;
    int info = 0;
    zgesvd_("N", "N", &m, &n, col.data(), &m, s.data(), dummy, &one, dummy, &one, work, &lwork,
            rwork.data(), &info, 1, 1);
    // NaN makes a failed reference call visible instead of passing off partial values as singular
    // values.
    if (info != 0) s.assign(std::size_t(n), NAN);
    return s;
}

template <class Real>
double reconstructionError(const dcomplex a[][MaxDim], int m, int n, const Real s[],
                           const dcomplex u[][MaxDim], const dcomplex v[][MaxDim])
{
    double err = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            zcomplex sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += zcomplex(u[i][k].re, u[i][k].im) * double(s[k]) *
                       std::conj(zcomplex(v[j][k].re, v[j][k].im));
            err = std::max(err, std::abs(zcomplex(a[i][j].re, a[i][j].im) - sum));
        }
    return err;
}

template <class Real>
double columnResidual(const dcomplex a[][MaxDim], int m, int n, const Real s[],
                      const dcomplex u[][MaxDim], const dcomplex v[][MaxDim])
{
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        double r = 0.0;
        for (int i = 0; i < m; ++i) {
            zcomplex av = 0.0;
            for (int j = 0; j < n; ++j) av += zcomplex(a[i][j].re, a[i][j].im) * zcomplex(v[j][k].re, v[j][k].im);
            // std::norm is the squared magnitude, so r becomes a length only at the square root
            // below.
            r += std::norm(av - double(s[k]) * zcomplex(u[i][k].re, u[i][k].im));
        }
        worst = std::max(worst, std::sqrt(r));
    }
    return worst;
}

// The template bodies are visible only here, so both types of s must be instantiated for the tests
// to link.
template double reconstructionError(const dcomplex[][MaxDim], int, int, const float[], const dcomplex[][MaxDim],
                                    const dcomplex[][MaxDim]);
template double reconstructionError(const dcomplex[][MaxDim], int, int, const double[], const dcomplex[][MaxDim],
                                    const dcomplex[][MaxDim]);
template double columnResidual(const dcomplex[][MaxDim], int, int, const float[], const dcomplex[][MaxDim],
                               const dcomplex[][MaxDim]);
template double columnResidual(const dcomplex[][MaxDim], int, int, const double[], const dcomplex[][MaxDim],
                               const dcomplex[][MaxDim]);

double frobenius(const dcomplex a[][MaxDim], int m, int n)
{
    double r = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) r += std::norm(zcomplex(a[i][j].re, a[i][j].im));
    return std::sqrt(r);
}

double unitarityError(const dcomplex x[][MaxDim], int rows, int cols)
{
    double err = 0.0;
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < cols; ++j) {
            zcomplex sum = 0.0;
            // Element (i, j) is the inner product of columns i and j, 1 on the diagonal and 0
            // elsewhere when the columns are orthonormal. With cols = 0 the result is 0.
            for (int k = 0; k < rows; ++k)
                sum += std::conj(zcomplex(x[k][i].re, x[k][i].im)) * zcomplex(x[k][j].re, x[k][j].im);
            err = std::max(err, std::abs(sum - (i == j ? 1.0 : 0.0)));
        }
    return err;
}

double maxAbs(const dcomplex a[][MaxDim], int m, int n)
{
    double r = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) r = std::max(r, std::hypot(a[i][j].re, a[i][j].im));
    return r;
}

}  // namespace support
