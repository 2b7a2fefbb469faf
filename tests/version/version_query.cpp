// Prints the version of the library linked, as the C++ and the C entry
// report it at run time.
#include <vornalt/csvd.hpp>
#include <vornalt/vornalt.h>

#include <cstdio>

int main()
{
    std::printf("vornalt::version() %s\n", vornalt::version());
    std::printf("vornalt_version() %s\n", vornalt_version());
}
