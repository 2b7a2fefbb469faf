// lane_values-inl.h -- the lane values both lane engines are written in:
// G vectors of N doubles per group, W = G * N lanes, with the arithmetic,
// comparisons, masks and the rounding R of csvd.hpp's and the phases' own
// operations lane by lane (each an IEEE double operation on every lane, as
// the scalar routine's on its matrix), the complex values C with the
// dcomplex operators of csvd.hpp and the magnitude helpers of
// csvd_internal.h, and the statuses of a lane group written to the call
// (putStatuses). Included by phases-inl.h (the SVD's
// phases) and eigh_phases-inl.h (the eigensolver's) at their start, inside
// the namespace of one engine, which defines Real and G (and N, D, Vd, Md,
// RoundOne before it). No include guard: each inclusion belongs to its
// engine.

// ---- Lane values: G vectors, one double per lane --------------------------

struct V {
    Vd x[G];
};
struct M {
    Md x[G];
};

HWY_INLINE V Set(double c)
{
    const D d;
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Set(d, c);
    return r;
}
HWY_INLINE V Load(const double* p)
{
    const D d;
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Load(d, p + g * N);
    return r;
}
HWY_INLINE void Store(const V& v, double* p)
{
    const D d;
    for (int g = 0; g < G; ++g) hn::Store(v.x[g], d, p + g * N);
}

#define VORNALT_LANE_BINARY(op)                                         \
    HWY_INLINE V operator op(const V& a, const V& b)                    \
    {                                                                   \
        V r;                                                            \
        for (int g = 0; g < G; ++g) r.x[g] = a.x[g] op b.x[g];          \
        return r;                                                       \
    }
VORNALT_LANE_BINARY(+)
VORNALT_LANE_BINARY(-)
VORNALT_LANE_BINARY(*)
VORNALT_LANE_BINARY(/)
#undef VORNALT_LANE_BINARY

#define VORNALT_LANE_COMPARE(name, op)                                  \
    HWY_INLINE M name(const V& a, const V& b)                           \
    {                                                                   \
        M r;                                                            \
        for (int g = 0; g < G; ++g) r.x[g] = a.x[g] op b.x[g];          \
        return r;                                                       \
    }
VORNALT_LANE_COMPARE(Eq, ==)
VORNALT_LANE_COMPARE(Lt, <)
VORNALT_LANE_COMPARE(Le, <=)
VORNALT_LANE_COMPARE(Gt, >)
#undef VORNALT_LANE_COMPARE

HWY_INLINE V Neg(const V& a)
{
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Neg(a.x[g]);
    return r;
}
HWY_INLINE V Abs(const V& a)
{
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Abs(a.x[g]);
    return r;
}
HWY_INLINE V Max(const V& a, const V& b)
{
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Max(a.x[g], b.x[g]);
    return r;
}
HWY_INLINE V Sqrt(const V& a)
{
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Sqrt(a.x[g]);
    return r;
}

// R(x): the rounding of a Real variable where it is stored, lane by lane:
// RoundOne for float; nothing for double, whose lanes hold the variable
// itself.
HWY_INLINE V R(const V& a)
{
    if constexpr (std::is_same_v<Real, double>) {
        return a;
    } else {
        V r;
        for (int g = 0; g < G; ++g) r.x[g] = RoundOne(a.x[g]);
        return r;
    }
}

// where(m, yes, no): yes in the lanes of m, no in the others.
HWY_INLINE V where(const M& m, const V& yes, const V& no)
{
    V r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::IfThenElse(m.x[g], yes.x[g], no.x[g]);
    return r;
}
HWY_INLINE M operator&(const M& a, const M& b)
{
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::And(a.x[g], b.x[g]);
    return r;
}
HWY_INLINE M operator|(const M& a, const M& b)
{
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Or(a.x[g], b.x[g]);
    return r;
}
HWY_INLINE M operator!(const M& a)
{
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::Not(a.x[g]);
    return r;
}
HWY_INLINE M allLanes()
{
    const D d;
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::FirstN(d, size_t(N));
    return r;
}
HWY_INLINE M noLanes()
{
    const D d;
    M r;
    for (int g = 0; g < G; ++g) r.x[g] = hn::FirstN(d, 0);
    return r;
}
HWY_INLINE bool none(const M& m)
{
    const D d;
    bool r = true;
    for (int g = 0; g < G; ++g) r = r && hn::AllFalse(d, m.x[g]);
    return r;
}
HWY_INLINE bool all(const M& m)
{
    const D d;
    bool r = true;
    for (int g = 0; g < G; ++g) r = r && hn::AllTrue(d, m.x[g]);
    return r;
}
// The lanes of m, one bool per lane.
HWY_INLINE void lanesOf(const M& m, bool out[W])
{
    const D d;
    HWY_ALIGN double t[W];
    for (int g = 0; g < G; ++g) hn::Store(hn::VecFromMask(d, m.x[g]), d, t + g * N);
    for (int l = 0; l < W; ++l) out[l] = t[l] != 0.0;
}

// The statuses of one lane group to the call's status stack, for the lanes
// that ran the phases (phases[l]), matrix first + l in lane l; write[l]
// whether lane l's outputs are to be written: it ran the phases, and its
// status is Success or the call has no nanFill, in which case scatterNaN(k)
// writes matrix k's NaN. Returns the number of those lanes whose status is
// not Success.
template <class Call, class ScatterNaN>
std::ptrdiff_t putStatuses(const Call& c, std::ptrdiff_t first, const bool phases[W], const CSVDResult status[W],
                           bool write[W], ScatterNaN scatterNaN)
{
    std::ptrdiff_t failed = 0;
    for (int l = 0; l < W; ++l) {
        write[l] = phases[l];
        if (!phases[l]) continue;
        stack_io::putStatus(c.status, first + l, status[l]);
        if (status[l].status == CSVDStatus::Success) continue;
        ++failed;
        if (c.nanFill) {
            scatterNaN(first + l);
            write[l] = false;
        }
    }
    return failed;
}

// ---- Complex lane values: the dcomplex operators of csvd.hpp, lane by lane -

struct C {
    V re, im;
};

HWY_INLINE C operator+(const C& x, const C& y) { return {x.re + y.re, x.im + y.im}; }
HWY_INLINE C operator-(const C& x, const C& y) { return {x.re - y.re, x.im - y.im}; }
HWY_INLINE C operator-(const C& x) { return {Neg(x.re), Neg(x.im)}; }
HWY_INLINE C operator*(const C& x, const C& y)
{
    return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}
HWY_INLINE C operator*(const C& x, const V& r) { return {x.re * r, x.im * r}; }
HWY_INLINE C operator/(const C& x, const V& r) { return {x.re / r, x.im / r}; }
HWY_INLINE C conj(const C& x) { return {x.re, Neg(x.im)}; }
HWY_INLINE V norm(const C& x) { return x.re * x.re + x.im * x.im; }
HWY_INLINE V abs(const C& x) { return Sqrt(x.re * x.re + x.im * x.im); }
HWY_INLINE C where(const M& m, const C& yes, const C& no) { return {where(m, yes.re, no.re), where(m, yes.im, no.im)}; }

// ---- The magnitude helpers of csvd_internal.h, lane by lane ---------------

// tiny, lifted, magnitude and unit of csvd_internal.h, lane by lane: the lanes
// whose x has both parts below magnitudeTiny and is not zero; x scaled by
// magnitudeScale; abs(x), or in the tiny lanes that of x lifted times
// magnitudeUnscale; x / |x| from x lifted in the tiny lanes. The rare
// branches are evaluated only when a lane takes them.
HWY_INLINE M tiny(const C& x)
{
    const V big = Max(Abs(x.re), Abs(x.im));
    return Lt(big, Set(magnitudeTiny)) & !Eq(big, Set(0.0));
}
HWY_INLINE C lifted(const C& x) { return {x.re * Set(magnitudeScale), x.im * Set(magnitudeScale)}; }
HWY_INLINE V magnitude(const C& x)
{
    const M small = tiny(x);
    V w = abs(x);
    if (!none(small)) w = where(small, abs(lifted(x)) * Set(magnitudeUnscale), w);
    return w;
}
HWY_INLINE C unit(const C& x)
{
    const M small = tiny(x);
    const C y = none(small) ? x : where(small, lifted(x), x);
    return y / abs(y);
}

// ratios of csvd_internal.h: x / w, or unit(x) in the lanes where x is tiny.
HWY_INLINE C ratios(const C& x, const V& w)
{
    const C q = x / w;
    const M small = tiny(x);
    return none(small) ? q : where(small, unit(x), q);
}

// unitFactor of csvd_internal.h: x / w, or (1, 0) where w is 0, or unit(x) where w
// is below the smallest normal Real. The rare branch is evaluated
// only when a lane takes it.
HWY_INLINE C unitFactor(const C& x, const V& w)
{
    const M zero = Eq(w, Set(0.0));
    const M belowNormal = (!zero) & Lt(w, Set(double(std::numeric_limits<Real>::min())));
    C q = x / w;
    if (!none(belowNormal)) q = where(belowNormal, unit(x), q);
    return where(zero, C{Set(1.0), Set(0.0)}, q);
}
