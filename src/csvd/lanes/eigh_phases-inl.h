// eigh_phases-inl.h -- the phases of eigh.cpp in SIMD lanes, one Hermitian
// matrix per lane, W = G * N matrices in lockstep, CEIGHX's policy around
// them (eigh_policy.cpp), and the lanes' gather from and scatter to the
// caller's memory; written once over Real (float: CEIGHX, double: ZEIGHX)
// as eigh.cpp is. Included by eigh_engine.cpp once per instruction set,
// precision and group size, inside a namespace that defines Real and G (and
// N, D, Vd, Md, RoundOne before it). No include guard: each inclusion is a
// separate engine.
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
static_assert(maxLaneTask % W == 0, "a claim holds whole lane groups");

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

    for (i = 0; i + 1 < n; ++i) wk.e[i] = R(magnitude(wk.sub[i]));
    wk.e[n - 1] = Set(0.0);

    if (v) {
        wk.tau[0] = cset(1.0, 0.0);
        for (i = 0; i + 1 < n; ++i) wk.tau[i + 1] = wk.tau[i] * unitFactor(wk.sub[i], wk.e[i]);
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

// ---- The entry policy in the lanes ----------------------------------------
//
// eighWithinLimits's steps (eigh_policy.cpp) around the phases, the same
// operations in the same order for every lane: firstNotFiniteOfTriangle,
// loadIntoWindow (the lower triangle, its largest part, scaleExponent, the
// scaling), the phases, eighFinish (the scaling back, the finiteness of
// the results, the status). A matrix with a non-finite element read leaves
// before the phases through the scalar policy (eighOneAtATime), which
// gives its status and outputs; its lane is zeroed and idles. A matrix
// outside the working window is scaled and scaled back by the policy's
// ldexp on its own lane, the others passing by.

// The triangles of one lane group as the policy's steps see them, lane by
// lane: element (i, j), j <= i, of lane l's lower triangle at re[i][j][l],
// im[i][j][l]; w[i][l] and, where wanted, v's elements the same way on the
// way out.
struct Lanes {
    HWY_ALIGN double re[MaxDim][MaxDim][W];
    HWY_ALIGN double im[MaxDim][MaxDim][W];
    HWY_ALIGN double w[MaxDim][W];
};

// Matrix k of the stack a into lane l, as loadIntoWindow leaves h from the
// triangle gatherTriangle reads (eigh_entries.cpp): for 'L' element (i, j)
// itself, for 'U' the conjugate of (j, i), each read in its own type through
// the stack's strides, its imaginary part negated where the stack holds
// conjugates; of the diagonal the real part, the imaginary part zero.
template <Element E>
void gatherLane(const MatrixStack& a, std::ptrdiff_t k, int n, bool lower, Lanes& to, int l)
{
    const char* base = stack_io::at(a.base, k * a.matrix);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            double re, im;
            stack_io::readElement<E>(lower ? base + i * a.row + j * a.col : base + j * a.row + i * a.col, re, im);
            if (a.conj) im = -im;
            if (!lower) im = -im;
            to.re[i][j][l] = re;
            to.im[i][j][l] = im;
        }
        double re, im;
        stack_io::readElement<E>(base + i * a.row + i * a.col, re, im);
        to.re[i][i][l] = re;
        to.im[i][i][l] = 0.0;
    }
}

// Lane l of v to matrix k of the stack `to`, as eigh_entries.cpp's scatter
// writes a block.
template <Element E>
void scatterLane(const MatrixStack& to, std::ptrdiff_t k, int n, const Lanes& from, int l)
{
    char* base = stack_io::at(to.base, k * to.matrix);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double im = from.im[i][j][l];
            stack_io::writeElement<E>(base + i * to.row + j * to.col, from.re[i][j][l], to.conj ? -im : im);
        }
}

HWY_INLINE void zeroLane(Lanes& x, int n, int l)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) x.re[i][j][l] = x.im[i][j][l] = 0.0;
}

// Every part of the lower triangle finite, lane by lane: x * 0 is 0 for a
// finite x and NaN for an infinite or NaN one, and a sum is NaN where one
// of its terms is. (The diagonal's imaginary parts are zero.)
HWY_INLINE M finiteTriangle(const Lanes& x, int n)
{
    V sum = Set(0.0);
    const V zero = Set(0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) sum = sum + Load(x.re[i][j]) * zero + Load(x.im[i][j]) * zero;
    return Eq(sum, sum);
}

// The largest magnitude of a part of the lower triangle, lane by lane (no
// NaN reaches it).
HWY_INLINE V largestPart(const Lanes& x, int n)
{
    V big = Set(0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) big = Max(big, Max(Abs(Load(x.re[i][j])), Abs(Load(x.im[i][j]))));
    return big;
}

// loadIntoWindow's scaling in every lane: scale[l] is lane l's exponent
// (0: as it stands). Returns whether a lane scaled.
bool scaleIntoWindow(Lanes& x, int n, int scale[W])
{
    const double lo = EighWindow<Real>::lo, hi = EighWindow<Real>::hi;
    const V big = largestPart(x, n);
    const M outside = (!Eq(big, Set(0.0))) & !(Le(Set(lo), big) & Le(big, Set(hi)));
    for (int l = 0; l < W; ++l) scale[l] = 0;
    if (none(outside)) return false;
    HWY_ALIGN double bigs[W];
    Store(big, bigs);
    for (int l = 0; l < W; ++l) {
        const int k = scaleExponent(bigs[l], lo, hi);
        scale[l] = k;
        if (k == 0) continue;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                x.re[i][j][l] = std::ldexp(x.re[i][j][l], k);
                x.im[i][j][l] = std::ldexp(x.im[i][j][l], k);
            }
    }
    return true;
}

// eighFinish in every lane: w scaled back by 2^-scale[l] on the lanes that
// were scaled, then the status: Overflow where an eigenvalue or an element
// of v is not finite, NoConvergence where unconverged is not negative,
// else Success.
void eighFinish(Lanes& x, int n, const V w[], const LaneMatrix v, const int scale[W], bool scaled,
                const V& unconverged, CSVDResult status[W])
{
    for (int i = 0; i < n; ++i) Store(w[i], x.w[i]);
    if (scaled)
        for (int l = 0; l < W; ++l)
            if (scale[l] != 0)
                for (int i = 0; i < n; ++i) x.w[i][l] = double(Real(std::ldexp(x.w[i][l], -scale[l])));

    V sum = Set(0.0);
    const V zero = Set(0.0);
    for (int i = 0; i < n; ++i) sum = sum + Load(x.w[i]) * zero;
    if (v)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) sum = sum + v[i][j].re * zero + v[i][j].im * zero;
    bool fine[W];
    lanesOf(Eq(sum, sum), fine);
    HWY_ALIGN double first[W];
    Store(unconverged, first);
    for (int l = 0; l < W; ++l) {
        if (!fine[l])
            status[l] = {CSVDStatus::Overflow, 0};
        else if (first[l] >= 0.0)
            status[l] = {CSVDStatus::NoConvergence, int(first[l])};
        else
            status[l] = {CSVDStatus::Success, 0};
    }
}

// Lanes 0..lanes-1 of one lane group: matrices first..first+lanes-1 of the
// call, through the policy and the phases. A lane without a matrix is
// zero: a zero matrix needs no QL step, so the lane idles. Returns the
// number that failed.
std::ptrdiff_t runGroup(const EighCall& c, int maxSteps, std::ptrdiff_t first, int lanes, Lanes& x)
{
    const int n = c.n;
    const bool lower = eighLower(c.uplo);
    const bool vectors = c.v.base != nullptr;
    std::ptrdiff_t failed = 0;
    stack_io::withElement(c.a.type, [&](auto type) {
        for (int l = 0; l < lanes; ++l) gatherLane<decltype(type)::value>(c.a, first + l, n, lower, x, l);
    });
    for (int l = lanes; l < W; ++l) zeroLane(x, n, l);

    // firstNotFiniteOfTriangle: such a matrix takes the scalar policy, which
    // gives its status; its lane is zeroed and idles.
    bool phases[W];  // the lanes whose matrix runs the phases
    for (int l = 0; l < W; ++l) phases[l] = l < lanes;
    const M finite = finiteTriangle(x, n);
    if (!all(finite)) {
        bool fine[W];
        lanesOf(finite, fine);
        for (int l = 0; l < lanes; ++l) {
            if (fine[l]) continue;
            failed += eighOneAtATime(c, maxSteps, first + l, first + l + 1);
            phases[l] = false;
            zeroLane(x, n, l);
        }
    }

    // loadIntoWindow.
    int scale[W];
    const bool scaled = scaleIntoWindow(x, n, scale);
    LaneMatrix h, vStore;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) h[i][j] = {Load(x.re[i][j]), Load(x.im[i][j])};

    // eighPhases (eigh.cpp).
    C(*v)[MaxDim] = vectors ? vStore : nullptr;
    V w[MaxDim];
    Work wk;
    wk.eta = Set(double(Arithmetic<Real>::eta));
    wk.tol = Set(double(Arithmetic<Real>::tol));
    reduceToTridiagonal(h, n, wk);
    makeRealAndStartV(n, v, wk);
    const V unconverged = qlDiagonalize(n, v, wk, maxSteps);
    sortEigenvalues(n, w, v, wk);
    if (v) backTransform(h, n, v, wk);

    CSVDResult status[W];
    eighFinish(x, n, w, v, scale, scaled, unconverged, status);

    bool write[W];
    failed += putStatuses(c, first, phases, status, write, [&](std::ptrdiff_t k) { eighScatterNaN(c, k); });
    if (c.w.base)
        for (int l = 0; l < W; ++l)
            if (write[l])
                for (int i = 0; i < n; ++i) stack_io::writeValue(c.w, first + l, i, x.w[i][l]);
    if (v) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Store(v[i][j].re, x.re[i][j]);
                Store(v[i][j].im, x.im[i][j]);
            }
        stack_io::withElement(c.v.type, [&](auto type) {
            for (int l = 0; l < W; ++l)
                if (write[l]) scatterLane<decltype(type)::value>(c.v, first + l, n, x, l);
        });
    }
    return failed;
}

// Matrices begin..end-1 of the call, W at a time (the last group may hold
// fewer).
std::ptrdiff_t run(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    Lanes x;
    std::ptrdiff_t failed = 0;
    for (std::ptrdiff_t first = begin; first < end; first += W) {
        const int lanes = end - first < W ? int(end - first) : W;
        failed += runGroup(c, maxSteps, first, lanes, x);
    }
    return failed;
}
