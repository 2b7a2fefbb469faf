/* c_test.c -- the C interface (vornalt.h) from C99, against the C++ entries
 * CSVDX and ZSVDX on the routine's own arrays (reference.cpp), bit for bit.
 * Each check runs in both precisions: the c functions against CSVDX (float
 * s), the z functions against ZSVDX (double s).
 *
 * Every caller array is filled with a sentinel before the call; afterwards
 * each element of a block the routine wrote must have the reference's bits,
 * and every other element (beyond the used columns or rows, between the
 * matrices of a batch, beyond s[n-1]) must still be the sentinel.
 *   - single calls over a table of shapes: both layouts, leading dimensions
 *     above the used columns, U partial and absent (NULL), extra columns,
 *     matrices beyond the float range (overflowing in single precision
 *     only), below ZSVDX's working window, and beyond the double range;
 *   - a NaN: NOT_FINITE with its index, nothing written, in each layout;
 *   - a batch in each layout with gaps between the matrices, one matrix
 *     with a NaN;
 *   - argument errors of the single and batch functions: the argument's
 *     number, nothing written;
 *   - vornalt_status_string: each status's own name, distinct from the
 *     others, and "unknown status" for any other number. */
/* The arrays here are (re, im) pairs of double, the layout vornalt.h's complex
 * element type has: the header takes them as such. */
#define vornalt_complex_double double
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
int reference_zsvdx(int m, int n, int p, int nu, int nv, double a[][D][2], double s[],
                    double u[][D][2], double v[][D][2], int *index);

/* The two precisions: the c functions (float s) and the z functions
 * (double s). Each check below takes one; s arrays are unions of both
 * types, used as the precision says. */
enum { C, Z };
static const char *const precisionName[2] = {"c", "z"};

static size_t sSize(int pr) { return pr == C ? sizeof(float) : sizeof(double); }

static int svdx(int pr, int layout, int m, int n, int p, int nu, int nv, double *a, int lda, void *s,
                double *u, int ldu, double *v, int ldv, int *index)
{
    if (pr == C) return vornalt_csvdx(layout, m, n, p, nu, nv, a, lda, (float *)s, u, ldu, v, ldv, index);
    return vornalt_zsvdx(layout, m, n, p, nu, nv, a, lda, (double *)s, u, ldu, v, ldv, index);
}

static int svdxBatch(int pr, int layout, int count, int m, int n, int p, int nu, int nv, double *a,
                     int lda, int stridea, void *s, int strides, double *u, int ldu, int strideu,
                     double *v, int ldv, int stridev, int *status, int *index, int threads)
{
    if (pr == C)
        return vornalt_csvdx_batch(layout, count, m, n, p, nu, nv, a, lda, stridea, (float *)s, strides, u,
                                   ldu, strideu, v, ldv, stridev, status, index, threads);
    return vornalt_zsvdx_batch(layout, count, m, n, p, nu, nv, a, lda, stridea, (double *)s, strides, u, ldu,
                               strideu, v, ldv, stridev, status, index, threads);
}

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
static const float sentinelC = -999.5f;
static const double sentinelZ = -999.5;

/* Singular values in either precision. */
#define SINGULAR_VALUES(count) \
    union {                    \
        float c[count];        \
        double z[count];       \
    }

/* Caller arrays: room for 3 matrices of 8 lines of 8 and the gaps. */
#define ELEMS 256
static double ca[2 * ELEMS], cu[2 * ELEMS], cv[2 * ELEMS];
static SINGULAR_VALUES(ELEMS) cs;

/* The reference's results, one per matrix. */
typedef struct {
    double a[D][D][2], u[D][D][2], v[D][D][2];
    SINGULAR_VALUES(D) s;
    int status, index;
} Expected;

/* Element i of singular values s of the precision: its address, its value. */
static const void *sAt(int pr, const void *s, long i) { return (const char *)s + i * (long)sSize(pr); }
static double sValue(int pr, const void *s, long i)
{
    return pr == C ? (double)((const float *)s)[i] : ((const double *)s)[i];
}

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

static void fill(int pr)
{
    int k;
    for (k = 0; k < 2 * ELEMS; ++k) ca[k] = cu[k] = cv[k] = sentinel;
    for (k = 0; k < ELEMS; ++k)
        if (pr == C)
            cs.c[k] = sentinelC;
        else
            cs.z[k] = sentinelZ;
}

static void clearExpected(int pr, Expected *e)
{
    int i, j;
    for (i = 0; i < D; ++i) {
        if (pr == C)
            e->s.c[i] = sentinelC;
        else
            e->s.z[i] = sentinelZ;
        for (j = 0; j < D; ++j) {
            e->a[i][j][0] = e->a[i][j][1] = sentinel;
            e->u[i][j][0] = e->u[i][j][1] = sentinel;
            e->v[i][j][0] = e->v[i][j][1] = sentinel;
        }
    }
}

/* Matrix k of a batch (or the only one): A's block, random times scale (or,
 * flat, every element scale), into the caller's array and the reference's. */
static void makeInput(Expected *e, double *a, int layout, int lda, long stride, int k, int m, int np,
                      double scale, int flat)
{
    int i, j;
    for (i = 0; i < m; ++i)
        for (j = 0; j < np; ++j) {
            const long q = 2 * (k * stride + offset(layout, lda, i, j));
            e->a[i][j][0] = a[q] = flat ? scale : scale * next();
            e->a[i][j][1] = a[q + 1] = flat ? 0.0 : scale * next();
        }
}

static void runReference(int pr, Expected *e, int m, int n, int p, int nu, int nv)
{
    e->status = pr == C ? reference_csvdx(m, n, p, nu, nv, e->a, e->s.c, e->u, e->v, &e->index)
                        : reference_zsvdx(m, n, p, nu, nv, e->a, e->s.z, e->u, e->v, &e->index);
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

/* Every element of the caller's s, in the precision's type: value i of
 * matrix k the reference's bits for i < n, elsewhere the sentinel. */
static void checkS(int pr, const char *what, long stride, int count, int n, const Expected *e)
{
    const void *sentinelS = pr == C ? (const void *)&sentinelC : (const void *)&sentinelZ;
    long q;
    ++checks;
    for (q = 0; q < ELEMS; ++q) {
        const long k = stride > 0 ? q / stride : 0, i = stride > 0 ? q % stride : q;
        const void *want = k < count && i < n ? sAt(pr, &e[k].s, i) : sentinelS;
        if (memcmp(sAt(pr, &cs, q), want, sSize(pr)) != 0) {
            CHECK(0, "%s: s element %ld (matrix %ld, value %ld) is %.17g, expected %.17g", what, q, k, i,
                  sValue(pr, &cs, q), sValue(pr, want, 0));
            return;
        }
    }
}

static void checkUntouched(int pr, const char *what)
{
    Expected none;
    clearExpected(pr, &none);
    checkArray(what, "a", ca, ROW, 1, 0, 0, 0, 0, &none, 0);
    checkArray(what, "u", cu, ROW, 1, 0, 0, 0, 0, &none, 1);
    checkArray(what, "v", cv, ROW, 1, 0, 0, 0, 0, &none, 2);
    checkS(pr, what, 0, 0, 0, &none);
}

typedef struct {
    const char *name;
    int layout, m, n, p, nu, nv, lda, ldu, ldv;
    double scale;
    int flat;
    int status[2]; /* of the c and the z function */
} Shape;

static void singleCalls(int pr)
{
    static const Shape shapes[] = {
        {"5x5, all of U and V, row-major, leading dimensions 5", ROW, 5, 5, 0, 5, 5, 5, 5, 5, 1.0, 0,
         {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"3x2 and 1 extra column, row-major, wide leading dimensions", ROW, 3, 2, 1, 3, 2, 7, 6, 4, 1.0, 0,
         {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"4x3 and 1 extra column, 3 columns of U, column-major", COL, 4, 3, 1, 3, 3, 6, 5, 4, 1.0, 0,
         {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"5x4 and 1 extra column, values only (u, v NULL), column-major", COL, 5, 4, 1, 0, 0, 7, 0, 0, 1.0, 0,
         {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"2x1 and 2 extra columns, row-major", ROW, 2, 1, 2, 2, 1, 3, 2, 1, 1.0, 0,
         {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"4x4 scaled to 1e39: singular values beyond float, column-major", COL, 4, 4, 0, 4, 4, 5, 4, 6, 1e39, 0,
         {VORNALT_OVERFLOW, VORNALT_SUCCESS}},
        {"4x3 and 1 extra column scaled to 1e-200 (A below either window), row-major", ROW, 4, 3, 1, 4, 3, 5, 4, 3,
         1e-200, 0, {VORNALT_SUCCESS, VORNALT_SUCCESS}},
        {"5x5 of elements 1e308: singular value beyond double, column-major", COL, 5, 5, 0, 5, 5, 5, 5, 5, 1e308,
         1, {VORNALT_OVERFLOW, VORNALT_OVERFLOW}},
    };
    size_t t;
    for (t = 0; t < sizeof shapes / sizeof shapes[0]; ++t) {
        const Shape *c = &shapes[t];
        const int want = c->status[pr];
        char what[128];
        Expected e;
        int index = -7, status;
        snprintf(what, sizeof what, "%s: %s", precisionName[pr], c->name);
        fill(pr);
        clearExpected(pr, &e);
        makeInput(&e, ca, c->layout, c->lda, 0, 0, c->m, c->n + c->p, c->scale, c->flat);
        status = svdx(pr, c->layout, c->m, c->n, c->p, c->nu, c->nv, ca, c->lda, &cs, c->nu > 0 ? cu : NULL,
                      c->ldu, c->nv > 0 ? cv : NULL, c->ldv, &index);
        runReference(pr, &e, c->m, c->n, c->p, c->nu, c->nv);
        CHECK(status == want && e.status == want, "%s: status %d, reference %d, expected %d", what, status,
              e.status, want);
        CHECK(index == e.index, "%s: index %d, reference %d", what, index, e.index);
        checkArray(what, "a", ca, c->layout, c->lda, 0, 1, c->m, c->n + c->p, &e, 0);
        checkS(pr, what, 0, 1, c->n, &e);
        checkArray(what, "u", cu, c->layout, c->ldu > 0 ? c->ldu : 1, 0, c->nu > 0, c->m, c->nu, &e, 1);
        checkArray(what, "v", cv, c->layout, c->ldv > 0 ? c->ldv : 1, 0, c->nv > 0, c->n, c->n, &e, 2);
    }
}

/* A NaN in row 1, column 2: NOT_FINITE with index 1*5 + 2, nothing written,
 * in either layout. */
static void notFinite(int pr)
{
    int layout;
    for (layout = ROW; layout <= COL; ++layout) {
        char what[64];
        Expected e;
        int index = -7, status;
        snprintf(what, sizeof what, "%s: NaN, layout %d", precisionName[pr], layout);
        fill(pr);
        clearExpected(pr, &e);
        makeInput(&e, ca, layout, 6, 0, 0, 3, 3, 1.0, 0);
        ca[2 * offset(layout, 6, 1, 2) + 1] = e.a[1][2][1] = NAN;
        status = svdx(pr, layout, 3, 3, 0, 3, 3, ca, 6, &cs, cu, 5, cv, 5, &index);
        CHECK(status == VORNALT_NOT_FINITE && index == 1 * D + 2, "%s: status %d, index %d", what, status, index);
        checkArray(what, "a", ca, layout, 6, 0, 1, 3, 3, &e, 0);
        checkS(pr, what, 0, 0, 3, &e);
        checkArray(what, "u", cu, layout, 5, 0, 0, 3, 3, &e, 1);
        checkArray(what, "v", cv, layout, 5, 0, 0, 3, 3, &e, 2);
    }
}

/* Three 3x3 matrices with one extra column, gaps between them, the middle
 * one with a NaN; 2 threads. */
static void batch(int pr)
{
    int layout;
    for (layout = ROW; layout <= COL; ++layout) {
        const int count = 3, m = 3, n = 3, p = 1, nu = 3, nv = 3;
        const int lda = layout == ROW ? 6 : 5, ldu = 4, ldv = 4;
        const int stridea = (layout == ROW ? m : n + p) * lda + 3, strides = n + 2;
        const int strideu = 3 * ldu + 1, stridev = 3 * ldv + 2;
        char what[64];
        Expected e[3];
        int status[3] = {-7, -7, -7}, index[3] = {-7, -7, -7}, failed, k;
        snprintf(what, sizeof what, "%s: batch, layout %d", precisionName[pr], layout);
        fill(pr);
        for (k = 0; k < count; ++k) {
            clearExpected(pr, &e[k]);
            makeInput(&e[k], ca, layout, lda, stridea, k, m, n + p, 1.0, 0);
        }
        ca[2 * (stridea + offset(layout, lda, 2, 1)) + 1] = e[1].a[2][1][1] = NAN;
        failed = svdxBatch(pr, layout, count, m, n, p, nu, nv, ca, lda, stridea, &cs, strides, cu, ldu, strideu,
                           cv, ldv, stridev, status, index, 2);
        for (k = 0; k < count; ++k) {
            runReference(pr, &e[k], m, n, p, nu, nv);
            CHECK(status[k] == e[k].status && index[k] == e[k].index,
                  "%s, matrix %d: status %d index %d, reference %d %d", what, k, status[k], index[k],
                  e[k].status, e[k].index);
        }
        CHECK(failed == 1 && e[1].status == VORNALT_NOT_FINITE && e[1].index == 2 * D + 1,
              "%s: %d failed, reference status %d index %d", what, failed, e[1].status, e[1].index);
        checkArray(what, "a", ca, layout, lda, stridea, count, m, n + p, e, 0);
        checkS(pr, what, strides, count, n, e);
        checkArray(what, "u", cu, layout, ldu, strideu, count, m, nu, e, 1);
        checkArray(what, "v", cv, layout, ldv, stridev, count, n, n, e, 2);
    }
}

/* vornalt_?svdx( layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index )
 * from a valid call (3x2, one extra column, all of U and V), one argument
 * wrong at a time. */
typedef struct {
    const char *name;
    int layout, m, nu, lda, ldu, ldv;
    int nullA, nullS, nullU, nullV;
    int number;
} BadCall;

/* vornalt_?svdx_batch from a valid call of 3 matrices (3x2, all of U and V,
 * row-major), one argument wrong at a time. */
typedef struct {
    const char *name;
    int count, lda, stridea, strides, ldu, threads;
    int nullA, nullS, nullStatus, nullIndex;
    int number; /* the argument's number, negative when returned */
} BadBatch;

static void argumentErrors(int pr)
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
    /* Those that leave no status to give return -number and write no
     * status; the others give every matrix BAD_ARGUMENT with the number and
     * return count. */
    static const BadBatch badBatch[] = {
        {"count -1", -1, 2, 6, 2, 3, 1, 0, 0, 0, 0, -2},
        {"a NULL", 3, 2, 6, 2, 3, 1, 1, 0, 0, 0, -8},
        {"s NULL", 3, 2, 6, 2, 3, 1, 0, 1, 0, 0, -11},
        {"status NULL", 3, 2, 6, 2, 3, 1, 0, 0, 1, 0, -19},
        {"index NULL", 3, 2, 6, 2, 3, 1, 0, 0, 0, 1, -20},
        {"threads -1", 3, 2, 6, 2, 3, -1, 0, 0, 0, 0, -21},
        {"status NULL before threads -1", 3, 2, 6, 2, 3, -1, 0, 0, 1, 0, -19},
        {"lda 1 below n + p", 3, 1, 6, 2, 3, 1, 0, 0, 0, 0, 9},
        {"stridea 5 below m*lda", 3, 2, 5, 2, 3, 1, 0, 0, 0, 0, 10},
        {"strides 1 below n", 3, 2, 6, 1, 3, 1, 0, 0, 0, 0, 12},
        {"ldu 2 below nu", 3, 2, 6, 2, 2, 1, 0, 0, 0, 0, 14},
    };
    size_t t;
    char what[64];
    int status, index, st[3], ix[3], k;
    for (t = 0; t < sizeof bad / sizeof bad[0]; ++t) {
        const BadCall *c = &bad[t];
        snprintf(what, sizeof what, "%s: %s", precisionName[pr], c->name);
        index = -7;
        fill(pr);
        status = svdx(pr, c->layout, c->m, 2, 1, c->nu, 2, c->nullA ? NULL : ca, c->lda, c->nullS ? NULL : &cs,
                      c->nullU ? NULL : cu, c->ldu, c->nullV ? NULL : cv, c->ldv, &index);
        CHECK(status == VORNALT_BAD_ARGUMENT && index == c->number, "%s: status %d, index %d, expected 1, %d", what,
              status, index, c->number);
        checkUntouched(pr, what);
    }
    for (t = 0; t < sizeof badBatch / sizeof badBatch[0]; ++t) {
        const BadBatch *c = &badBatch[t];
        const int written = c->number < 0 ? 0 : c->count;
        snprintf(what, sizeof what, "%s: batch %s", precisionName[pr], c->name);
        fill(pr);
        for (k = 0; k < 3; ++k) st[k] = ix[k] = -7;
        status = svdxBatch(pr, ROW, c->count, 3, 2, 0, 3, 2, c->nullA ? NULL : ca, c->lda, c->stridea,
                           c->nullS ? NULL : &cs, c->strides, cu, c->ldu, 9, cv, 2, 4, c->nullStatus ? NULL : st,
                           c->nullIndex ? NULL : ix, c->threads);
        CHECK(status == (c->number < 0 ? c->number : c->count), "%s: returns %d", what, status);
        for (k = 0; k < 3; ++k)
            CHECK(k < written ? st[k] == VORNALT_BAD_ARGUMENT && ix[k] == c->number : st[k] == -7 && ix[k] == -7,
                  "%s: matrix %d status %d index %d", what, k, st[k], ix[k]);
        checkUntouched(pr, what);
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

/* ---- The Hermitian eigensolver: vornalt_ceighx, vornalt_zeighx and their
 * batches against CEIGHX and ZEIGHX (reference.cpp), bit for bit: both
 * layouts and triangles, orders 1, 3 and 5, leading dimensions above n,
 * the triangle not read holding NaN; values only (v NULL); a batch with
 * gaps and a matrix with a NaN in the triangle read; the argument errors. */
int reference_ceighx(int n, char uplo, double a[][D][2], float w[], double v[][D][2], int *index);
int reference_zeighx(int n, char uplo, double a[][D][2], double w[], double v[][D][2], int *index);

static int eighx(int pr, int layout, int n, char uplo, const double *a, int lda, void *w, double *v, int ldv,
                 int *index)
{
    if (pr == C) return vornalt_ceighx(layout, n, uplo, a, lda, (float *)w, v, ldv, index);
    return vornalt_zeighx(layout, n, uplo, a, lda, (double *)w, v, ldv, index);
}

static int eighxBatch(int pr, int layout, int count, int n, char uplo, const double *a, int lda, int stridea,
                      void *w, int stridew, double *v, int ldv, int stridev, int *status, int *index, int threads)
{
    if (pr == C)
        return vornalt_ceighx_batch(layout, count, n, uplo, a, lda, stridea, (float *)w, stridew, v, ldv, stridev,
                                    status, index, threads);
    return vornalt_zeighx_batch(layout, count, n, uplo, a, lda, stridea, (double *)w, stridew, v, ldv, stridev,
                                status, index, threads);
}

/* Matrix k: the triangle uplo of a random Hermitian A (real diagonal) and NaN
 * in the other triangle, in the caller's array and in the reference's. */
static void makeHermitian(Expected *e, double *a, int layout, int lda, long stride, int k, int n, char uplo)
{
    int i, j;
    const int lower = uplo == 'L' || uplo == 'l';
    for (i = 0; i < n; ++i)
        for (j = 0; j < n; ++j) {
            const long q = 2 * (k * stride + offset(layout, lda, i, j));
            const int read = lower ? j <= i : j >= i;
            e->a[i][j][0] = a[q] = read ? next() : NAN;
            e->a[i][j][1] = a[q + 1] = !read ? NAN : i == j ? 0.0 : next();
        }
}

static void runReferenceEigh(int pr, Expected *e, int n, char uplo, int vectors)
{
    e->status = pr == C ? reference_ceighx(n, uplo, e->a, e->s.c, vectors ? e->v : NULL, &e->index)
                        : reference_zeighx(n, uplo, e->a, e->s.z, vectors ? e->v : NULL, &e->index);
}

static void eighCalls(int pr)
{
    static const int orders[3] = {1, 3, 5};
    static const char uplos[2] = {'L', 'u'};
    char what[96];
    int l, u, o, vectors;
    for (l = 0; l < 2; ++l)
        for (u = 0; u < 2; ++u)
            for (o = 0; o < 3; ++o)
                for (vectors = 1; vectors >= 0; --vectors) {
                    const int layout = l == 0 ? ROW : COL, n = orders[o], lda = n + 2, ldv = n + 1;
                    const char uplo = uplos[u];
                    Expected e;
                    int status, index = -1;
                    sprintf(what, "vornalt_%seighx %s n=%d uplo=%c%s", precisionName[pr], l == 0 ? "row" : "col",
                            n, uplo, vectors ? "" : " values only");
                    fill(pr);
                    clearExpected(pr, &e);
                    makeHermitian(&e, ca, layout, lda, 0, 0, n, uplo);
                    runReferenceEigh(pr, &e, n, uplo, vectors);
                    status = eighx(pr, layout, n, uplo, ca, lda, &cs, vectors ? cv : NULL, ldv, &index);
                    CHECK(status == VORNALT_SUCCESS && status == e.status, "%s: status %d, reference %d", what, status,
                          e.status);
                    CHECK(index == e.index, "%s: index %d, reference %d", what, index, e.index);
                    checkArray(what, "a", ca, layout, lda, 0, 1, n, n, &e, 0);
                    checkArray(what, "v", cv, layout, ldv, 0, vectors ? 1 : 0, n, n, &e, 2);
                    checkS(pr, what, 0, 1, n, &e);
                }

    /* The batch: three 4-by-4 matrices, column major, with gaps; matrix 1
     * has a NaN at row 1, column 3 of the upper triangle read: NOT_FINITE,
     * index 1*5 + 3, nothing of it written. */
    {
        const int n = 4, lda = 5, stridea = 5 * 4 + 3, strides = 6, ldv = 4, stridev = 4 * 4 + 1;
        Expected e[3];
        int status[3], index[3], k, failed;
        sprintf(what, "vornalt_%seighx_batch", precisionName[pr]);
        fill(pr);
        for (k = 0; k < 3; ++k) {
            clearExpected(pr, &e[k]);
            makeHermitian(&e[k], ca, COL, lda, stridea, k, n, 'U');
        }
        ca[2 * (stridea + offset(COL, lda, 1, 3))] = NAN;
        e[1].a[1][3][0] = NAN;
        for (k = 0; k < 3; ++k) runReferenceEigh(pr, &e[k], n, 'U', 1);
        failed = eighxBatch(pr, COL, 3, n, 'U', ca, lda, stridea, &cs, strides, cv, ldv, stridev, status, index, 2);
        CHECK(failed == 1, "%s: %d failed", what, failed);
        CHECK(e[1].status == VORNALT_NOT_FINITE && e[1].index == 1 * D + 3, "%s: reference %d %d", what, e[1].status,
              e[1].index);
        for (k = 0; k < 3; ++k)
            CHECK(status[k] == e[k].status && index[k] == e[k].index, "%s: matrix %d status %d index %d", what, k,
                  status[k], index[k]);
        checkArray(what, "a", ca, COL, lda, stridea, 3, n, n, e, 0);
        checkArray(what, "v", cv, COL, ldv, stridev, 3, n, n, e, 2);
        checkS(pr, what, strides, 3, n, e);
    }

    /* Argument errors: the number of the first wrong one, nothing written;
     * the batch's -i for those without which no status can be given. */
    {
        typedef struct {
            int layout, n;
            char uplo;
            int lda, ldv, nullA, nullW, single, batch;
        } Bad;
        static const Bad table[] = {
            {0, 3, 'L', 3, 3, 0, 0, 1, 1},   {ROW, 0, 'L', 3, 3, 0, 0, 2, 3}, {ROW, 6, 'L', 6, 6, 0, 0, 2, 3},
            {ROW, 3, 'X', 3, 3, 0, 0, 3, 4}, {COL, 3, 'U', 3, 3, 1, 0, 4, -5}, {COL, 3, 'U', 2, 3, 0, 0, 5, 6},
            {ROW, 3, 'L', 3, 3, 0, 1, 6, -8}, {ROW, 3, 'L', 3, 2, 0, 0, 8, 11},
        };
        size_t t;
        for (t = 0; t < sizeof table / sizeof table[0]; ++t) {
            const Bad *b = &table[t];
            int index = -1, status[2] = {-7, -7}, indices[2] = {-7, -7}, r;
            fill(pr);
            r = eighx(pr, b->layout, b->n, b->uplo, b->nullA ? NULL : ca, b->lda, b->nullW ? NULL : (void *)&cs, cv,
                      b->ldv, &index);
            CHECK(r == VORNALT_BAD_ARGUMENT && index == b->single, "vornalt_%seighx bad argument %d: status %d index %d",
                  precisionName[pr], (int)t, r, index);
            r = eighxBatch(pr, b->layout, 2, b->n, b->uplo, b->nullA ? NULL : ca, b->lda, 64, b->nullW ? NULL : (void *)&cs,
                           8, cv, b->ldv, 64, status, indices, 1);
            if (b->batch < 0)
                CHECK(r == b->batch, "vornalt_%seighx_batch bad argument %d: returned %d", precisionName[pr], (int)t, r);
            else
                CHECK(r == 2 && status[0] == VORNALT_BAD_ARGUMENT && indices[1] == b->batch,
                      "vornalt_%seighx_batch bad argument %d: returned %d, index %d", precisionName[pr], (int)t, r,
                      indices[1]);
            checkUntouched(pr, "eigh argument error");
        }
        {
            int status[2], indices[2];
            CHECK(eighxBatch(pr, ROW, -1, 3, 'L', ca, 3, 9, &cs, 3, cv, 3, 9, status, indices, 1) == -2, "count < 0");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 9, &cs, 3, cv, 3, 9, NULL, indices, 1) == -13, "status NULL");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 9, &cs, 3, cv, 3, 9, status, NULL, 1) == -14, "index NULL");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 9, &cs, 3, cv, 3, 9, status, indices, -1) == -15, "threads");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 8, &cs, 3, cv, 3, 9, status, indices, 1) == 2 &&
                      indices[0] == 7,
                  "stridea");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 9, &cs, 2, cv, 3, 9, status, indices, 1) == 2 &&
                      indices[0] == 9,
                  "stridew");
            CHECK(eighxBatch(pr, ROW, 2, 3, 'L', ca, 3, 9, &cs, 3, cv, 3, 8, status, indices, 1) == 2 &&
                      indices[0] == 12,
                  "stridev");
            checkUntouched(pr, "eigh batch argument error");
        }
    }
}

/* The polar factors and the nearest rotation from C: A = diag(2, 1, -0.5)
 * in column-major order with lda 4 has U = diag(1, 1, -1) (a reflection),
 * P = diag(2, 1, 0.5) and the nearest rotation I (the smallest value's
 * direction reversed); both precisions, to a few units of double. */
static void polarCalls(int pr)
{
    double a[2 * 4 * 3], u[2 * 4 * 3], p[2 * 3 * 3], r[2 * 3 * 3];
    float sc[3];
    double sz[3];
    const double diagA[3] = {2.0, 1.0, -0.5}, diagU[3] = {1.0, 1.0, -1.0}, diagP[3] = {2.0, 1.0, 0.5};
    int i, j, index = -1, status, statuses[2], indexes[2];
    memset(a, 0, sizeof a);
    for (i = 0; i < 3; ++i) a[2 * (i + 4 * i)] = diagA[i];
    status = pr == C ? vornalt_cpolar(VORNALT_COL_MAJOR, 3, 3, 'R', a, 4, u, 4, p, 3, sc, &index)
                     : vornalt_zpolar(VORNALT_COL_MAJOR, 3, 3, 'R', a, 4, u, 4, p, 3, sz, &index);
    CHECK(status == VORNALT_SUCCESS && index == 0, "%spolar: status %d index %d", precisionName[pr], status, index);
    for (i = 0; i < 3; ++i)
        for (j = 0; j < 3; ++j) {
            const double wantU = i == j ? diagU[i] : 0.0, wantP = i == j ? diagP[i] : 0.0;
            CHECK(fabs(u[2 * (i + 4 * j)] - wantU) < 1e-15 && fabs(u[2 * (i + 4 * j) + 1]) < 1e-15,
                  "%spolar: u(%d, %d) = %g", precisionName[pr], i, j, u[2 * (i + 4 * j)]);
            CHECK(fabs(p[2 * (i + 3 * j)] - wantP) < 1e-15, "%spolar: p(%d, %d) = %g", precisionName[pr], i, j,
                  p[2 * (i + 3 * j)]);
        }
    status = pr == C ? vornalt_crotation_batch(VORNALT_COL_MAJOR, 1, 3, a, 4, 12, r, 3, 9, statuses, indexes, 1)
                     : vornalt_zrotation_batch(VORNALT_COL_MAJOR, 1, 3, a, 4, 12, r, 3, 9, statuses, indexes, 1);
    CHECK(status == 0 && statuses[0] == VORNALT_SUCCESS, "%srotation_batch: %d", precisionName[pr], status);
    for (i = 0; i < 3; ++i)
        for (j = 0; j < 3; ++j)
            CHECK(fabs(r[2 * (i + 3 * j)] - (i == j ? 1.0 : 0.0)) < 1e-15, "%srotation: r(%d, %d) = %g",
                  precisionName[pr], i, j, r[2 * (i + 3 * j)]);
    status = pr == C ? vornalt_crotation(VORNALT_ROW_MAJOR, 6, a, 4, r, 3, &index)
                     : vornalt_zrotation(VORNALT_ROW_MAJOR, 6, a, 4, r, 3, &index);
    CHECK(status == VORNALT_BAD_ARGUMENT && index == 2, "%srotation: n = 6 gives %d, index %d", precisionName[pr],
          status, index);
}

int main(void)
{
    int pr;
    statusStrings();
    for (pr = C; pr <= Z; ++pr) {
        singleCalls(pr);
        notFinite(pr);
        batch(pr);
        argumentErrors(pr);
        eighCalls(pr);
        polarCalls(pr);
    }
    printf("%d checks, %d failed (library %s)\n", checks, failures, VORNALT_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
