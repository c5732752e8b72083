#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    // What the program printed; complete once `iExitWait` returned.
    const std::string& sOutGet() const { return m_sOut; }

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_hOut = INVALID_HANDLE_VALUE;
    std::string m_sOut;
    std::thread m_reader;
};

// The exit code of the program run to its end.
DWORD iRun(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
           const std::vector<std::wstring>& environment = {});

}  // namespace qel::test
