// The command-line tool's own path: `qeldef get DEF ID` on a definition of 100,000 items, beside
// a bare program that starts, loads the definition through the library and prints that item.
// Both run as whole processes, in turn, seven times each; the medians of their wall time and of
// their peak memory are compared.
//
//   qel_tool_bench QELDEF FOLDER     runs the comparison on documents it writes into FOLDER
//   qel_tool_bench --get DEF ID      the bare program (the level folders come from QEL_*_DIR)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BigDefinition.h"

namespace {

namespace fs = std::filesystem;
using qel::bench::dMedian;
using qel::bench::iBareGet;

constexpr int kiRuns = 7;

struct Run {
    double dSeconds = 0;
    long iPeakKiB = 0;
};

// Runs `arguments` as a process with its output thrown away; its wall time and peak memory.
Run runMeasured(const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& s : arguments) {
            argv.push_back(const_cast<char*>(s.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int iStatus = 0;
    struct rusage usage {};
    ::wait4(pid, &iStatus, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
    return {elapsed.count(), usage.ru_maxrss};
}

int iCompare(const char* szQeldef, const char* szFolder) {
    const fs::path folder = fs::absolute(szFolder);
    fs::remove_all(folder);
    qel::bench::vBigDocumentWrite(folder / "system");
    ::setenv("QEL_SYSTEM_DIR", (folder / "system").c_str(), 1);
    ::setenv("QEL_USER_DIRS", (folder / "user").c_str(), 1);
    ::setenv("QEL_PROJECT_DIR", (folder / "project").c_str(), 1);
    const std::string sSelf = fs::canonical("/proc/self/exe").string();
    std::vector<double> toolSeconds, bareSeconds, toolKiB, bareKiB;
    for (int iRun = 0; iRun < kiRuns; ++iRun) {
        const Run tool = runMeasured({szQeldef, "get", "big", "g50_500"});
        const Run bare = runMeasured({sSelf, "--get", "big", "g50_500"});
        toolSeconds.push_back(tool.dSeconds);
        bareSeconds.push_back(bare.dSeconds);
        toolKiB.push_back(static_cast<double>(tool.iPeakKiB));
        bareKiB.push_back(static_cast<double>(bare.iPeakKiB));
    }
    fs::remove_all(folder);
    const double dTime = dMedian(toolSeconds) / dMedian(bareSeconds);
    const double dMemory = dMedian(toolKiB) / dMedian(bareKiB);
    std::printf("\nqeldef get of one id, 100,000 items, medians of %d whole processes\n", kiRuns);
    std::printf("| figure | qeldef get | bare program | ratio | target |\n");
    std::printf("| time | %.3f s | %.3f s | %.2f | <= 1.3 %s |\n", dMedian(toolSeconds),
                dMedian(bareSeconds), dTime, dTime <= 1.3 ? "met" : "missed");
    std::printf("| peak memory | %.0f MiB | %.0f MiB | %.2f | <= 1.2 %s |\n",
                dMedian(toolKiB) / 1024, dMedian(bareKiB) / 1024, dMemory,
                dMemory <= 1.2 ? "met" : "missed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--get") {
            return iBareGet(argv[2], argv[3]);
        }
        if (argc == 3) {
            return iCompare(argv[1], argv[2]);
        }
        std::cerr << "usage: qel_tool_bench QELDEF FOLDER\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "qel_tool_bench: " << error.what() << '\n';
        return 1;
    }
}
