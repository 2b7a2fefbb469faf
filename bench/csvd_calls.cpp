// csvd_calls COUNT [values] -- calls CSVD COUNT times on the program's 5-by-5
// matrix (with U and V, or singular values only), for instruction counts:
// the difference of two counts divided by the difference of the calls is
// the cost of one call.
#include "csvd.h"
#include "report.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1;
    const bool vectors = !(argc > 2 && std::strcmp(argv[2], "values") == 0);
    dcomplex a[MaxDim][MaxDim], u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    float s[MaxDim];
    float sum = 0.0f;
    for (long c = 0; c < count; ++c) {
        SetTestMatrix(a);
        CSVD(a, 5, 5, 0, vectors ? 5 : 0, vectors ? 5 : 0, s, u, v);
        sum += s[0];
    }
    return sum > 0.0f ? 0 : 1;
}
