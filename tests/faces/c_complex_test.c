/* The C interface with arrays of C99 double _Complex, the default element
 * type of vornalt.h in C: no cast, no warning (-Werror), and the routine
 * reads and writes them as complex elements in either layout. For each case
 * of the table: A (3-by-2, with one column B beside it, in an array with a
 * leading dimension larger than needed) is decomposed by the c and the z
 * function; U * S * V^H gives A back and U * (U^H B) gives B back, within
 * each precision's rounding; the batch function on two copies gives the
 * single call's bits for each. */
#include <vornalt/vornalt.h>

#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

enum { M = 3, N = 2, P = 1, LD = 4, SIZE = LD * LD, COUNT = 2 };

static int failures = 0;

static size_t at(int layout, int i, int j) { return layout == VORNALT_ROW_MAJOR ? (size_t)(i * LD + j) : (size_t)(i + j * LD); }

static double complex input(int i, int j)
{
    static const double re[M][N + P] = {{1.0, -2.0, 0.5}, {0.25, 3.0, -1.0}, {-1.5, 0.75, 2.0}};
    static const double im[M][N + P] = {{0.5, 1.0, -0.25}, {-2.0, 0.0, 1.5}, {1.0, -0.5, 0.0}};
    return re[i][j] + im[i][j] * I;
}

/* Decomposes into u, s (as double) and v; 0 on success. */
static int decompose(int z, int layout, double complex *a, double *s, double complex *u, double complex *v)
{
    int index = -1;
    float sc[N];
    int status;
    if (z) {
        status = vornalt_zsvdx(layout, M, N, P, M, N, a, LD, s, u, LD, v, LD, &index);
    } else {
        status = vornalt_csvdx(layout, M, N, P, M, N, a, LD, sc, u, LD, v, LD, &index);
        for (int k = 0; k < N; ++k) s[k] = sc[k];
    }
    return status != VORNALT_SUCCESS || index != 0;
}

static void check(const char *name, int z, int layout)
{
    double complex a[SIZE] = {0}, u[SIZE] = {0}, v[SIZE] = {0};
    double s[N];
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N + P; ++j) a[at(layout, i, j)] = input(i, j);
    if (decompose(z, layout, a, s, u, v)) {
        printf("FAIL %s: status\n", name);
        ++failures;
        return;
    }
    /* The singular values of float are rounded to float: their relative
     * error bounds the c function's; the z function's is near 2^-52. */
    const double tol = z ? 1e-13 : 1e-6;
    double errA = 0.0, errB = 0.0;
    for (int i = 0; i < M; ++i) {
        for (int j = 0; j < N; ++j) {
            double complex x = 0.0;
            for (int k = 0; k < N; ++k) x += u[at(layout, i, k)] * s[k] * conj(v[at(layout, j, k)]);
            errA = fmax(errA, cabs(x - input(i, j)));
        }
        double complex b = 0.0;
        for (int k = 0; k < M; ++k) b += u[at(layout, i, k)] * a[at(layout, k, N)];
        errB = fmax(errB, cabs(b - input(i, N)));
    }
    if (!(errA < tol && errB < tol && s[0] >= s[1] && s[1] > 0.0)) {
        printf("FAIL %s: |U S V^H - A| = %g, |U U^H B - B| = %g, s = %g %g\n", name, errA, errB, s[0], s[1]);
        ++failures;
    }

    /* The batch on two copies of the input: each gives the single call's bits. */
    double complex ab[COUNT][SIZE] = {{0}}, ub[COUNT][SIZE] = {{0}}, vb[COUNT][SIZE] = {{0}};
    double sz[COUNT][N];
    float sc[COUNT][N];
    int status[COUNT], index[COUNT];
    for (int c = 0; c < COUNT; ++c)
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < N + P; ++j) ab[c][at(layout, i, j)] = input(i, j);
    int rc = z ? vornalt_zsvdx_batch(layout, COUNT, M, N, P, M, N, ab[0], LD, SIZE, sz[0], N, ub[0], LD, SIZE,
                                     vb[0], LD, SIZE, status, index, 1)
               : vornalt_csvdx_batch(layout, COUNT, M, N, P, M, N, ab[0], LD, SIZE, sc[0], N, ub[0], LD, SIZE,
                                     vb[0], LD, SIZE, status, index, 1);
    for (int c = 0; c < COUNT; ++c) {
        for (int k = 0; k < N && !z; ++k) sz[c][k] = sc[c][k];
        if (rc != VORNALT_SUCCESS || status[c] != VORNALT_SUCCESS || memcmp(ab[c], a, sizeof a) != 0 ||
            memcmp(ub[c], u, sizeof u) != 0 || memcmp(vb[c], v, sizeof v) != 0 || memcmp(sz[c], s, sizeof s) != 0) {
            printf("FAIL %s: batch matrix %d differs from the single call\n", name, c);
            ++failures;
        }
    }
}

int main(void)
{
    static const struct {
        const char *name;
        int z, layout;
    } cases[] = {
        {"vornalt_csvdx, row-major", 0, VORNALT_ROW_MAJOR},
        {"vornalt_csvdx, column-major", 0, VORNALT_COL_MAJOR},
        {"vornalt_zsvdx, row-major", 1, VORNALT_ROW_MAJOR},
        {"vornalt_zsvdx, column-major", 1, VORNALT_COL_MAJOR},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) check(cases[k].name, cases[k].z, cases[k].layout);
    printf("%s: %d failures\n", failures ? "FAILED" : "passed", failures);
    return failures != 0;
}
