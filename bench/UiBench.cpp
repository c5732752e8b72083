// The editor on a definition of 100,000 items: from the start of `qeldef ui` to its first answer
// (the list of definitions, which loads the definition) and to the first level of the tree (the
// top's children, as the page asks for them), and then the first page of one place's 1,000
// children. Beside it the floor: a bare program that starts, loads the definition through the
// library and prints one item. Each runs as a whole process, in turn, seven times; the medians
// are compared.
//
//   qel_ui_bench QELDEF FOLDER     runs the comparison on a document it writes into FOLDER
//   qel_ui_bench --get DEF ID      the bare program (the level folders come from QEL_*_DIR)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/BigDefinition.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::bench::dMedian;

constexpr int kiRuns = 7;

double dSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct UiRun {
    double dFirstAnswer = 0;
    double dFirstLevel = 0;
    double dPlaceOpened = 0;
};

// One start of the editor: the times from the start of the process.
UiRun uiRun(const std::string& sCommand) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<FILE, int (*)(FILE*)> pServer(::popen(sCommand.c_str(), "r"), ::pclose);
    if (!pServer) {
        throw std::runtime_error("cannot start " + sCommand);
    }
    std::string sLine(4096, '\0');
    if (std::fgets(sLine.data(), static_cast<int>(sLine.size()), pServer.get()) == nullptr) {
        throw std::runtime_error("the editor printed no address");
    }
    const nlohmann::json started = nlohmann::json::parse(sLine.c_str());
    const std::string sUrl = started["url"];
    const std::string sToken = sUrl.substr(sUrl.find("token=") + 6);
    httplib::Client client("127.0.0.1", started["port"].get<int>());
    const httplib::Headers headers{{"X-Qel-Token", sToken}};
    UiRun run;
    const auto vGet = [&](const std::string& sPath) {
        const httplib::Result result = client.Get(sPath, headers);
        if (!result || result->status != 200) {
            throw std::runtime_error("no answer to " + sPath);
        }
    };
    vGet("/api/definitions");
    run.dFirstAnswer = dSecondsSince(start);
    vGet("/api/children?definition=big&limit=200");
    run.dFirstLevel = dSecondsSince(start);
    const Clock::time_point opening = Clock::now();
    vGet("/api/children?definition=big&path=g50&limit=200");
    run.dPlaceOpened = dSecondsSince(opening);
    client.Post("/api/close",
                {{"X-Qel-Token", sToken},
                 {"Origin", "http://127.0.0.1:" + std::to_string(started["port"].get<int>())}},
                "{}", "application/json");
    return run;
}

double dBareRun(const std::string& sCommand) {
    const Clock::time_point start = Clock::now();
    if (std::system(sCommand.c_str()) != 0) {
        throw std::runtime_error("the bare program failed: " + sCommand);
    }
    return dSecondsSince(start);
}

int iBenchRun(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--get") {
        return qel::bench::iBareGet(argv[2], argv[3]);
    }
    if (argc != 3) {
        std::cerr << "usage: qel_ui_bench QELDEF FOLDER\n";
        return 2;
    }
    const fs::path folder = fs::absolute(argv[2]);
    qel::bench::vBigDocumentWrite(folder / "system");
    const std::string sLevels = "--system '" + (folder / "system").string() + "' --user '" +
                                (folder / "user").string() + "' --project '" +
                                (folder / "project").string() + "'";
    const std::string sUi =
        std::string("'") + argv[1] + "' " + sLevels + " ui --no-open --json big";
    const std::string sBare = "QEL_SYSTEM_DIR='" + (folder / "system").string() +
                              "' QEL_USER_DIRS='" + (folder / "user").string() +
                              "' QEL_PROJECT_DIR='" + (folder / "project").string() + "' '" +
                              fs::absolute(argv[0]).string() + "' --get big g50_500 >/dev/null";
    std::vector<double> firstAnswers;
    std::vector<double> firstLevels;
    std::vector<double> placesOpened;
    std::vector<double> bares;
    for (int i = 0; i < kiRuns; ++i) {
        const UiRun run = uiRun(sUi);
        firstAnswers.push_back(run.dFirstAnswer);
        firstLevels.push_back(run.dFirstLevel);
        placesOpened.push_back(run.dPlaceOpened);
        bares.push_back(dBareRun(sBare));
    }
    const double dBare = dMedian(bares);
    const auto vRow = [dBare](const char* szWhat, double dSeconds) {
        std::printf("%-44s %8.3f s  %5.2f x the floor\n", szWhat, dSeconds, dSeconds / dBare);
    };
    std::printf("qeldef ui on a definition of %d items, medians of %d runs\n",
                qel::bench::kiBigGroups * qel::bench::kiBigItemsPerGroup, kiRuns);
    std::printf("%-44s %8.3f s\n", "floor: start, load the definition, one item", dBare);
    vRow("editor: first answer (the definitions)", dMedian(firstAnswers));
    vRow("editor: first visible tree level (100 places)", dMedian(firstLevels));
    std::printf("%-44s %8.3f s\n", "editor: a place of 1,000 opened (200 shown)",
                dMedian(placesOpened));
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return iBenchRun(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "qel_ui_bench: " << error.what() << '\n';
    }
    return 1;
}
