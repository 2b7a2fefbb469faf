// eigh.h -- what the eigensolver's bindings (eigh.cpp) and the rest of the
// extension (module.cpp) give each other.
#ifndef VORNALT_PYTHON_EIGH_H
#define VORNALT_PYTHON_EIGH_H

#include <pybind11/pybind11.h>

namespace vornalt::python {

// module.cpp: the threads of the gufunc calls made from this thread (0 =
// the library's default; vornalt.eigh(..., threads=k) sets it around its
// call), and the invalid flag a loop with a failed matrix sets for numpy's
// error state.
int gufuncCallThreads();
void setInvalidFlagForNumpy();

// eigh.cpp: the gufuncs eigh_lo, eigh_up, eigvalsh_lo, eigvalsh_up in
// their three sets of loops, and the private entry _eigh_failure.
void addEigh(pybind11::module_& mod);

}  // namespace vornalt::python

#endif
