// CSVDXBatch from a consumer (it needs the lane engine's Highway and the
// threads at link time): 64 matrices diag(3i, 4) scaled by k + 1 on two
// threads; matrix k has the singular values 4(k+1) and 3(k+1), exactly.
#include <vornalt/csvd.hpp>

#include <cstdio>
#include <vector>

struct Matrix {
    vornalt::dcomplex e[vornalt::MaxDim][vornalt::MaxDim];
};
struct Values {
    float s[vornalt::MaxDim];
};

int main()
{
    const int count = 64;
    std::vector<Matrix> a(count), u(count), v(count);
    std::vector<Values> s(count);
    std::vector<vornalt::CSVDResult> status(count);
    for (int k = 0; k < count; ++k) {
        a[k].e[0][0] = {0.0, 3.0 * (k + 1)};
        a[k].e[1][1] = {4.0 * (k + 1), 0.0};
    }
    const int failed = vornalt::CSVDXBatch(count, &a[0].e, 2, 2, 0, 2, 2, &s[0].s, &u[0].e, &v[0].e,
                                           status.data(), 2);
    int wrong = 0;
    for (int k = 0; k < count; ++k)
        if (status[k].status != vornalt::CSVDStatus::Success || s[k].s[0] != 4.0f * (k + 1) ||
            s[k].s[1] != 3.0f * (k + 1))
            ++wrong;
    std::printf("batch of %d: %d failed, %d wrong, s[63] = %g %g\n", count, failed, wrong, double(s[63].s[0]),
                double(s[63].s[1]));
    return failed == 0 && wrong == 0 ? 0 : 1;
}
