// lane_target-inl.h -- what both lane engines (engine.cpp, the SVD's;
// eigh_engine.cpp, the eigensolver's) take from the instruction set Highway
// compiles them for: the vectors of doubles, the portable sets (EMU128,
// SCALAR), on which neither builds lanes and each matrix runs the scalar
// phases, N (doubles per vector) and RoundOne. Included inside the
// instruction set's namespace, once per compilation for it. No include
// guard.

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using Vd = hn::Vec<D>;
using Md = hn::Mask<D>;

#undef VORNALT_LANES_PORTABLE
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
#define VORNALT_LANES_PORTABLE 1
#else
#define VORNALT_LANES_PORTABLE 0
#endif

#if !VORNALT_LANES_PORTABLE
// N doubles per vector.
constexpr int N = int(HWY_LANES(double));

// R(x): the float variable's rounding, float(x) widened back to double, by
// the processor's conversion (round to nearest, overflow to infinity).
HWY_INLINE Vd RoundOne(Vd x)
{
    const D d;
    const hn::Rebind<float, D> df;
    return hn::PromoteTo(d, hn::DemoteTo(df, x));
}
#endif
