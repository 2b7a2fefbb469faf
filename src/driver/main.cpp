// main.cpp -- Vornalt: runs one test case of CSVD and prints its report.
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char* argv[])
{
    init();

    // Only the first character of the first argument counts.
    char tc[2] = "1";
    if (argc > 1) std::strncpy(tc, argv[1], 1);
    ti = static_cast<int>(std::strtol(tc, nullptr, 10));
    if (ti != 1 && ti != 2) ti = 1;

    std::cout << "Running test case " << ti << " of 2\n\n";
    TimeStamp();
    std::cout << "\nVornalt:\n"
              << "Test the ACM TOMS 358 Algorithm CSVD\n\n";

    TestCSVD();

    std::cout << "Vornalt:\n"
              << "Normal end of execution\n\n";
    TimeStamp();

    // A report that could not be written is a failure, not a success.
    errno = 0;
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (failed) {
        const int err = errno;
        std::fprintf(stderr, "Vornalt: cannot write the report to standard output%s%s\n",
                     err ? ": " : "", err ? std::strerror(err) : "");
        return 1;
    }
    return 0;
}
