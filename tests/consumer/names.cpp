// A client that includes only <vornalt/csvd.hpp>: the header puts no name in
// the global namespace, so this file can declare its own ::dcomplex and the
// rest (with csvd.h's using-declarations in force, these would not compile).
#include <vornalt/csvd.hpp>

#include <cstdio>

struct dcomplex {  // the client's own type of that name
    float x, y;
};
struct CSVDResult {
    int code;
};
enum CSVDStatus { Fine };
constexpr int MaxDim = 3;
constexpr int CSVDMaxQRSteps = 1;
constexpr int CSVD = 1, CSVDX = 2, CSVDXBatch = 3, conj = 4, norm = 5;

int main()
{
    vornalt::dcomplex a[vornalt::MaxDim][vornalt::MaxDim] = {{{0.0, 3.0}, {0.0, 0.0}}, {{0.0, 0.0}, {4.0, 0.0}}};
    float s[vornalt::MaxDim];
    const vornalt::CSVDResult r = vornalt::CSVDX(a, 2, 2, 0, 0, 0, s, nullptr, nullptr);
    const dcomplex own{s[0], s[1]};
    const ::CSVDResult mine{CSVD + CSVDX + CSVDXBatch + conj + norm + MaxDim + CSVDMaxQRSteps + Fine};
    std::printf("status %d, s = %g %g (%d)\n", int(r.status), double(own.x), double(own.y), mine.code);
    return r.status == vornalt::CSVDStatus::Success && own.x == 4.0f && own.y == 3.0f ? 0 : 1;
}
