/*
 * Starts a child process whose standard output goes into a pipe and gathers that output on a
 * background thread. The constructor builds the command line and environment, starts the process
 * and then the thread, which appends to `m_sOut` under `m_mutex` and signals `m_printed`;
 * `sOutGet` and `boOutWait` take the same mutex. `iExitWait` waits for the process and then joins
 * the thread, and the destructor terminates the process before going that way.
 */
#include "tests/Windows/WindowsProcess.h"

#include <algorithm>
#include <map>

#include "tools/qeldef/ArgumentQuote.h"

namespace qel::test {
namespace {

using qeldef::sQuoted;

// This process's environment with `extra` set on top, as CreateProcessW takes it.
std::wstring environmentBlock(const std::vector<std::wstring>& extra) {
    // Keyed by name, so that an extra entry replaces the inherited one instead of standing beside
    // it.
    std::map<std::wstring, std::wstring> variables;
    wchar_t* pBlock = ::GetEnvironmentStringsW();
    for (const wchar_t* p = pBlock; *p != L'\0'; p += std::wstring_view(p).size() + 1) {
        const std::wstring sEntry(p);
        // The search skips the first character because Windows keeps entries whose name starts
        // with '=': "=C:=C:\work" has its separator at index 3 and the name "=C:".
        const std::size_t iEquals = sEntry.find(L'=', 1);
        variables[sEntry.substr(0, iEquals)] = sEntry;
    }
    ::FreeEnvironmentStringsW(pBlock);
    for (const std::wstring& sEntry : extra) {
        variables[sEntry.substr(0, sEntry.find(L'=', 1))] = sEntry;
    }
    std::wstring sBlock;
    for (const auto& [sName, sEntry] : variables) {
        sBlock += sEntry;
        sBlock += L'\0';
    }
    // Each entry already ends with NUL; one more ends the block.
    return sBlock + L'\0';
}

}  // namespace

WindowsProcess::WindowsProcess(const std::filesystem::path& program,
                               const std::vector<std::wstring>& arguments,
                               const std::vector<std::wstring>& environment, bool boErrorToOut) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE hWrite = INVALID_HANDLE_VALUE;
    ::CreatePipe(&m_hOut, &hWrite, &inherit, 0);
    ::SetHandleInformation(m_hOut, HANDLE_FLAG_INHERIT, 0);
    HANDLE hNull =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hNull;
    startup.hStdOutput = hWrite;
    startup.hStdError = boErrorToOut ? hWrite : hNull;
    std::wstring sCommand = sQuoted(program.native());
    for (const std::wstring& sArgument : arguments) {
        sCommand += L" " + sQuoted(sArgument);
    }
    std::wstring sEnvironment = environmentBlock(environment);
    ::CreateProcessW(program.c_str(), sCommand.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, sEnvironment.data(), nullptr, &startup,
                     &m_process);
    ::CloseHandle(hWrite);
    ::CloseHandle(hNull);
    // This process has closed its write end by now; were it still open, `ReadFile` would go on
    // waiting after the child's exit, and every join of this thread with it.
    m_reader = std::thread([this] {
        char acBuffer[4096];
        DWORD iRead = 0;
        while (::ReadFile(m_hOut, acBuffer, sizeof(acBuffer), &iRead, nullptr) != 0 && iRead > 0) {
            const std::lock_guard lock(m_mutex);
            m_sOut.append(acBuffer, iRead);
            m_printed.notify_all();
        }
        const std::lock_guard lock(m_mutex);
        m_boOutEnded = true;
        m_printed.notify_all();
    });
}

WindowsProcess::~WindowsProcess() {
    if (m_process.hProcess != nullptr) {
        ::TerminateProcess(m_process.hProcess, 1);
        // `TerminateProcess` only starts the ending, so wait before the handles are closed.
        iExitWait();
        ::CloseHandle(m_process.hProcess);
        ::CloseHandle(m_process.hThread);
    }
    // Still joinable when the process never started; destroying a joinable `std::thread` would end
    // the test program.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    ::CloseHandle(m_hOut);
}

void WindowsProcess::vTerminate() const {
    ::TerminateProcess(m_process.hProcess, 137);
}

std::string WindowsProcess::sOutGet() const {
    const std::lock_guard lock(m_mutex);
    return m_sOut;
}

bool WindowsProcess::boOutWait(const std::string& sText, std::chrono::milliseconds maximum) {
    std::unique_lock lock(m_mutex);
    m_printed.wait_for(lock, maximum, [this, &sText]() QEL_REQUIRES(m_mutex) {
        return m_boOutEnded || m_sOut.find(sText) != std::string::npos;
    });
    // Searched again, as the wait also ends on closed output or timeout.
    return m_sOut.find(sText) != std::string::npos;
}

DWORD WindowsProcess::iExitWait() {
    if (m_process.hProcess == nullptr) {
        return 255;
    }
    ::WaitForSingleObject(m_process.hProcess, INFINITE);
    // The join makes `m_sOut` complete; the check lets a second call, such as the destructor's,
    // pass.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    DWORD iCode = 255;
    ::GetExitCodeProcess(m_process.hProcess, &iCode);
    return iCode;
}

DWORD iRun(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
           const std::vector<std::wstring>& environment) {
    WindowsProcess process(program, arguments, environment);
    return process.iExitWait();
}

}  // namespace qel::test
