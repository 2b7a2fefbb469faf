// phases-inl.h -- the lane engine for G vectors per lane group: the five
// phases of csvd.cpp, CSVDX's policy around them (policy.cpp), and the
// lanes' gather from and scatter to the caller's memory, written once over
// Real, the type of the routine's real scalars (float: CSVDX, double:
// ZSVDX), as csvd.cpp is. Included by engine.cpp once per instruction set,
// precision and group size, inside a namespace that defines Real and G (and
// N, D, Vd, Md, RoundOne, LoadPairs, StorePairs before it). No include
// guard: each inclusion is a separate engine.

constexpr int W = G * N;
static_assert(maxLaneTask % W == 0, "a claim holds whole lane groups");

#include "lane_values-inl.h"

// ---- Lane masks and masked stores -----------------------------------------

#if defined(VORNALT_LANE_COUNTS)
// The counts of tools/qr_steps lanes (laneSweepCounts): one sweep position
// run by the group, with the lanes of m taking part; one QR sweep in each
// lane of m.
HWY_INLINE void countSweepPosition(const M& m)
{
    const D d;
    LaneSweepCounts& counts = laneSweepCounts();
    counts.executed += W;
    for (int g = 0; g < G; ++g) counts.needed += std::int64_t(hn::CountTrue(d, m.x[g]));
}
HWY_INLINE void countSweeps(const M& m)
{
    const D d;
    for (int g = 0; g < G; ++g) laneSweepCounts().sweeps += std::int64_t(hn::CountTrue(d, m.x[g]));
}
#endif

// Masked store: p takes x in the lanes of m and keeps its value elsewhere.
HWY_INLINE void put(double* p, const M& m, const V& x) { Store(where(m, x, Load(p)), p); }

// A mask that knows whether it holds every lane, as the masks of the
// Householder steps, the sweeps and the back transformation mostly do: a
// store under it is then a plain store.
struct Act {
    M m;
    bool full;
    explicit Act(const M& mask) : m(mask), full(all(mask)) {}
};
HWY_INLINE void put(double* p, const Act& act, const V& x)
{
    if (act.full)
        Store(x, p);
    else
        put(p, act.m, x);
}

// ---- The working storage of one lane group --------------------------------

// A matrix argument of decompose, one double per lane for each part.
struct LaneMatrix {
    alignas(64) double re[MaxDim][MaxDim][W];
    alignas(64) double im[MaxDim][MaxDim][W];

    C get(int i, int j) const { return {Load(re[i][j]), Load(im[i][j])}; }
    void set(int i, int j, const C& x)
    {
        Store(x.re, re[i][j]);
        Store(x.im, im[i][j]);
    }
    // Element (i, j) takes x in the lanes of m.
    template <class Mask>
    void set(int i, int j, const Mask& m, const C& x)
    {
        put(re[i][j], m, x.re);
        put(im[i][j], m, x.im);
    }
};

// csvd.cpp's Work and the arguments a, s, u, v of W matrices.
struct Work {
    LaneMatrix a, u, v;
    alignas(64) double s[MaxDim][W];
    alignas(64) double b[MaxDim][W];  // diagonal of the bidiagonal form
    alignas(64) double c[MaxDim][W];  // superdiagonal: c[k] is row k-1, column k; c[0] = 0
    alignas(64) double t[MaxDim][W];  // working superdiagonal of the QR diagonalization
    V eta, tol, eps;
    int m, n, nu, nv, np, nM1;
    bool stream;  // U and V streamed past the caches (streamedOutputBytes)
    // A lane group's block of U or V as the caller's stack holds it, on
    // its way to memory by streaming stores.
    alignas(64) double staged[W * MaxDim * MaxDim * 2];
};

// pick: element l of the column (get(l)) for each lane's own index Lv,
// l in lo..hi; the lanes' Lv lie there. put: the same element takes x in the
// lanes of mask.
template <class Get>
HWY_INLINE V pick(const V& Lv, int lo, int hi, Get get)
{
    V r = Load(get(lo));
    for (int l = lo + 1; l <= hi; ++l) r = where(Eq(Lv, Set(double(l))), Load(get(l)), r);
    return r;
}
template <class Get>
HWY_INLINE void putAt(const V& Lv, int lo, int hi, const M& mask, const V& x, Get get)
{
    for (int l = lo; l <= hi; ++l) {
        const M at = mask & Eq(Lv, Set(double(l)));
        if (!none(at)) put(get(l), at, x);
    }
}

// Phase 1. Householder bidiagonalization. The zero tests z > tol become the
// mask act; a lane whose column (row) part is negligible idles through the
// step and keeps its a.
void householderBidiagonalize(Work& wk)
{
    LaneMatrix& a = wk.a;
    const int m = wk.m, n = wk.n, np = wk.np;
    V z, w;
    C q;
    int i, j, k, k1;

    for (k = 0;; k = k1) {
        k1 = k + 1;

        // Column step: eliminate a[k+1..m-1][k].
        z = Set(0.0);
        for (i = k; i < m; ++i) z = R(norm(a.get(i, k)) + z);
        Store(Set(0.0), wk.b[k]);
        Act act(Gt(z, wk.tol));
        if (!none(act.m)) {  // lanes outside act idle
            z = R(Sqrt(z));
            Store(where(act.m, z, Set(0.0)), wk.b[k]);
            w = R(magnitude(a.get(k, k)));
            q = unitFactor(a.get(k, k), w);
            a.set(k, k, act, q * (z + w));
            for (j = k1; j < np; ++j) {
                q = {Set(0.0), Set(0.0)};
                for (i = k; i < m; ++i) q = q + conj(a.get(i, k)) * a.get(i, j);
                q = q / (z * (z + w));
                for (i = k; i < m; ++i) a.set(i, j, act, a.get(i, j) - q * a.get(i, k));
            }
            // Row phase factor: makes the new diagonal element real.
            q = -conj(a.get(k, k)) / abs(a.get(k, k));
            for (j = k1; j < np; ++j) a.set(k, j, act, a.get(k, j) * q);
        }
        if (k == wk.nM1) break;

        // Row step: eliminate a[k][k+2..n-1]; A's columns only.
        z = Set(0.0);
        for (j = k1; j < n; ++j) z = R(norm(a.get(k, j)) + z);
        Store(Set(0.0), wk.c[k1]);
        act = Act(Gt(z, wk.tol));
        if (!none(act.m)) {  // lanes outside act idle
            z = R(Sqrt(z));
            Store(where(act.m, z, Set(0.0)), wk.c[k1]);
            w = R(magnitude(a.get(k, k1)));
            q = unitFactor(a.get(k, k1), w);
            a.set(k, k1, act, q * (z + w));
            for (i = k1; i < m; ++i) {
                q = {Set(0.0), Set(0.0)};
                for (j = k1; j < n; ++j) q = q + conj(a.get(k, j)) * a.get(i, j);
                q = q / (z * (z + w));
                for (j = k1; j < n; ++j) a.set(i, j, act, a.get(i, j) - q * a.get(k, j));
            }
            // Column phase factor: makes the new superdiagonal element real.
            q = -conj(a.get(k, k1)) / abs(a.get(k, k1));
            for (i = k1; i < m; ++i) a.set(i, k1, act, a.get(i, k1) * q);
        }
    }
}

// Phase 2. Tolerance and initial U and V. eps is each lane's own.
void setToleranceAndStartUV(Work& wk)
{
    const int m = wk.m, n = wk.n, nu = wk.nu, nv = wk.nv;
    int i, j, k;

    wk.eps = Set(0.0);
    for (k = 0; k < n; ++k) {
        const V s = Load(wk.b[k]);
        const V t = Load(wk.c[k]);
        Store(s, wk.s[k]);
        Store(t, wk.t[k]);
        wk.eps = where(Gt(t + s, wk.eps), R(t + s), wk.eps);
    }
    wk.eps = R(wk.eta * wk.eps);

    const C zero{Set(0.0), Set(0.0)}, one{Set(1.0), Set(0.0)};
    if (nu > 0) {
        for (j = 0; j < nu; ++j) {
            for (i = 0; i < m; ++i) wk.u.set(i, j, zero);
            wk.u.set(j, j, one);
        }
    }
    if (nv > 0) {
        for (j = 0; j < nv; ++j) {
            for (i = 0; i < n; ++i) wk.v.set(i, j, zero);
            wk.v.set(j, j, one);
        }
    }
}

// Phase 3. QR diagonalization. All lanes take the same k; at each k a lane
// repeats QR steps (split test, cancellation, convergence test, shift,
// sweep) until its own t[k] is negligible or it reaches the bound, and then
// idles until every lane has. L and L1 are per lane (Lv): loops over i
// run over every index any lane needs, each lane taking part where i is in
// its own range. As in csvd.cpp, the rotations of u and v read and write
// real parts only.
void qrDiagonalize(Work& wk, int maxSteps, int unconverged[W])
{
    double(*const s)[W] = wk.s;
    double(*const t)[W] = wk.t;
    LaneMatrix& a = wk.a;
    LaneMatrix& u = wk.u;
    LaneMatrix& v = wk.v;
    const V eps = wk.eps;
    const int n = wk.n, nu = wk.nu, nv = wk.nv, np = wk.np;
    V cs, sn, f, g, h, w, x, y;
    C q, r;
    int i, j, k;

    for (k = wk.nM1; k >= 0; --k) {
        V steps = Set(0.0);
        M active = allLanes();  // lanes still iterating at this k
        for (;;) {
            // Split test: each lane's L, the largest l <= k with t[l]
            // negligible (or l = 0), and whether s[l-1] is negligible
            // first (cancel). A lane stops its search at its L.
            V Lv = Set(double(k));
            M cancel = noLanes();
            M found = !active;
            for (int l = k; l >= 0 && !all(found); --l) {
                const M split = l == 0 ? allLanes() : Le(Abs(Load(t[l])), eps);
                const M canc = l == 0 ? noLanes() : (!split) & Le(Abs(Load(s[l - 1])), eps);
                const M here = (!found) & (split | canc);
                Lv = where(here, Set(double(l)), Lv);
                cancel = cancel | ((!found) & canc);
                found = found | here;
            }

            // Cancellation of t[L] in the lanes of cancel: rotations of row
            // L-1 against rows L..k. A lane leaves (broken) where its f is
            // negligible and idles for the remaining i.
            if (!none(cancel)) {
                const V L1v = Lv - Set(1.0);
                cs = Set(0.0);
                sn = Set(1.0);
                M live = cancel;
                for (i = 1; i <= k && !none(live); ++i) {
                    const M on = live & Le(Lv, Set(double(i)));  // i in L..k
                    if (none(on)) continue;
                    f = R(sn * Load(t[i]));
                    put(t[i], on, R(cs * Load(t[i])));
                    const M broken = on & Le(Abs(f), eps);
                    live = live & !broken;
                    const M rot = on & !broken;
                    if (none(rot)) continue;
                    h = Load(s[i]);
                    w = R(magnitude(C{f, h}));
                    put(s[i], rot, w);
                    const C rs = ratios(C{h, f}, w);
                    cs = where(rot, R(rs.re), cs);
                    sn = where(rot, R(Neg(rs.im)), sn);
                    if (nu > 0) {
                        for (j = 0; j < n; ++j) {
                            x = R(pick(L1v, 0, i - 1, [&](int l) { return u.re[j][l]; }));
                            y = R(Load(u.re[j][i]));
                            putAt(L1v, 0, i - 1, rot, x * cs + y * sn, [&](int l) { return u.re[j][l]; });
                            put(u.re[j][i], rot, y * cs - x * sn);
                        }
                    }
                    if (np != n) {
                        for (j = n; j < np; ++j) {
                            q = {pick(L1v, 0, i - 1, [&](int l) { return a.re[l][j]; }),
                                 pick(L1v, 0, i - 1, [&](int l) { return a.im[l][j]; })};
                            r = a.get(i, j);
                            const C qn = q * cs + r * sn;
                            putAt(L1v, 0, i - 1, rot, qn.re, [&](int l) { return a.re[l][j]; });
                            putAt(L1v, 0, i - 1, rot, qn.im, [&](int l) { return a.im[l][j]; });
                            a.set(i, j, rot, r * cs - q * sn);
                        }
                    }
                }
            }

            // Convergence test. A converged lane, or one at the bound,
            // leaves and idles for the rest of this k.
            const M converged = active & Eq(Lv, Set(double(k)));
            const M bound = active & !converged & Eq(steps, Set(double(maxSteps)));
            if (!none(bound)) {
                bool hit[W];
                lanesOf(bound, hit);
                for (int l = 0; l < W; ++l)
                    if (hit[l] && unconverged[l] < 0) unconverged[l] = k;
            }
            active = active & !converged & !bound;
            if (none(active)) break;
            steps = where(active, steps + Set(1.0), steps);
#if defined(VORNALT_LANE_COUNTS)
            countSweeps(active);
#endif

            // Origin shift from the trailing 2-by-2 block; each formula is
            // one double expression rounded once.
            w = Load(s[k]);
            x = pick(Lv, 0, k - 1, [&](int l) { return s[l]; });
            y = Load(s[k - 1]);
            g = Load(t[k - 1]);
            h = Load(t[k]);
            f = R(((y - w) * (y + w) + (g - h) * (g + h)) / (Set(2.0) * h * y));
            g = R(Sqrt(f * f + Set(1.0)));
            g = where(Lt(f, Set(0.0)), Neg(g), g);
            f = R(((x - w) * (x + w) + (y / (f + g) - h) * h) / x);

            // QR sweep over L..k: lane by lane from its own L1 = L + 1.
            // f, x, cs and sn carry from one i to the next; a lane before
            // its L1 idles and keeps them.
            cs = Set(1.0);
            sn = Set(1.0);
            for (i = 1; i <= k; ++i) {
                const Act on(active & Lt(Lv, Set(double(i))));  // i in L1..k
                if (none(on.m)) continue;
#if defined(VORNALT_LANE_COUNTS)
                countSweepPosition(on.m);
#endif
                V gi = Load(t[i]);
                V yi = Load(s[i]);
                V hi = R(sn * gi);
                gi = R(cs * gi);

                // Rotation of columns i-1 and i. A zero pair is rotated by
                // the identity rather than by 0/0.
                V wi = R(magnitude(C{hi, f}));
                put(t[i - 1], on, wi);
                M zero = Eq(wi, Set(0.0));
                C rs = ratios(C{f, hi}, wi);
                V csi = where(zero, Set(1.0), R(rs.re));
                V sni = where(zero, Set(0.0), R(rs.im));
                V fi = R(x * csi + gi * sni);
                gi = R(gi * csi - x * sni);
                hi = R(yi * sni);
                yi = R(yi * csi);
                if (nv > 0) {
                    for (j = 0; j < n; ++j) {
                        const V xv = R(Load(v.re[j][i - 1]));
                        const V wv = R(Load(v.re[j][i]));
                        put(v.re[j][i - 1], on, xv * csi + wv * sni);
                        put(v.re[j][i], on, wv * csi - xv * sni);
                    }
                }

                // Rotation of rows i-1 and i.
                wi = R(magnitude(C{hi, fi}));
                put(s[i - 1], on, wi);
                zero = Eq(wi, Set(0.0));
                rs = ratios(C{fi, hi}, wi);
                csi = where(zero, Set(1.0), R(rs.re));
                sni = where(zero, Set(0.0), R(rs.im));
                fi = R(csi * gi + sni * yi);
                const V xi = R(csi * yi - sni * gi);
                if (nu > 0) {
                    for (j = 0; j < n; ++j) {
                        const V yu = R(Load(u.re[j][i - 1]));
                        const V wu = R(Load(u.re[j][i]));
                        put(u.re[j][i - 1], on, yu * csi + wu * sni);
                        put(u.re[j][i], on, wu * csi - yu * sni);
                    }
                }
                if (np != n) {
                    for (j = n; j < np; ++j) {
                        q = a.get(i - 1, j);
                        r = a.get(i, j);
                        a.set(i - 1, j, on, q * csi + r * sni);
                        a.set(i, j, on, r * csi - q * sni);
                    }
                }
                f = where(on.m, fi, f);
                x = where(on.m, xi, x);
                cs = where(on.m, csi, cs);
                sn = where(on.m, sni, sn);
            }
            putAt(Lv, 0, k - 1, active, Set(0.0), [&](int l) { return t[l]; });
            put(t[k], active, f);
            put(s[k], active, x);
        }

        // Convergence: a negative value is made positive and its column of
        // v negated.
        w = Load(s[k]);
        const M negative = Lt(w, Set(0.0));
        if (!none(negative)) {
            put(s[k], negative, Neg(w));
            if (nv > 0) {
                for (j = 0; j < n; ++j) v.set(j, k, negative, -v.get(j, k));
            }
        }
    }
}

// Phase 4. Ordering of singular values: each lane's own selection sort; a
// lane whose largest remaining value is already in place (j == k) idles.
void sortSingularValues(Work& wk)
{
    double(*const s)[W] = wk.s;
    LaneMatrix& a = wk.a;
    LaneMatrix& u = wk.u;
    LaneMatrix& v = wk.v;
    const int n = wk.n, nu = wk.nu, nv = wk.nv, np = wk.np;
    V g, jv;
    int i, k;

    for (k = 0; k < n; ++k) {
        g = Set(-1.0);
        jv = Set(double(k));
        for (i = k; i < n; ++i) {
            const V si = Load(s[i]);
            const M larger = Gt(si, g);
            g = where(larger, si, g);
            jv = where(larger, Set(double(i)), jv);
        }
        const M moved = !Eq(jv, Set(double(k)));
        if (none(moved)) continue;
        for (int j = k + 1; j < n; ++j) {
            const M at = Eq(jv, Set(double(j)));
            if (none(at)) continue;
            put(s[j], at, Load(s[k]));
            if (nv > 0) {
                for (i = 0; i < n; ++i) {
                    const C q = v.get(i, j);
                    v.set(i, j, at, v.get(i, k));
                    v.set(i, k, at, q);
                }
            }
            if (nu > 0) {
                for (i = 0; i < n; ++i) {
                    const C q = u.get(i, j);
                    u.set(i, j, at, u.get(i, k));
                    u.set(i, k, at, q);
                }
            }
            if (n != np) {
                for (i = n; i < np; ++i) {
                    const C q = a.get(j, i);
                    a.set(j, i, at, a.get(k, i));
                    a.set(k, i, at, q);
                }
            }
        }
        put(s[k], moved, g);
    }
}

// Phase 5. Back transformation. A lane whose b[k] (c[k+1]) is 0 idles
// through that step.
void backTransform(Work& wk)
{
    LaneMatrix& a = wk.a;
    LaneMatrix& u = wk.u;
    LaneMatrix& v = wk.v;
    const int m = wk.m, n = wk.n, nu = wk.nu, nv = wk.nv;
    C q;
    V d;
    int i, j, k, k1;

    if (nu > 0) {
        for (k = wk.nM1; k >= 0; --k) {
            const Act act(!Eq(Load(wk.b[k]), Set(0.0)));
            if (none(act.m)) continue;
            const V akk = abs(a.get(k, k));
            q = -a.get(k, k) / akk;
            for (j = 0; j < nu; ++j) u.set(k, j, act, u.get(k, j) * q);
            d = akk * Load(wk.b[k]);
            for (j = 0; j < nu; ++j) {
                q = {Set(0.0), Set(0.0)};
                for (i = k; i < m; ++i) q = q + conj(a.get(i, k)) * u.get(i, j);
                q = q / d;
                for (i = k; i < m; ++i) u.set(i, j, act, u.get(i, j) - q * a.get(i, k));
            }
        }
    }

    if (nv > 0 && n > 1) {
        for (k = n - 2; k >= 0; --k) {
            k1 = k + 1;
            const Act act(!Eq(Load(wk.c[k1]), Set(0.0)));
            if (none(act.m)) continue;
            const V akk1 = abs(a.get(k, k1));
            q = -conj(a.get(k, k1)) / akk1;
            for (j = 0; j < nv; ++j) v.set(k1, j, act, v.get(k1, j) * q);
            d = akk1 * Load(wk.c[k1]);
            for (j = 0; j < nv; ++j) {
                q = {Set(0.0), Set(0.0)};
                for (i = k1; i < n; ++i) q = q + a.get(k, i) * v.get(i, j);
                q = q / d;
                for (i = k1; i < n; ++i) v.set(i, j, act, v.get(i, j) - q * conj(a.get(k, i)));
            }
        }
    }
}

// ---- The entry policy in the lanes ----------------------------------------
//
// CSVDX's policy around the phases (decomposeWithStatus and policy.cpp), the
// same operations in the same order for every lane: firstNotFinite,
// scaleIntoWindow (largestPart, scaleExponent, the scaling of A and of B),
// the phases, finish (the unscaling, the finiteness of the results, the
// status). A lane whose matrix takes another path is masked: a matrix with
// a non-finite element leaves before the phases (its lane is zeroed and
// idles through them); a matrix outside the working window, which the
// random, graded and rank-deficient matrices of a batch never are, is
// scaled and unscaled by policy.cpp's ldexp on its own lane, the rest
// passing by.

// Every part of rows 0..m-1, columns j0..j1-1 finite, lane by lane: x * 0 is
// 0 for a finite x and NaN for an infinite or NaN one, and a sum is NaN
// where one of its terms is.
HWY_INLINE M finiteParts(const LaneMatrix& x, int m, int j0, int j1)
{
    V re = Set(0.0), im = Set(0.0);
    const V zero = Set(0.0);
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) {
            re = re + Load(x.re[i][j]) * zero;
            im = im + Load(x.im[i][j]) * zero;
        }
    const V sum = re + im;
    return Eq(sum, sum);
}

// firstNotFinite of policy.cpp for lane l: the first non-finite element of
// the m-by-np block in row-major order, as row * MaxDim + column, or -1.
int firstNotFinite(const LaneMatrix& a, int l, int m, int np)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
            if (!std::isfinite(a.re[i][j][l]) || !std::isfinite(a.im[i][j][l])) return i * MaxDim + j;
    return -1;
}

// largestPart of policy.cpp in every lane: the largest magnitude of a real
// or imaginary part of rows 0..m-1, columns j0..j1-1 (no NaN reaches it).
HWY_INLINE V largestPart(const LaneMatrix& a, int m, int j0, int j1)
{
    V big = Set(0.0);
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) big = Max(big, Max(Abs(Load(a.re[i][j])), Abs(Load(a.im[i][j]))));
    return big;
}

// The lanes whose block (largest part big) scaleExponent does not take as
// it stands: neither zero nor inside [lo, hi].
HWY_INLINE M outsideWindow(const V& big, double lo, double hi)
{
    return (!Eq(big, Set(0.0))) & !(Le(Set(lo), big) & Le(big, Set(hi)));
}

// scaleBlock of policy.cpp on lane l.
void scaleBlock(LaneMatrix& a, int l, int m, int j0, int j1, int k)
{
    if (k == 0) return;
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) {
            a.re[i][j][l] = std::ldexp(a.re[i][j][l], k);
            a.im[i][j][l] = std::ldexp(a.im[i][j][l], k);
        }
}

// scaleIntoWindow of policy.cpp in every lane: the scaling of A and of B
// chosen and applied; scale[l] is lane l's. Returns whether a lane scaled.
bool scaleIntoWindow(Work& wk, Scaling scale[W])
{
    const int m = wk.m, n = wk.n, np = wk.np;
    const V bigA = largestPart(wk.a, m, 0, n);
    M outside = outsideWindow(bigA, Arithmetic<Real>::windowLo, Arithmetic<Real>::windowHi);
    V bigB = Set(0.0);
    if (np > n) {
        bigB = largestPart(wk.a, m, n, np);
        outside = outside | outsideWindow(bigB, Arithmetic<Real>::windowLoB, Arithmetic<Real>::windowHiB);
    }
    for (int l = 0; l < W; ++l) scale[l] = {0, 0};
    if (none(outside)) return false;
    HWY_ALIGN double bigs[2][W];
    Store(bigA, bigs[0]);
    Store(bigB, bigs[1]);
    for (int l = 0; l < W; ++l) {
        scale[l] = {scaleExponent(bigs[0][l], Arithmetic<Real>::windowLo, Arithmetic<Real>::windowHi),
                    scaleExponent(bigs[1][l], Arithmetic<Real>::windowLoB, Arithmetic<Real>::windowHiB)};
        scaleBlock(wk.a, l, m, 0, n, scale[l].a);
        scaleBlock(wk.a, l, m, n, np, scale[l].b);
    }
    return true;
}

// finish of policy.cpp in every lane: s and the extra columns scaled back
// (on the lanes that were scaled; s not with keepScaled), then the status:
// Overflow where a result is not finite, NoConvergence where
// unconverged[l] >= 0, else Success.
void finish(Work& wk, const Scaling scale[W], bool scaled, bool keepScaled, const int unconverged[W],
            CSVDResult status[W])
{
    const int m = wk.m, n = wk.n, np = wk.np, nu = wk.nu, nv = wk.nv;
    if (scaled) {
        for (int l = 0; l < W; ++l) {
            if (scale[l].a != 0 && !keepScaled)
                for (int i = 0; i < n; ++i) wk.s[i][l] = double(Real(std::ldexp(wk.s[i][l], -scale[l].a)));
            scaleBlock(wk.a, l, m, n, np, -scale[l].b);
        }
    }

    V sum = Set(0.0);
    for (int i = 0; i < n; ++i) sum = sum + Load(wk.s[i]) * Set(0.0);
    M ok = Eq(sum, sum);
    if (np > n) ok = ok & finiteParts(wk.a, m, n, np);
    if (nu > 0) ok = ok & finiteParts(wk.u, m, 0, nu);
    if (nv > 0) ok = ok & finiteParts(wk.v, n, 0, n);
    bool fine[W];
    lanesOf(ok, fine);
    for (int l = 0; l < W; ++l) {
        if (!fine[l])
            status[l] = {CSVDStatus::Overflow, 0};
        else if (unconverged[l] >= 0)
            status[l] = {CSVDStatus::NoConvergence, unconverged[l]};
        else
            status[l] = {CSVDStatus::Success, 0};
    }
}

// ---- From the caller's memory to the lanes and back ------------------------

// Rows 0..rows-1, columns 0..cols-1 of matrix k of the stack x into columns
// j0.. of lane l of `to`, and back: each element read and written in its
// own type through the stack's strides.
template <Element E>
void gatherLane(const MatrixStack& x, std::ptrdiff_t k, LaneMatrix& to, int l, int rows, int j0, int cols)
{
    const char* base = stack_io::at(x.base, k * x.matrix);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            double re, im;
            stack_io::readElement<E>(base + i * x.row + j * x.col, re, im);
            to.re[i][j0 + j][l] = re;
            to.im[i][j0 + j][l] = x.conj ? -im : im;
        }
}
template <Element E>
void scatterLane(const MatrixStack& x, std::ptrdiff_t k, const LaneMatrix& from, int l, int rows, int j0, int cols)
{
    char* base = stack_io::at(x.base, k * x.matrix);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double im = from.im[i][j0 + j][l];
            stack_io::writeElement<E>(base + i * x.row + j * x.col, from.re[i][j0 + j][l], x.conj ? -im : im);
        }
}

// A full group of complex128 matrices (the common stack): N lanes at a time
// by LoadPairs and StorePairs.
void gatherWhole(const MatrixStack& x, std::ptrdiff_t first, LaneMatrix& to, int rows, int j0, int cols)
{
    const char* base[W];
    for (int l = 0; l < W; ++l) base[l] = stack_io::at(x.base, (first + l) * x.matrix);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const std::ptrdiff_t offset = i * x.row + j * x.col;
            V re, im;
            for (int g = 0; g < G; ++g) LoadPairs(base + g * N, offset, re.x[g], im.x[g]);
            Store(re, to.re[i][j0 + j]);
            Store(x.conj ? Neg(im) : im, to.im[i][j0 + j]);
        }
}
void scatterWhole(const MatrixStack& x, std::ptrdiff_t first, const LaneMatrix& from, int rows, int j0, int cols)
{
    char* base[W];
    for (int l = 0; l < W; ++l) base[l] = stack_io::at(x.base, (first + l) * x.matrix);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const std::ptrdiff_t offset = i * x.row + j * x.col;
            const V re = Load(from.re[i][j0 + j]), im = Load(from.im[i][j0 + j]);
            const V imOut = x.conj ? Neg(im) : im;
            for (int g = 0; g < G; ++g) StorePairs(base + g * N, offset, re.x[g], imOut.x[g]);
        }
}

// ---- Outputs streamed past the caches ------------------------------------
//
// A call that writes more U and V than the caches hold writes lines that
// the caches do not have, and a plain store first reads its line from
// memory: on 3-by-3 batches of a million those reads added 0.12 to 0.16 of
// the time the call takes in the cache. Where a lane group's W matrices of
// a stack fill one range of bytes (dense: each matrix's elements back to
// back in either order, the next matrix right after), the group's block
// goes to wk.staged as the stack lays it out and from there to memory by
// streaming stores, whole lines that are not read first; the partial lines
// at either end of the range, which it shares with its neighbours, take
// plain stores. Moves only: every bit as it is.

// Rows 0..rows-1, columns 0..cols-1 of every matrix of x, and nothing else,
// fill the bytes from one matrix's start to the next.
bool dense(const MatrixStack& x, int rows, int cols)
{
    const std::ptrdiff_t element = stack_io::elementBytes(x.type);
    const bool rowMajor = x.col == element && x.row == cols * element;
    const bool columnMajor = x.row == element && x.col == rows * element;
    return (rowMajor || columnMajor) && x.matrix == rows * cols * element;
}

// The page holding p is in memory. A new array's pages are not until they
// are first written, and the kernel zeroes each as it maps it, which leaves
// its lines in the caches, where plain stores cost less than streaming ones
// (measured: 3-by-3 outputs of a million in new pages took 1.04 to 1.14
// times as long streamed); the pages of an array that was written before
// are, and past the size of the caches its lines mostly are not cached.
bool resident(const void* p)
{
#if defined(__unix__)
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1));
    return mincore(start, 1, &in) == 0 && (in & 1) != 0;
#else
    (void)p;
    return false;
#endif
}

// bytes from `from` to `to`: the whole lines by streaming stores, the rest
// by plain ones.
void streamOut(char* to, const char* from, std::ptrdiff_t bytes)
{
    const D d;
    constexpr std::ptrdiff_t line = 64, vector = std::ptrdiff_t(sizeof(double)) * N;
    const std::ptrdiff_t misaligned = std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(to) % line);
    const std::ptrdiff_t head = std::min(bytes, misaligned == 0 ? 0 : line - misaligned);
    const std::ptrdiff_t whole = head + (bytes - head) / line * line;
    std::memcpy(to, from, std::size_t(head));
    for (std::ptrdiff_t b = head; b < whole; b += vector)
        hn::Stream(hn::LoadU(d, reinterpret_cast<const double*>(from + b)), d, reinterpret_cast<double*>(to + b));
    std::memcpy(to + whole, from + whole, std::size_t(bytes - whole));
}

// Matrices first..first+lanes-1 into lanes 0..lanes-1: A in columns
// 0..n-1, B beside it. A lane without a matrix is zero: a zero matrix needs
// no QR step, so the lane idles.
void gatherLanes(const StridedCall& c, std::ptrdiff_t first, int lanes, Work& wk)
{
    const int m = wk.m, n = wk.n, np = wk.np;
    if (lanes == W && c.a.type == Element::Complex128)
        gatherWhole(c.a, first, wk.a, m, 0, n);
    else
        stack_io::withElement(c.a.type, [&](auto type) {
            for (int l = 0; l < lanes; ++l) gatherLane<decltype(type)::value>(c.a, first + l, wk.a, l, m, 0, n);
        });
    if (np > n) {
        if (lanes == W && c.b.type == Element::Complex128)
            gatherWhole(c.b, first, wk.a, m, n, np - n);
        else
            stack_io::withElement(c.b.type, [&](auto type) {
                for (int l = 0; l < lanes; ++l)
                    gatherLane<decltype(type)::value>(c.b, first + l, wk.a, l, m, n, np - n);
            });
    }
    for (int l = lanes; l < W; ++l)
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < np; ++j) wk.a.re[i][j][l] = wk.a.im[i][j][l] = 0.0;
}

// Every lane of the group writes.
bool everyLane(const bool write[W])
{
    for (int l = 0; l < W; ++l)
        if (!write[l]) return false;
    return true;
}

// Rows 0..rows-1, columns j0..j0+cols-1 of x to matrix first+l of the
// stack `to`, for the lanes l of `write`.
void scatterLanes(const MatrixStack& to, std::ptrdiff_t first, const bool write[W], const LaneMatrix& x, int rows,
                  int j0, int cols)
{
    if (!to.base) return;
    if (to.type == Element::Complex128 && everyLane(write)) {
        scatterWhole(to, first, x, rows, j0, cols);
        return;
    }
    stack_io::withElement(to.type, [&](auto type) {
        for (int l = 0; l < W; ++l)
            if (write[l]) scatterLane<decltype(type)::value>(to, first + l, x, l, rows, j0, cols);
    });
}

// U or V (rows 0..rows-1, columns 0..cols-1 of x) to the stack `to`: past
// the caches where the call streams them and the group's block is dense.
void scatterVectors(const MatrixStack& to, std::ptrdiff_t first, const bool write[W], const LaneMatrix& x, int rows,
                    int cols, Work& wk)
{
    if (wk.stream && everyLane(write) && dense(to, rows, cols)) {
        MatrixStack staged = to;
        staged.base = wk.staged;
        scatterLanes(staged, 0, write, x, rows, 0, cols);
        streamOut(static_cast<char*>(stack_io::at(to.base, first * to.matrix)),
                  reinterpret_cast<const char*>(wk.staged), W * to.matrix);
        return;
    }
    scatterLanes(to, first, write, x, rows, 0, cols);
}

// Lanes 0..lanes-1 of one lane group: matrices first..first+lanes-1 of the
// call, through the policy and the phases. Returns the number that failed.
std::ptrdiff_t runGroup(const StridedCall& c, int maxSteps, std::ptrdiff_t first, int lanes, Work& wk)
{
    const int m = wk.m, n = wk.n, np = wk.np, nu = wk.nu, nv = wk.nv;
    std::ptrdiff_t failed = 0;
    gatherLanes(c, first, lanes, wk);

    // firstNotFinite: such a matrix has its status and leaves; its lane is
    // zeroed and idles.
    bool phases[W];  // the lanes whose matrix runs the phases
    for (int l = 0; l < W; ++l) phases[l] = l < lanes;
    const M finite = finiteParts(wk.a, m, 0, np);
    if (!all(finite)) {
        bool fine[W];
        lanesOf(finite, fine);
        for (int l = 0; l < lanes; ++l) {
            if (fine[l]) continue;
            const CSVDResult r{CSVDStatus::NotFinite, firstNotFinite(wk.a, l, m, np)};
            stack_io::putStatus(c.status, first + l, r);
            if (c.nanFill) scatterNaN(c, first + l);
            ++failed;
            phases[l] = false;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < np; ++j) wk.a.re[i][j][l] = wk.a.im[i][j][l] = 0.0;
        }
    }

    Scaling scale[W];
    const bool scaled = scaleIntoWindow(wk, scale);

    int unconverged[W];
    for (int l = 0; l < W; ++l) unconverged[l] = -1;
    householderBidiagonalize(wk);
    setToleranceAndStartUV(wk);
    qrDiagonalize(wk, maxSteps, unconverged);
    sortSingularValues(wk);
    backTransform(wk);

    CSVDResult status[W];
    const bool keepScaled = c.sScale.base != nullptr;
    finish(wk, scale, scaled, keepScaled, unconverged, status);

    bool write[W];
    failed += putStatuses(c, first, phases, status, write, [&](std::ptrdiff_t k) { scatterNaN(c, k); });
    scatterLanes(c.aOut, first, write, wk.a, m, 0, n);
    if (np > n) scatterLanes(c.bOut, first, write, wk.a, m, n, np - n);
    if (c.s.base)
        for (int l = 0; l < W; ++l)
            if (write[l])
                for (int i = 0; i < n; ++i) stack_io::writeValue(c.s, first + l, i, wk.s[i][l]);
    if (keepScaled)
        for (int l = 0; l < W; ++l)
            if (write[l]) stack_io::putExponent(c.sScale, first + l, scale[l].a);
    if (nu > 0) scatterVectors(c.u, first, write, wk.u, m, nu, wk);
    if (nv > 0) scatterVectors(c.v, first, write, wk.v, n, n, wk);
    return failed;
}

// Matrices begin..end-1 of the call, W at a time (the last group may hold
// fewer).
std::ptrdiff_t run(const StridedCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    Work wk;
    wk.eta = Set(double(Arithmetic<Real>::eta));
    wk.tol = Set(double(Arithmetic<Real>::tol));
    wk.m = c.m;
    wk.n = c.n;
    wk.nu = c.nu;
    wk.nv = c.nv;
    wk.np = c.n + c.p;
    wk.nM1 = c.n - 1;
    Store(Set(0.0), wk.c[0]);
    const std::ptrdiff_t vectorBytes = (c.nu > 0 ? c.m * c.nu * stack_io::elementBytes(c.u.type) : 0) +
                                       (c.nv > 0 ? c.n * c.n * stack_io::elementBytes(c.v.type) : 0);
    // Streamed where U and V exceed the caches and are in memory already (a
    // buffer written before, not a new array), as the page of the range's
    // last matrix tells (the first page of a new array holds the allocator's
    // own record).
    wk.stream = c.count * vectorBytes >= streamedOutputBytes && end > begin &&
                (c.nu <= 0 || resident(stack_io::at(c.u.base, (end - 1) * c.u.matrix))) &&
                (c.nv <= 0 || resident(stack_io::at(c.v.base, (end - 1) * c.v.matrix)));

    std::ptrdiff_t failed = 0;
    for (std::ptrdiff_t first = begin; first < end; first += W) {
        const int lanes = end - first < W ? int(end - first) : W;
        failed += runGroup(c, maxSteps, first, lanes, wk);
    }
    // The streamed stores reach memory before the call's other threads or
    // its caller read what they wrote.
    if (wk.stream) hwy::FlushStream();
    return failed;
}
