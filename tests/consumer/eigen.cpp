// <vornalt/csvd.hpp> beside Eigen, with `using namespace Eigen` in force:
// vornalt's names stay in their namespace and Eigen's types keep theirs. The
// singular values of a 5-by-3 complex matrix from CSVDX against Eigen's.
#include <Eigen/Dense>
#include <vornalt/csvd.hpp>

#include <algorithm>
#include <cstdio>

using namespace Eigen;

int main()
{
    const MatrixXcd A = MatrixXcd::Random(5, 3);
    vornalt::dcomplex a[vornalt::MaxDim][vornalt::MaxDim] = {};
    for (Index i = 0; i < A.rows(); ++i)
        for (Index j = 0; j < A.cols(); ++j) a[i][j] = {A(i, j).real(), A(i, j).imag()};
    float s[vornalt::MaxDim];
    const vornalt::CSVDResult r = vornalt::CSVDX(a, 5, 3, 0, 0, 0, s, nullptr, nullptr);
    const VectorXd expected = JacobiSVD<MatrixXcd>(A).singularValues();
    double err = 0.0;
    for (Index k = 0; k < expected.size(); ++k) err = std::max(err, std::abs(double(s[k]) - expected(k)));
    std::printf("status %d, s = %g %g %g, Eigen differs by %.2e\n", int(r.status), double(s[0]), double(s[1]),
                double(s[2]), err);
    return r.status == vornalt::CSVDStatus::Success && err <= 1e-5 * expected(0) ? 0 : 1;
}
