// Tests of the Vornalt program as a user runs it: arguments, report layout,
// the numbers it prints and a report that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Out { Pipe, DevFull, Closed, ReaderGone };

struct Outcome {
    int status = -1;  // exit status, or -1 when not exited normally
    int signal = 0;   // the signal that ended it, or 0
    std::string out, err;
};

std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(got));
    return text;
}

// Runs the program with the given arguments (after its name).
Outcome run(const std::vector<std::string>& args, Out out = Out::Pipe)
{
    int po[2], pe[2];
    if (pipe(po) != 0 || pipe(pe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pe[1], 2);
        if (out == Out::Pipe) dup2(po[1], 1);
        if (out == Out::DevFull) {
            const int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
        }
        if (out == Out::Closed) close(1);
        if (out == Out::ReaderGone) {
            // A pipe whose reader has gone, as in `Vornalt | true`, with
            // SIGPIPE as a shell leaves it.
            int gone[2];
            if (pipe(gone) != 0) _exit(126);
            close(gone[0]);
            dup2(gone[1], 1);
            std::signal(SIGPIPE, SIG_DFL);
        }
        close(po[0]);
        close(po[1]);
        close(pe[0]);
        close(pe[1]);
        std::vector<char*> argv{const_cast<char*>(VORNALT_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VORNALT_PROGRAM, argv.data());
        _exit(127);
    }
    close(po[1]);
    close(pe[1]);
    Outcome r;
    r.out = readAll(po[0]);
    r.err = readAll(pe[0]);
    close(po[0]);
    close(pe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return r;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) all.push_back(l);
    return all;
}

// Whether text has the shape of pattern, in which 'd' stands for a digit,
// 's' for a blank or a minus sign, 'p' for a plus or a minus sign and every
// other character for itself.
bool shaped(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char t = text[i], c = pattern[i];
        const bool ok = c == 'd' ? t >= '0' && t <= '9'
                      : c == 's' ? t == ' ' || t == '-'
                      : c == 'p' ? t == '+' || t == '-'
                      : t == c;
        if (!ok) return false;
    }
    return true;
}

const std::string timeStamp = "dd/dd/dd dd:dd:dd";

// The report with its time-stamp lines masked, for comparing runs.
std::string masked(const std::string& text)
{
    std::string out;
    for (const std::string& l : lines(text)) out += (shaped(l, timeStamp) ? "TS" : l) + "\n";
    return out;
}

// Row 0..4 of the test matrix as listed, blanks written as underscores.
const char* const listingOfA[5] = {
    "__0.4499-0.1267_-0.2361+0.0775__0.5008-0.7799_-0.7702-0.3143_-0.5084+0.5621",
    "_-0.8432-0.3443__0.0186-0.6332__0.3505+0.0166_-0.8892+0.2657_-0.5066+0.6005",
    "__0.5896+0.2601__0.8928+0.0103__0.4350-0.2666_-0.7799-0.5512_-0.1022-0.4500",
    "__0.3911+0.3234_-0.5605+0.7638_-0.2009+0.2707__0.0314-0.4336_-0.1046+0.3267",
    "_-0.1395-0.1561__0.3064+0.0263_-0.0975+0.9019__0.2491+0.5787__0.4106-0.8102",
};

std::string rowOfA(int i, int n)
{
    std::string row = std::string(listingOfA[i]).substr(0, std::size_t(15 * n));
    for (char& ch : row)
        if (ch == '_') ch = ' ';
    return row;
}

// Checks a whole report line by line: every fixed text exactly, the listings
// of A exactly, time stamps and the routine's numbers by pattern, the
// singular values against the known ones.
void expectReport(const std::string& text, int tcase)
{
    const int m = 5, n = tcase == 2 ? 4 : 5;
    const std::vector<double> known = tcase == 2
        ? std::vector<double>{2.255753, 1.660681, 0.976216, 0.669357}
        : std::vector<double>{2.432877, 1.943467, 1.157077, 0.705787, 0.248402};
    const std::vector<std::string> ln = lines(text);
    std::size_t at = 0;
    auto next = [&]() -> std::string { return at < ln.size() ? ln[at++] : std::string("<missing>"); };
    auto expectLine = [&](const std::string& want) { EXPECT_EQ(next(), want) << "line " << at; };
    auto expectPattern = [&](const std::string& pattern, const char* what) {
        const std::string l = next();
        EXPECT_TRUE(shaped(l, pattern)) << "line " << at << " (" << what << "): " << l;
    };
    auto elements = [](int count) {
        std::string row;
        for (int j = 0; j < count; ++j) row += " sd.ddddpd.dddd";
        return row;
    };

    for (const char* l : {"", "Vornalt - Tests the CSVD routine, ACM Algorithm 358",
                          "C++ Version 1.0, last revised: 2006-11-21", "", "Usage: Vornalt [1, 2]", ""})
        expectLine(l);
    expectLine("Running test case " + std::to_string(tcase) + " of 2");
    expectLine("");
    expectPattern(timeStamp, "time stamp");
    for (const char* l : {"", "Vornalt:", "Test the ACM TOMS 358 Algorithm CSVD", "", "TestCSVD",
                          "Call ACM TOMS Algorithm 358 for the", "singular value decomposition:",
                          "  A = U * S * V^H", "  of an M by N complex matrix A.", "", "Matrix A:", ""})
        expectLine(l);
    for (int i = 0; i < m; ++i) expectLine(rowOfA(i, n));
    for (const char* l : {"", "Singular values:", ""}) expectLine(l);
    for (int k = 0; k < n; ++k) {
        const std::string l = next();
        EXPECT_TRUE(shaped(l, "  d.dddddd")) << l;
        EXPECT_NEAR(std::atof(l.c_str()), known[std::size_t(k)], 1.0000001e-6) << l;
    }
    for (const char* l : {"", "U:", ""}) expectLine(l);
    for (int i = 0; i < m; ++i) expectPattern(elements(m), "row of U");
    for (const char* l : {"", "V:", ""}) expectLine(l);
    for (int i = 0; i < n; ++i) expectPattern(elements(n), "row of V");
    for (const char* l : {"", "Matrix U S V^H", "(should equal the original A):", ""}) expectLine(l);
    for (int i = 0; i < m; ++i) expectLine(rowOfA(i, n));
    for (const char* l : {"", "Vornalt:", "Normal end of execution", ""}) expectLine(l);
    expectPattern(timeStamp, "time stamp");
    EXPECT_EQ(at, ln.size()) << "lines after the last time stamp";
    EXPECT_EQ(text.back(), '\n');
}

TEST(Program, ReportOfEachCase)
{
    for (int tcase : {1, 2}) {
        SCOPED_TRACE("case " + std::to_string(tcase));
        const Outcome r = run({std::to_string(tcase)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expectReport(r.out, tcase);
    }
}

// Only the first character of the first argument counts; whatever does not
// select case 2 selects case 1, silently.
TEST(Program, ArgumentTable)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int tcase;
    };
    const Case cases[] = {
        {"no argument", {}, 1},
        {"1", {"1"}, 1},
        {"2", {"2"}, 2},
        {"3", {"3"}, 1},
        {"20", {"20"}, 2},
        {"12", {"12"}, 1},
        {"0", {"0"}, 1},
        {"-2", {"-2"}, 1},
        {"x", {"x"}, 1},
        {"empty argument", {""}, 1},
        {"2 and more", {"2", "1", "x"}, 2},
        {"blank then 2", {" 2"}, 1},
        {"very long argument", {"2" + std::string(100000, '9')}, 2},
        {"bytes that are not ASCII", {"\xff\xfe\x80", "2"}, 1},
        {"dozens of arguments", std::vector<std::string>(40, "2"), 2},
    };
    const std::string reference[3] = {"", masked(run({"1"}).out), masked(run({"2"}).out)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> ln = lines(r.out);
        ASSERT_GT(ln.size(), 7u);
        EXPECT_EQ(ln[6], "Running test case " + std::to_string(c.tcase) + " of 2");
        EXPECT_EQ(masked(r.out), reference[c.tcase]);
    }
}

// A report that cannot be written is reported on standard error with exit
// status 1.
TEST(Program, WriteFailure)
{
    for (Out out : {Out::DevFull, Out::Closed}) {
        SCOPED_TRACE(out == Out::DevFull ? "/dev/full" : "closed standard output");
        const Outcome r = run({"2"}, out);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find("cannot write the report"), std::string::npos) << err[0];
    }
}

// A reader that went away ends the program by SIGPIPE, the Unix convention
// (a shell reports status 141), with nothing on standard error.
TEST(Program, ReaderGoneEndsBySigpipe)
{
    const Outcome r = run({"2"}, Out::ReaderGone);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
}

}  // namespace
