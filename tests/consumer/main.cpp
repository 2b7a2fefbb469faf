// Decomposes diag(3, 4) rotated and checks the singular values.
#include <vornalt/csvd.h>

#include <cstdio>

// Decomposes one 2-by-2 complex matrix and exits 0 only if CSVDX succeeds and s matches exactly,
// with no tolerance.
int main()
{
    // The diagonal is 3i, 4, so s must drop the phase and reorder to 4, 3.
    dcomplex a[MaxDim][MaxDim] = {{{0.0, 3.0}, {0.0, 0.0}}, {{0.0, 0.0}, {4.0, 0.0}}};
    dcomplex u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    float s[MaxDim];
    const CSVDResult r = CSVDX(a, 2, 2, 0, 2, 2, s, u, v);
    std::printf("status %d, s = %g %g\n", int(r.status), s[0], s[1]);
    return r.status == CSVDStatus::Success && s[0] == 4.0f && s[1] == 3.0f ? 0 : 1;
}
