// eigh_phases-inl.h -- the phases of eigh.cpp in SIMD lanes, one Hermitian
// matrix per lane, W = G * N matrices in lockstep; written once over Real
// (float: CEIGHX, double: ZEIGHX) as eigh.cpp is. Included by
// eigh_engine.cpp once per instruction set and precision, inside a
// namespace that defines Real and G (and N, D, Vd, Md, RoundOne before it).
// No include guard: each inclusion is a separate engine.
//
// Each function mirrors the one of the same name in eigh.cpp, in the same
// order, with the same names for the same quantities and the same
// operations in the same order, so that every lane rounds exactly as the
// scalar routine does for its matrix:
//   - a Real variable lives in a double lane and is rounded where eigh.cpp
//     writes Real(...), by R: float then double for CEIGHX, nothing for
//     ZEIGHX;
//   - a branch of eigh.cpp on a value becomes a mask: both sides are
//     formed and each lane takes the side its test chose (where); a value
//     a lane does not take is never stored;
//   - an index that depends on the values (m, the end of the unreduced
//     block; j, the position of the smallest remaining eigenvalue) is a lane
//     value, and an element at it is picked from the positions it can take;
//   - the loop of QL steps on position l runs while any lane still steps
//     there; a lane that has left it (converged, or at the step bound) idles.

constexpr int W = G * N;
static_assert(W <= maxEighLanes, "a lane group fits the entries' buffers");

#include "lane_values-inl.h"

// ---- Lane helpers of the eigensolver's phases ------------------------------

HWY_INLINE M lanesWhere(bool b)
{
    const D d;
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::FirstN(d, b ? size_t(N) : 0);
    return r;
}

HWY_INLINE C cset(double re, double im) { return {Set(re), Set(im)}; }

// Element pos of x in each lane, pos a lane value in first..last.
HWY_INLINE V pick(const V x[], const V& pos, int first, int last)
{
    V r = x[first];
    for (int i = first + 1; i <= last; ++i) r = where(Eq(pos, Set(i)), x[i], r);
    return r;
}
HWY_INLINE C pick(const C x[], const V& pos, int first, int last)
{
    C r = x[first];
    for (int i = first + 1; i <= last; ++i) r = where(Eq(pos, Set(i)), x[i], r);
    return r;
}
// x[pos] = y in the lanes of m, pos a lane value in first..last.
HWY_INLINE void put(V x[], const V& pos, int first, int last, const M& m, const V& y)
{
    for (int i = first; i <= last; ++i) x[i] = where(m & Eq(pos, Set(i)), y, x[i]);
}

// ---- The phases -------------------------------------------------------------

using LaneMatrix = C[MaxDim][MaxDim];

// eigh.cpp's Work, lane by lane.
struct Work {
    V d[MaxDim];
    V e[MaxDim];
    V z[MaxDim];
    V x[MaxDim];
    C sub[MaxDim];
    C tau[MaxDim];
    V eta;
    V tol;
    V tnorm;
};

HWY_INLINE M tiny(const C& q)
{
    const V re = Abs(q.re), im = Abs(q.im), small = Set(magnitudeTiny), zero = Set(0.0);
    return Lt(re, small) & Lt(im, small) & (!Eq(re, zero) | !Eq(im, zero));
}

HWY_INLINE C lifted(const C& q) { return q * Set(magnitudeScale); }

HWY_INLINE V magnitude(const C& q) { return where(tiny(q), abs(lifted(q)) * Set(magnitudeUnscale), abs(q)); }

HWY_INLINE C unit(const C& q)
{
    const C y = where(tiny(q), lifted(q), q);
    return y / abs(y);
}

HWY_INLINE C unitFactor(const C& q, const V& x)
{
    const C general = where(Lt(x, Set(double(std::numeric_limits<Real>::min()))), unit(q), q / x);
    return where(Eq(x, Set(0.0)), cset(1.0, 0.0), general);
}

HWY_INLINE C ratios(const C& q, const V& r) { return where(tiny(q), unit(q), q / r); }

HWY_INLINE C element(const LaneMatrix h, int i, int j)
{
    if (i > j) return h[i][j];
    if (i < j) return conj(h[j][i]);
    return {h[i][i].re, Set(0.0)};
}

// Phase 1 (eigh.cpp): the lanes of `reflect` make the reflection of step
// k, the others drop the column part as the scalar routine does.
void reduceToTridiagonal(LaneMatrix h, int n, Work& wk)
{
    V z, x, zx, omega, kappa;
    C q, p[MaxDim], t[MaxDim];
    int i, j, k, k1;

    for (k = 0; k + 2 < n; ++k) {
        k1 = k + 1;
        z = Set(0.0);
        for (i = k1; i < n; ++i) z = R(norm(h[i][k]) + z);
        wk.z[k] = Set(0.0);
        wk.x[k] = Set(0.0);
        const M reflect = Gt(z, wk.tol);
        const C kept = h[k1][k];
        wk.sub[k] = kept;
        if (none(reflect)) continue;
        z = R(Sqrt(z));
        x = R(magnitude(h[k1][k]));
        q = unitFactor(h[k1][k], x);
        wk.z[k] = where(reflect, z, wk.z[k]);
        wk.x[k] = where(reflect, x, wk.x[k]);
        zx = z + x;
        h[k1][k] = where(reflect, q, h[k1][k]);
        for (i = k1 + 1; i < n; ++i) h[i][k] = where(reflect, h[i][k] / zx, h[i][k]);
        wk.sub[k] = where(reflect, -(q * z), kept);
        omega = zx / z;

        for (i = k1; i < n; ++i) {
            q = cset(0.0, 0.0);
            for (j = k1; j < n; ++j) q = q + element(h, i, j) * h[j][k];
            p[i] = q * omega;
        }
        q = cset(0.0, 0.0);
        for (i = k1; i < n; ++i) q = q + conj(h[i][k]) * p[i];
        kappa = omega * q.re / Set(2.0);
        for (i = k1; i < n; ++i) t[i] = p[i] - h[i][k] * kappa;
        for (i = k1; i < n; ++i) {
            for (j = k1; j < i; ++j)
                h[i][j] = where(reflect, h[i][j] - h[i][k] * conj(t[j]) - t[i] * conj(h[j][k]), h[i][j]);
            const C ut = h[i][k] * conj(t[i]);
            h[i][i] = where(reflect, C{h[i][i].re - Set(2.0) * ut.re, Set(0.0)}, h[i][i]);
        }
    }
    if (n >= 2) wk.sub[n - 2] = h[n - 1][n - 2];
    for (i = 0; i < n; ++i) wk.d[i] = R(h[i][i].re);
}

// Phase 2 (eigh.cpp). v's imaginary parts are +0.0 throughout the QL phase
// and the sort, as in the scalar routine.
void makeRealAndStartV(int n, LaneMatrix v, Work& wk)
{
    int i, j;

    wk.tau[0] = cset(1.0, 0.0);
    for (i = 0; i + 1 < n; ++i) {
        wk.e[i] = R(magnitude(wk.sub[i]));
        wk.tau[i + 1] = wk.tau[i] * unitFactor(wk.sub[i], wk.e[i]);
    }
    wk.e[n - 1] = Set(0.0);

    if (v) {
        for (j = 0; j < n; ++j) {
            for (i = 0; i < n; ++i) v[i][j] = cset(0.0, 0.0);
            v[j][j] = cset(1.0, 0.0);
        }
    }
}

HWY_INLINE M negligible(const Work& wk, int m)
{
    const V em = Abs(wk.e[m]);
    return Le(em, wk.eta * (Abs(wk.d[m]) + Abs(wk.d[m + 1]))) | Le(em, wk.eta * wk.tnorm);
}

// Phase 3 (eigh.cpp). `running`: the lanes still stepping at l; m, the
// lanes' ends of the block; `split`: the lanes whose bulge vanished in this
// sweep. Returns each lane's first position at the step bound, or -1.
V qlDiagonalize(int n, LaneMatrix v, Work& wk, int maxSteps)
{
    V* d = wk.d;
    V* e = wk.e;
    V f, g, r, s, c, p, b, y;
    int i, j, l, mm;
    V unconverged = Set(-1.0);

    wk.tnorm = Set(0.0);
    for (i = 0; i < n; ++i) {
        const V sum = Abs(d[i]) + Abs(e[i]);
        wk.tnorm = where(Gt(sum, wk.tnorm), R(sum), wk.tnorm);
    }

    for (l = 0; l + 1 < n; ++l) {
        V steps = Set(0.0);
        M running = lanesWhere(true);
        for (;;) {
            V m = Set(n - 1);
            M found = lanesWhere(false);
            for (mm = l; mm + 1 < n; ++mm) {
                const M first = !found & negligible(wk, mm);
                m = where(first, Set(mm), m);
                found = found | first;
            }
            running = running & !Eq(m, Set(l));
            const M bound = running & Eq(steps, Set(maxSteps));
            unconverged = where(bound & Lt(unconverged, Set(0.0)), Set(l), unconverged);
            running = running & !bound;
            if (none(running)) break;
            steps = where(running, steps + Set(1.0), steps);

            g = R((d[l + 1] - d[l]) / (Set(2.0) * e[l]));
            r = R(Sqrt(g * g + Set(1.0)));
            y = where(Lt(g, Set(0.0)), g - r, g + r);
            g = R(pick(d, m, l, n - 1) - d[l] + e[l] / y);

            s = Set(1.0);
            c = Set(1.0);
            p = Set(0.0);
            M split = lanesWhere(false);
            for (i = n - 2; i >= l; --i) {
                const M act = running & !split & Lt(Set(i), m);
                if (none(act)) continue;
                f = R(s * e[i]);
                b = R(c * e[i]);
                const C fg{f, g};
                r = R(magnitude(fg));
                e[i + 1] = where(act, r, e[i + 1]);
                const M vanished = act & Eq(r, Set(0.0));
                d[i + 1] = where(vanished, R(d[i + 1] - p), d[i + 1]);
                put(e, m, l, n - 1, vanished, Set(0.0));
                split = split | vanished;
                const M rotate = act & !vanished;
                const C pair = ratios(fg, r);
                s = where(rotate, R(pair.re), s);
                c = where(rotate, R(pair.im), c);
                g = where(rotate, R(d[i + 1] - p), g);
                r = R((d[i] - g) * s + Set(2.0) * c * b);
                p = where(rotate, R(s * r), p);
                d[i + 1] = where(rotate, R(g + p), d[i + 1]);
                g = where(rotate, R(c * r - b), g);
                if (v) {
                    for (j = 0; j < n; ++j) {
                        const V vi = v[j][i].re, vi1 = v[j][i + 1].re;
                        v[j][i + 1].re = where(rotate, s * vi + c * vi1, vi1);
                        v[j][i].re = where(rotate, c * vi - s * vi1, vi);
                    }
                }
            }
            const M swept = running & !split;
            d[l] = where(swept, R(d[l] - p), d[l]);
            e[l] = where(swept, g, e[l]);
            put(e, m, l, n - 1, swept, Set(0.0));
        }
    }
    return unconverged;
}

// Phase 4 (eigh.cpp): j and its eigenvalue wj per lane; the moves of the
// ones between k and j, by one place, are taken where i <= j.
void sortEigenvalues(int n, V w[], LaneMatrix v, const Work& wk)
{
    V j, wj;
    int i, k;

    for (k = 0; k < n; ++k) w[k] = wk.d[k];
    for (k = 0; k < n; ++k) {
        j = Set(k);
        wj = w[k];
        for (i = k + 1; i < n; ++i) {
            const M smaller = Lt(w[i], wj);
            j = where(smaller, Set(i), j);
            wj = where(smaller, w[i], wj);
        }
        for (i = n - 1; i > k; --i) w[i] = where(Le(Set(i), j), w[i - 1], w[i]);
        w[k] = wj;
        if (v) {
            for (int row = 0; row < n; ++row) {
                const C q = pick(v[row], j, k, n - 1);
                for (i = n - 1; i > k; --i) v[row][i] = where(Le(Set(i), j), v[row][i - 1], v[row][i]);
                v[row][k] = q;
            }
        }
    }
}

// Phase 5 (eigh.cpp): the lanes whose z[k] is 0 skip reflection k.
void backTransform(const LaneMatrix h, int n, LaneMatrix v, const Work& wk)
{
    C q;
    V omega;
    int i, j, k, k1;

    for (i = 1; i < n; ++i)
        for (j = 0; j < n; ++j) v[i][j] = wk.tau[i] * v[i][j];

    for (k = n - 3; k >= 0; --k) {
        const M reflect = !Eq(wk.z[k], Set(0.0));
        if (none(reflect)) continue;
        k1 = k + 1;
        omega = (wk.z[k] + wk.x[k]) / wk.z[k];
        for (j = 0; j < n; ++j) {
            q = cset(0.0, 0.0);
            for (i = k1; i < n; ++i) q = q + conj(h[i][k]) * v[i][j];
            q = q * omega;
            for (i = k1; i < n; ++i) v[i][j] = where(reflect, v[i][j] - q * h[i][k], v[i][j]);
        }
    }
}

// ---- The group: eighPhases for `count` <= W matrices ------------------------

// Element (i, j) of blocks x[0..count-1] into lanes (zero in the lanes past
// count), and back.
HWY_INLINE C gatherLanes(const dcomplex (*x)[MaxDim][MaxDim], int count, int i, int j)
{
    const D d;
    HWY_ALIGN double re[W], im[W];
    for (int l = 0; l < W; ++l) {
        re[l] = l < count ? x[l][i][j].re : 0.0;
        im[l] = l < count ? x[l][i][j].im : 0.0;
    }
    C r;
    for (int g = 0; g < G; ++g) {
        r.re.x[g] = hn::Load(d, re + g * N);
        r.im.x[g] = hn::Load(d, im + g * N);
    }
    return r;
}
HWY_INLINE void lanesTo(const V& x, double out[W])
{
    const D d;
    for (int g = 0; g < G; ++g) hn::Store(x.x[g], d, out + g * N);
}

// eighPhases for the matrices h[0..count-1] (lower triangles within the
// window), lanes past count on a zero matrix: w, v (when not null) and
// each one's first position at the step bound, or -1, in unconverged.
void run(const dcomplex (*hIn)[MaxDim][MaxDim], int count, int n, Real (*wOut)[MaxDim],
         dcomplex (*vOut)[MaxDim][MaxDim], int maxSteps, int unconvergedOut[])
{
    LaneMatrix h, vStore;
    C(*v)[MaxDim] = vOut ? vStore : nullptr;
    V w[MaxDim];
    Work wk;
    wk.eta = Set(double(Arithmetic<Real>::eta));
    wk.tol = Set(double(Arithmetic<Real>::tol));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) h[i][j] = gatherLanes(hIn, count, i, j);

    reduceToTridiagonal(h, n, wk);
    makeRealAndStartV(n, v, wk);
    const V unconverged = qlDiagonalize(n, v, wk, maxSteps);
    sortEigenvalues(n, w, v, wk);
    if (v) backTransform(h, n, v, wk);

    HWY_ALIGN double out[W], outIm[W];
    lanesTo(unconverged, out);
    for (int l = 0; l < count; ++l) unconvergedOut[l] = int(out[l]);
    for (int i = 0; i < n; ++i) {
        lanesTo(w[i], out);
        for (int l = 0; l < count; ++l) wOut[l][i] = Real(out[l]);
    }
    if (v)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                lanesTo(v[i][j].re, out);
                lanesTo(v[i][j].im, outIm);
                for (int l = 0; l < count; ++l) vOut[l][i][j] = {out[l], outIm[l]};
            }
}
