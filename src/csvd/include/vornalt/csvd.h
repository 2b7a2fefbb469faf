// csvd.h -- the routine's names in the global namespace, for the callers
// that use them unqualified (the Vornalt program among them). New code can
// include <vornalt/csvd.hpp> and name them vornalt::CSVDX and so on; that
// header alone puts no name in the global namespace.
#ifndef VORNALT_CSVD_H
#define VORNALT_CSVD_H

#ifndef __cplusplus
#error "<vornalt/csvd.h> is the C++ header (the global names of csvd.hpp); from C, include <vornalt/vornalt.h>"
#endif

#include "csvd.hpp"

using vornalt::MaxDim;
using vornalt::dcomplex;
using vornalt::abs;
using vornalt::conj;
using vornalt::norm;
using vornalt::CSVD;
using vornalt::CSVDStatus;
using vornalt::CSVDResult;
using vornalt::CSVDX;
using vornalt::CSVDXBatch;
using vornalt::CSVDMaxQRSteps;

#endif
