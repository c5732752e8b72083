#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/ThreadSafety.h"

namespace qel::test {

// A Windows program started with arguments and extra environment variables ("NAME=value"), its
// standard output read through a pipe and its standard error discarded, or read with the
// output when `boErrorToOut`. Ended with
// TerminateProcess at the latest when the object goes, so that a failed check leaves no
// process behind.
class WindowsProcess {
public:
    WindowsProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                   const std::vector<std::wstring>& environment = {}, bool boErrorToOut = false);
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;
    ~WindowsProcess();

    // Ends the program at once, wherever it is, as a crash would.
    void vTerminate() const;
    // Waits for the end of the program and gives its exit code.
    DWORD iExitWait();
    // The program's process id.
    DWORD iIdGet() const { return m_process.dwProcessId; }
    // What the program printed so far; complete once `iExitWait` returned.
    std::string sOutGet() const;
    // Waits until what the program printed holds `sText` and answers true, or until the program
    // closed its output without printing it or `maximum` passed and answers false: for programs
    // that run on, such as a watch. The bound only keeps a failing test from waiting forever.
    bool boOutWait(const std::string& sText, std::chrono::milliseconds maximum);

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_hOut = INVALID_HANDLE_VALUE;
    mutable std::mutex m_mutex;
    std::condition_variable m_printed;
    std::string m_sOut QEL_GUARDED_BY(m_mutex);
    bool m_boOutEnded QEL_GUARDED_BY(m_mutex) = false;
    std::thread m_reader;
};

// The exit code of the program run to its end.
DWORD iRun(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
           const std::vector<std::wstring>& environment = {});

}  // namespace qel::test
