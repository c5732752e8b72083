// Watching: the time from the rename of a new document version into a level folder to the
// callback, beside a bare inotify round trip on the same machine and in the same run; a burst
// of saves as fast as a writer makes them; and 10,000 watched definitions over three folders,
// with the cost of a query of a definition that is not stale beside the same query without
// watching. Prints a table of the figures against their targets; exits 1 when one is missed.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/Directories.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using definition::Admin;

constexpr int kiLatencySamples = 400;
constexpr int kiMoveSamples = 100;
constexpr int kiBurstSaves = 10'000;
constexpr int kiDefinitions = 10'000;

std::string sDocument(const std::string& sId, const std::string& sName) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<definition id=\"" + sId +
           "\" name=\"\" description=\"\">\n  <item id=\"x\" name=\"" + sName +
           "\" description=\"\"/>\n</definition>\n";
}

void vWrite(const fs::path& path, const std::string& sText) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sText;
}

// A new version beside the document, renamed over it as writers publish; answers the moment of
// the rename.
Clock::time_point vSave(const fs::path& document, const std::string& sText) {
    const fs::path temporary = document.string() + ".new";
    vWrite(temporary, sText);
    const Clock::time_point renamed = Clock::now();
    fs::rename(temporary, document);
    return renamed;
}

// How many distinct existing folders `folders` and the folders above them make: one kernel
// watch each, however many definitions the level folders hold.
double dChainFolders(const std::vector<fs::path>& folders) {
    std::vector<std::pair<dev_t, ino_t>> distinct;
    for (const fs::path& folder : folders) {
        for (fs::path current = fs::absolute(folder);; current = current.parent_path()) {
            struct stat status {};
            if (::stat(current.c_str(), &status) == 0 &&
                std::find(distinct.begin(), distinct.end(),
                          std::pair{status.st_dev, status.st_ino}) == distinct.end()) {
                distinct.emplace_back(status.st_dev, status.st_ino);
            }
            if (current.parent_path() == current) {
                break;
            }
        }
    }
    return static_cast<double>(distinct.size());
}

double dMs(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double dQuantile(std::vector<double> values, double dQ) {
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(
        values.size() - 1, static_cast<std::size_t>(dQ * static_cast<double>(values.size())));
    return values[i];
}

// The callbacks of one subscription: how many came, and when the last one did.
class Heard {
public:
    Admin::ChangeCallback callback() {
        return [this](const std::string&, const Admin::ChangedLevels&) {
            {
                std::lock_guard lock(m_mutex);
                ++m_iCount;
                m_last = Clock::now();
            }
            m_changed.notify_all();
        };
    }
    // Waits for the callback after `iSeen`; false after 10 s without one.
    bool boWait(std::uint64_t iSeen, Clock::time_point& at) {
        std::unique_lock lock(m_mutex);
        const bool boCame =
            m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_iCount > iSeen; });
        at = m_last;
        return boCame;
    }
    std::uint64_t iCount() {
        std::lock_guard lock(m_mutex);
        return m_iCount;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_iCount = 0;
    Clock::time_point m_last;
};

struct Row {
    std::string sFigure;
    double dValue;
    std::string sUnit;
    // Met when the value is at most `dAtMost`; no target unless `boTarget`.
    double dAtMost;
    bool boTarget;
};

std::vector<double> bareRoundTrips(const fs::path& folder) {
    fs::create_directories(folder);
    const int iInotify = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(iInotify, folder.c_str(), IN_MOVED_TO);
    std::vector<double> samples;
    alignas(inotify_event) char acBuffer[4096];
    for (int i = 0; i < kiLatencySamples; ++i) {
        const Clock::time_point renamed = vSave(folder / "bare.xml", sDocument("bare", "v"));
        pollfd descriptor{iInotify, POLLIN, 0};
        ::poll(&descriptor, 1, -1);
        [[maybe_unused]] const ssize_t iRead = ::read(iInotify, acBuffer, sizeof acBuffer);
        samples.push_back(dMs(Clock::now() - renamed));
    }
    ::close(iInotify);
    return samples;
}

}  // namespace
}  // namespace qel::bench

int main() {
    using namespace qel;
    using namespace qel::bench;
    const char* pszData = std::getenv("QEL_BENCH_DIR");
    const fs::path root =
        fs::path(pszData != nullptr ? pszData : fs::temp_directory_path().c_str()) /
        ("watch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    DirectoriesFixed directories(root / "sys", {root / "user"}, root / "project");
    Directories::vInstanceSet(&directories);
    const fs::path sys = root / "sys" / "Resources" / "Definitions";
    const fs::path user = root / "user" / "Definitions";
    const fs::path project = root / "project" / "Definitions";
    for (const fs::path& folder : {sys, user, project}) {
        fs::create_directories(folder);
    }
    std::vector<Row> rows;

    // From the rename to the callback, each save the first of its burst.
    {
        vWrite(user / "latency.xml", sDocument("latency", "v0"));
        Heard heard;
        Admin admin;
        static_cast<void>(admin.subscribe(heard.callback()));  // for the admin\'s lifetime
        admin.boWatchStart();
        static_cast<void>(admin.pItemGet("latency", "x"));  // loads the definition
        std::vector<double> samples;
        for (int i = 1; i <= kiLatencySamples; ++i) {
            const std::uint64_t iSeen = heard.iCount();
            const Clock::time_point renamed =
                vSave(user / "latency.xml", sDocument("latency", "v" + std::to_string(i)));
            Clock::time_point called;
            if (heard.boWait(iSeen, called)) {
                samples.push_back(dMs(called - renamed));
            }
            std::this_thread::sleep_for(definition::kWatchBurstWindow * 2);
        }
        const std::vector<double> bare = bareRoundTrips(root / "bare");
        rows.push_back({"rename to callback, median", dQuantile(samples, 0.5), "ms", 5, true});
        rows.push_back({"rename to callback, p99", dQuantile(samples, 0.99), "ms", 50, true});
        rows.push_back({"bare inotify round trip, median", dQuantile(bare, 0.5), "ms", 0, false});
        rows.push_back({"bare inotify round trip, p99", dQuantile(bare, 0.99), "ms", 0, false});
        rows.push_back(
            {"saves without a callback", double(kiLatencySamples - samples.size()), "", 0, true});
    }

    // The folder above the project level folder moved away and another, holding a new version,
    // moved into its place: from the first rename to the first query that answers with the new
    // version, queries made one after the other meanwhile.
    {
        const fs::path level = root / "project";
        const fs::path next = root / "project-next";
        vWrite(project / "moved.xml", sDocument("moved", "v0"));
        Admin admin;
        admin.boWatchStart();
        static_cast<void>(admin.pItemGet("moved", "x"));  // loads the definition
        std::vector<double> samples;
        for (int i = 1; i <= kiMoveSamples; ++i) {
            const std::string sName = "v" + std::to_string(i);
            const fs::path away = root / ("project-away-" + std::to_string(i));
            fs::create_directories(next / "Definitions");
            vWrite(next / "Definitions" / "moved.xml", sDocument("moved", sName));
            const Clock::time_point moved = Clock::now();
            fs::rename(level, away);
            fs::rename(next, level);
            for (Clock::time_point now = moved; now - moved < std::chrono::seconds(10);
                 now = Clock::now()) {
                const definition::Item* pItem = admin.pItemGet("moved", "x");
                if (pItem != nullptr && pItem->sNameGet() == sName) {
                    samples.push_back(dMs(Clock::now() - moved));
                    break;
                }
            }
            fs::remove_all(away);
        }
        rows.push_back({"parent folder moved and replaced to the new view, median",
                        samples.empty() ? 0.0 : dQuantile(samples, 0.5), "ms", 5, true});
        rows.push_back({"parent folder moved and replaced to the new view, p99",
                        samples.empty() ? 0.0 : dQuantile(samples, 0.99), "ms", 50, true});
        rows.push_back({"parent folder moves whose new view never came",
                        double(kiMoveSamples - samples.size()), "", 0, true});
    }

    // Saves as fast as a writer makes them: the last one is always seen, the callbacks few.
    {
        vWrite(user / "burst.xml", sDocument("burst", "s0"));
        Heard heard;
        Admin admin;
        static_cast<void>(admin.subscribe(heard.callback()));  // for the admin\'s lifetime
        admin.boWatchStart();
        static_cast<void>(admin.pItemGet("burst", "x"));  // loads the definition
        const Clock::time_point start = Clock::now();
        for (int i = 1; i <= kiBurstSaves; ++i) {
            vSave(user / "burst.xml", sDocument("burst", "s" + std::to_string(i)));
        }
        const double dWriting = dMs(Clock::now() - start);
        const std::string sFinal = "s" + std::to_string(kiBurstSaves);
        // After the writer stops, the last callback comes and the query answers the last save.
        bool boFinal = false;
        for (;;) {
            const definition::Item* pItem = admin.pItemGet("burst", "x");
            if (pItem != nullptr && pItem->sNameGet() == sFinal) {
                boFinal = true;
                break;
            }
            Clock::time_point called;
            if (!heard.boWait(heard.iCount(), called)) {
                break;
            }
        }
        rows.push_back({"10,000 saves: final states missed", boFinal ? 0.0 : 1.0, "", 0, true});
        // Coalesced: at least ten saves per callback.
        rows.push_back({"10,000 saves: callbacks", double(heard.iCount()), "",
                        double(kiBurstSaves) / 10, true});
        rows.push_back({"10,000 saves: writing took", dWriting, "ms", 0, false});
    }

    // 10,000 registered definitions over three folders.
    {
        const fs::path folders[3] = {sys, user, project};
        std::vector<std::string> ids;
        for (int i = 0; i < kiDefinitions; ++i) {
            ids.push_back("many" + std::to_string(i));
            vWrite(folders[i % 3] / (ids.back() + ".xml"), sDocument(ids.back(), "n"));
        }
        Admin plain;
        Admin watching;
        watching.boWatchStart();
        for (const std::string& sId : ids) {
            static_cast<void>(plain.pItemGet(sId, "x"));     // loads the definition
            static_cast<void>(watching.pItemGet(sId, "x"));  // loads the definition
        }
        // Queries in a fixed random order of ids, the same for both, rounds interleaved.
        std::mt19937 random(7);
        std::vector<std::size_t> order(1 << 20);
        for (std::size_t& i : order) {
            i = random() % ids.size();
        }
        const auto dNsPerQuery = [&](Admin& admin) {
            const Clock::time_point begin = Clock::now();
            std::size_t iFound = 0;
            for (const std::size_t i : order) {
                iFound += admin.pItemGet(ids[i], "x") != nullptr;
            }
            const double dNs =
                std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
            if (iFound != order.size()) {
                std::fprintf(stderr, "queries found %zu of %zu items\n", iFound, order.size());
            }
            return dNs / static_cast<double>(order.size());
        };
        std::vector<double> plainNs, watchingNs;
        for (int iRound = 0; iRound < 9; ++iRound) {
            plainNs.push_back(dNsPerQuery(plain));
            watchingNs.push_back(dNsPerQuery(watching));
        }
        const double dPlain = dQuantile(plainNs, 0.5);
        const double dWatching = dQuantile(watchingNs, 0.5);
        rows.push_back(
            {"10,000 definitions: kernel watches per folder on the level folders' paths",
             double(watching.watchStateGet().iKernelWatches) / dChainFolders({sys, user, project}),
             "", 1, true});
        rows.push_back({"pItemGet, not stale, without watching", dPlain, "ns", 0, false});
        rows.push_back({"pItemGet, not stale, watching", dWatching, "ns", 0, false});
        rows.push_back({"pItemGet watching / without", dWatching / dPlain, "x", 1.05, true});
    }

    Directories::vInstanceSet(nullptr);
    fs::remove_all(root);

    bool boMissed = false;
    std::printf("\n| Watching | Value | Target | Verdict |\n|---|---|---|---|\n");
    for (const Row& row : rows) {
        const bool boMet = !row.boTarget || row.dValue <= row.dAtMost;
        boMissed = boMissed || !boMet;
        char acTarget[32] = "";
        if (row.boTarget) {
            std::snprintf(acTarget, sizeof acTarget, "<= %g", row.dAtMost);
        }
        std::printf("| %s | %.3g %s | %s | %s |\n", row.sFigure.c_str(), row.dValue,
                    row.sUnit.c_str(), acTarget, row.boTarget ? (boMet ? "met" : "MISSED") : "");
    }
    return boMissed ? 1 : 0;
}
