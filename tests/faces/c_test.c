/* c_test.c -- the C interface (vornalt.h) from C99, against the C++ entry
 * CSVDX on the routine's own arrays (reference.cpp), bit for bit.
 *
 * Every caller array is filled with a sentinel before the call; afterwards
 * each element of a block the routine wrote must have the reference's bits,
 * and every other element (beyond the used columns or rows, between the
 * matrices of a batch, beyond s[n-1]) must still be the sentinel.
 *   - single calls over a table of shapes: both layouts, leading dimensions
 *     above the used columns, U partial and absent (NULL), extra columns, an
 *     overflowing matrix;
 *   - a batch in each layout with gaps between the matrices, one matrix
 *     with a NaN;
 *   - argument errors of both functions: the argument's number, nothing
 *     written;
 *   - vornalt_status_string: each status's own name, distinct from the
 *     others, and "unknown status" for any other number. */
#include <vornalt/vornalt.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#define D VORNALT_MAX_DIM
#define ROW VORNALT_ROW_MAJOR
#define COL VORNALT_COL_MAJOR

int reference_csvdx(int m, int n, int p, int nu, int nv, double a[][D][2], float s[],
                    double u[][D][2], double v[][D][2], int *index);

static int failures = 0;
static int checks = 0;
#define CHECK(cond, ...)                                      \
    do {                                                      \
        ++checks;                                             \
        if (!(cond)) {                                        \
            ++failures;                                       \
            printf("FAIL line %d: ", __LINE__);               \
            printf(__VA_ARGS__);                              \
            printf("\n");                                     \
        }                                                     \
    } while (0)

static const double sentinel = -12345.25;
static const float sentinelS = -999.5f;

/* Caller arrays: room for 3 matrices of 8 lines of 8 and the gaps. */
#define ELEMS 256
static double ca[2 * ELEMS], cu[2 * ELEMS], cv[2 * ELEMS];
static float cs[ELEMS];

/* The reference's results, one per matrix. */
typedef struct {
    double a[D][D][2], u[D][D][2], v[D][D][2];
    float s[D];
    int status, index;
} Expected;

static unsigned long long seed = 88172645463325252ULL;
static double next(void)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (double)(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

static long offset(int layout, int ld, int i, int j)
{
    return layout == ROW ? (long)i * ld + j : i + (long)j * ld;
}

static void fill(void)
{
    int k;
    for (k = 0; k < 2 * ELEMS; ++k) ca[k] = cu[k] = cv[k] = sentinel;
    for (k = 0; k < ELEMS; ++k) cs[k] = sentinelS;
}

static void clearExpected(Expected *e)
{
    int i, j;
    for (i = 0; i < D; ++i) {
        e->s[i] = sentinelS;
        for (j = 0; j < D; ++j) {
            e->a[i][j][0] = e->a[i][j][1] = sentinel;
            e->u[i][j][0] = e->u[i][j][1] = sentinel;
            e->v[i][j][0] = e->v[i][j][1] = sentinel;
        }
    }
}

/* Matrix k of a batch (or the only one): A's block, random times scale, into
 * the caller's array and the reference's. */
static void makeInput(Expected *e, double *a, int layout, int lda, long stride, int k, int m, int np,
                      double scale)
{
    int i, j;
    for (i = 0; i < m; ++i)
        for (j = 0; j < np; ++j) {
            const long q = 2 * (k * stride + offset(layout, lda, i, j));
            e->a[i][j][0] = a[q] = scale * next();
            e->a[i][j][1] = a[q + 1] = scale * next();
        }
}

static void runReference(Expected *e, int m, int n, int p, int nu, int nv)
{
    e->status = reference_csvdx(m, n, p, nu, nv, e->a, e->s, e->u, e->v, &e->index);
}

/* Every element of a caller array of count matrices: inside a matrix's
 * rows-by-cols block the reference's bits, elsewhere the sentinel. */
static void checkArray(const char *what, const char *array, const double *x, int layout, int ld,
                       long stride, int count, int rows, int cols, const Expected *e, int which)
{
    long q;
    ++checks;
    for (q = 0; q < ELEMS; ++q) {
        const long k = stride > 0 ? q / stride : 0;
        const long r = stride > 0 ? q % stride : q;
        const long line = r / ld, pos = r % ld;
        const long i = layout == ROW ? line : pos, j = layout == ROW ? pos : line;
        const double *want;
        if (k < count && i < rows && j < cols) {
            const Expected *ek = &e[k];
            want = which == 0 ? ek->a[i][j] : which == 1 ? ek->u[i][j] : ek->v[i][j];
        } else {
            static const double both[2] = {-12345.25, -12345.25};
            want = both;
        }
        if (memcmp(&x[2 * q], want, 2 * sizeof(double)) != 0) {
            CHECK(0, "%s: %s element %ld (matrix %ld, row %ld, column %ld) is %.17g%+.17gi, expected %.17g%+.17gi",
                  what, array, q, k, i, j, x[2 * q], x[2 * q + 1], want[0], want[1]);
            return;
        }
    }
}

static void checkS(const char *what, const float *s, long stride, int count, int n, const Expected *e)
{
    long q;
    ++checks;
    for (q = 0; q < ELEMS; ++q) {
        const long k = stride > 0 ? q / stride : 0, i = stride > 0 ? q % stride : q;
        const float want = k < count && i < n ? e[k].s[i] : sentinelS;
        if (memcmp(&s[q], &want, sizeof want) != 0) {
            CHECK(0, "%s: s element %ld (matrix %ld, value %ld) is %.9g, expected %.9g", what, q, k, i,
                  (double)s[q], (double)want);
            return;
        }
    }
}

static void checkUntouched(const char *what)
{
    Expected none;
    clearExpected(&none);
    checkArray(what, "a", ca, ROW, 1, 0, 0, 0, 0, &none, 0);
    checkArray(what, "u", cu, ROW, 1, 0, 0, 0, 0, &none, 1);
    checkArray(what, "v", cv, ROW, 1, 0, 0, 0, 0, &none, 2);
    checkS(what, cs, 0, 0, 0, &none);
}

typedef struct {
    const char *name;
    int layout, m, n, p, nu, nv, lda, ldu, ldv;
    double scale;
    int status;
} Shape;

static void singleCalls(void)
{
    static const Shape shapes[] = {
        {"5x5, all of U and V, row-major, leading dimensions 5", ROW, 5, 5, 0, 5, 5, 5, 5, 5, 1.0, VORNALT_SUCCESS},
        {"3x2 and 1 extra column, row-major, wide leading dimensions", ROW, 3, 2, 1, 3, 2, 7, 6, 4, 1.0, VORNALT_SUCCESS},
        {"4x3 and 1 extra column, 3 columns of U, column-major", COL, 4, 3, 1, 3, 3, 6, 5, 4, 1.0, VORNALT_SUCCESS},
        {"5x4 and 1 extra column, values only (u, v NULL), column-major", COL, 5, 4, 1, 0, 0, 7, 0, 0, 1.0, VORNALT_SUCCESS},
        {"2x1 and 2 extra columns, row-major", ROW, 2, 1, 2, 2, 1, 3, 2, 1, 1.0, VORNALT_SUCCESS},
        {"4x4 scaled to 1e39: singular values beyond float, column-major", COL, 4, 4, 0, 4, 4, 5, 4, 6, 1e39, VORNALT_OVERFLOW},
    };
    size_t t;
    for (t = 0; t < sizeof shapes / sizeof shapes[0]; ++t) {
        const Shape *c = &shapes[t];
        Expected e;
        int index = -7, status;
        fill();
        clearExpected(&e);
        makeInput(&e, ca, c->layout, c->lda, 0, 0, c->m, c->n + c->p, c->scale);
        status = vornalt_csvdx(c->layout, c->m, c->n, c->p, c->nu, c->nv, ca, c->lda, cs,
                               c->nu > 0 ? cu : NULL, c->ldu, c->nv > 0 ? cv : NULL, c->ldv, &index);
        runReference(&e, c->m, c->n, c->p, c->nu, c->nv);
        CHECK(status == c->status && e.status == c->status, "%s: status %d, reference %d, expected %d",
              c->name, status, e.status, c->status);
        CHECK(index == e.index, "%s: index %d, reference %d", c->name, index, e.index);
        checkArray(c->name, "a", ca, c->layout, c->lda, 0, 1, c->m, c->n + c->p, &e, 0);
        checkS(c->name, cs, 0, 1, c->n, &e);
        checkArray(c->name, "u", cu, c->layout, c->ldu > 0 ? c->ldu : 1, 0, c->nu > 0, c->m, c->nu, &e, 1);
        checkArray(c->name, "v", cv, c->layout, c->ldv > 0 ? c->ldv : 1, 0, c->nv > 0, c->n, c->n, &e, 2);
    }
}

/* A NaN in row 1, column 2: NOT_FINITE with index 1*5 + 2, nothing written,
 * in either layout. */
static void notFinite(void)
{
    int layout;
    for (layout = ROW; layout <= COL; ++layout) {
        Expected e;
        int index = -7, status;
        fill();
        clearExpected(&e);
        makeInput(&e, ca, layout, 6, 0, 0, 3, 3, 1.0);
        ca[2 * offset(layout, 6, 1, 2) + 1] = e.a[1][2][1] = NAN;
        status = vornalt_csvdx(layout, 3, 3, 0, 3, 3, ca, 6, cs, cu, 5, cv, 5, &index);
        CHECK(status == VORNALT_NOT_FINITE && index == 1 * D + 2, "NaN, layout %d: status %d, index %d",
              layout, status, index);
        checkArray("NaN", "a", ca, layout, 6, 0, 1, 3, 3, &e, 0);
        checkS("NaN", cs, 0, 0, 3, &e);
        checkArray("NaN", "u", cu, layout, 5, 0, 0, 3, 3, &e, 1);
        checkArray("NaN", "v", cv, layout, 5, 0, 0, 3, 3, &e, 2);
    }
}

/* Three 3x3 matrices with one extra column, gaps between them, the middle
 * one with a NaN; 2 threads. */
static void batch(void)
{
    int layout;
    for (layout = ROW; layout <= COL; ++layout) {
        const int count = 3, m = 3, n = 3, p = 1, nu = 3, nv = 3;
        const int lda = layout == ROW ? 6 : 5, ldu = 4, ldv = 4;
        const int stridea = (layout == ROW ? m : n + p) * lda + 3, strides = n + 2;
        const int strideu = 3 * ldu + 1, stridev = 3 * ldv + 2;
        Expected e[3];
        int status[3] = {-7, -7, -7}, index[3] = {-7, -7, -7}, failed, k;
        fill();
        for (k = 0; k < count; ++k) {
            clearExpected(&e[k]);
            makeInput(&e[k], ca, layout, lda, stridea, k, m, n + p, 1.0);
        }
        ca[2 * (stridea + offset(layout, lda, 2, 1)) + 1] = e[1].a[2][1][1] = NAN;
        failed = vornalt_csvdx_batch(layout, count, m, n, p, nu, nv, ca, lda, stridea, cs, strides, cu,
                                     ldu, strideu, cv, ldv, stridev, status, index, 2);
        for (k = 0; k < count; ++k) {
            runReference(&e[k], m, n, p, nu, nv);
            CHECK(status[k] == e[k].status && index[k] == e[k].index,
                  "batch, layout %d, matrix %d: status %d index %d, reference %d %d", layout, k, status[k],
                  index[k], e[k].status, e[k].index);
        }
        CHECK(failed == 1 && e[1].status == VORNALT_NOT_FINITE && e[1].index == 2 * D + 1,
              "batch, layout %d: %d failed, reference status %d index %d", layout, failed, e[1].status,
              e[1].index);
        checkArray("batch", "a", ca, layout, lda, stridea, count, m, n + p, e, 0);
        checkS("batch", cs, strides, count, n, e);
        checkArray("batch", "u", cu, layout, ldu, strideu, count, m, nu, e, 1);
        checkArray("batch", "v", cv, layout, ldv, stridev, count, n, n, e, 2);
    }
}

/* vornalt_csvdx( layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index )
 * from a valid call (3x2, one extra column, all of U and V), one argument
 * wrong at a time. */
typedef struct {
    const char *name;
    int layout, m, nu, lda, ldu, ldv;
    int nullA, nullS, nullU, nullV;
    int number;
} BadCall;

static void argumentErrors(void)
{
    static const BadCall bad[] = {
        {"layout 0", 0, 3, 3, 3, 3, 2, 0, 0, 0, 0, 1},
        {"m 6", ROW, 6, 3, 3, 3, 2, 0, 0, 0, 0, 2},
        {"nu 1 below n", ROW, 3, 1, 3, 3, 2, 0, 0, 0, 0, 5},
        {"a NULL", ROW, 3, 3, 3, 3, 2, 1, 0, 0, 0, 7},
        {"row-major lda 2 below n + p", ROW, 3, 3, 2, 3, 2, 0, 0, 0, 0, 8},
        {"column-major lda 2 below m", COL, 3, 3, 2, 3, 2, 0, 0, 0, 0, 8},
        {"s NULL", ROW, 3, 3, 3, 3, 2, 0, 1, 0, 0, 9},
        {"u NULL with nu 3", ROW, 3, 3, 3, 3, 2, 0, 0, 1, 0, 10},
        {"row-major ldu 2 below nu", ROW, 3, 3, 3, 2, 2, 0, 0, 0, 0, 11},
        {"column-major ldu 2 below m", COL, 3, 3, 3, 2, 3, 0, 0, 0, 0, 11},
        {"v NULL with nv 2", ROW, 3, 3, 3, 3, 2, 0, 0, 0, 1, 12},
        {"ldv 1 below n", ROW, 3, 3, 3, 3, 1, 0, 0, 0, 0, 13},
    };
    size_t t;
    int status, index, st[3], ix[3], k;
    for (t = 0; t < sizeof bad / sizeof bad[0]; ++t) {
        const BadCall *c = &bad[t];
        index = -7;
        fill();
        status = vornalt_csvdx(c->layout, c->m, 2, 1, c->nu, 2, c->nullA ? NULL : ca, c->lda,
                               c->nullS ? NULL : cs, c->nullU ? NULL : cu, c->ldu, c->nullV ? NULL : cv,
                               c->ldv, &index);
        CHECK(status == VORNALT_BAD_ARGUMENT && index == c->number, "%s: status %d, index %d, expected 1, %d",
              c->name, status, index, c->number);
        checkUntouched(c->name);
    }

    /* The batch: arguments that leave no status to give return -number;
     * the others give every matrix BAD_ARGUMENT with the number. */
    fill();
    CHECK(vornalt_csvdx_batch(ROW, -1, 3, 2, 0, 3, 2, ca, 2, 6, cs, 2, cu, 3, 9, cv, 2, 4, st, ix, 1) == -2,
          "batch count -1");
    CHECK(vornalt_csvdx_batch(ROW, 3, 3, 2, 0, 3, 2, ca, 2, 6, cs, 2, cu, 3, 9, cv, 2, 4, NULL, ix, 1) == -19,
          "batch status NULL");
    CHECK(vornalt_csvdx_batch(ROW, 3, 3, 2, 0, 3, 2, ca, 2, 6, cs, 2, cu, 3, 9, cv, 2, 4, st, ix, -1) == -21,
          "batch threads -1");
    checkUntouched("batch, no status");
    {
        static const struct {
            const char *name;
            int ldu, stridea, number;
        } perMatrix[] = {{"batch ldu 2 below nu", 2, 6, 14}, {"batch stridea 5 below m*lda", 3, 5, 10}};
        size_t b;
        for (b = 0; b < 2; ++b) {
            for (k = 0; k < 3; ++k) st[k] = ix[k] = -7;
            status = vornalt_csvdx_batch(ROW, 3, 3, 2, 0, 3, 2, ca, 2, perMatrix[b].stridea, cs, 2, cu,
                                         perMatrix[b].ldu, 9, cv, 2, 4, st, ix, 1);
            CHECK(status == 3, "%s: returns %d", perMatrix[b].name, status);
            for (k = 0; k < 3; ++k)
                CHECK(st[k] == VORNALT_BAD_ARGUMENT && ix[k] == perMatrix[b].number,
                      "%s: matrix %d status %d index %d", perMatrix[b].name, k, st[k], ix[k]);
            checkUntouched(perMatrix[b].name);
        }
    }
}

static void statusStrings(void)
{
    static const struct {
        int status;
        const char *name;
    } names[] = {
        {VORNALT_SUCCESS, "success"},
        {VORNALT_BAD_ARGUMENT, "bad argument"},
        {VORNALT_NOT_FINITE, "element not finite"},
        {VORNALT_OVERFLOW, "result overflows"},
        {VORNALT_NO_CONVERGENCE, "no convergence"},
        {-1, "unknown status"},
        {5, "unknown status"},
        {VORNALT_ROW_MAJOR, "unknown status"},
        {INT_MIN, "unknown status"},
        {INT_MAX, "unknown status"},
    };
    size_t t, o;
    for (t = 0; t < sizeof names / sizeof names[0]; ++t) {
        const char *got = vornalt_status_string(names[t].status);
        CHECK(got != NULL && strcmp(got, names[t].name) == 0, "status %d named \"%s\", expected \"%s\"",
              names[t].status, got ? got : "(null)", names[t].name);
        CHECK(got == vornalt_status_string(names[t].status), "status %d: a new string on each call",
              names[t].status);
    }
    /* The five statuses have five different names. */
    for (t = 0; t < 5; ++t)
        for (o = t + 1; o < 5; ++o)
            CHECK(strcmp(vornalt_status_string((int)t), vornalt_status_string((int)o)) != 0,
                  "statuses %d and %d share a name", (int)t, (int)o);
}

int main(void)
{
    statusStrings();
    singleCalls();
    notFinite();
    batch();
    argumentErrors();
    printf("%d checks, %d failed (library %s)\n", checks, failures, VORNALT_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
