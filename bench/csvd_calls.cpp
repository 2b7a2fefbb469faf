// csvd_calls COUNT [values] -- calls CSVD COUNT times on the program's 5-by-5
// matrix (with U and V, or singular values only), for instruction counts:
// the difference of two counts divided by the difference of the calls is
// the cost of one call.
#include "csvd.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1;
    const bool vectors = !(argc > 2 && std::strcmp(argv[2], "values") == 0);
    static const float data[MaxDim][MaxDim][2] = {
        {{0.4499f, -0.1267f}, {-0.2361f, 0.0775f}, {0.5008f, -0.7799f}, {-0.7702f, -0.3143f}, {-0.5084f, 0.5621f}},
        {{-0.8432f, -0.3443f}, {0.0186f, -0.6332f}, {0.3505f, 0.0166f}, {-0.8892f, 0.2657f}, {-0.5066f, 0.6005f}},
        {{0.5896f, 0.2601f}, {0.8928f, 0.0103f}, {0.4350f, -0.2666f}, {-0.7799f, -0.5512f}, {-0.1022f, -0.4500f}},
        {{0.3911f, 0.3234f}, {-0.5605f, 0.7638f}, {-0.2009f, 0.2707f}, {0.0314f, -0.4336f}, {-0.1046f, 0.3267f}},
        {{-0.1395f, -0.1561f}, {0.3064f, 0.0263f}, {-0.0975f, 0.9019f}, {0.2491f, 0.5787f}, {0.4106f, -0.8102f}},
    };
    dcomplex a[MaxDim][MaxDim], u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    float s[MaxDim];
    float sum = 0.0f;
    for (long c = 0; c < count; ++c) {
        for (int i = 0; i < MaxDim; ++i)
            for (int j = 0; j < MaxDim; ++j) a[i][j] = {double(data[i][j][0]), double(data[i][j][1])};
        CSVD(a, 5, 5, 0, vectors ? 5 : 0, vectors ? 5 : 0, s, u, v);
        sum += s[0];
    }
    return sum > 0.0f ? 0 : 1;
}
