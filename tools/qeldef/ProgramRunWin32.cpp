/*
 * Starts another program with CreateProcessW and waits for its end without a time limit, either
 * collecting its output through a pipe or leaving it on the tool's own streams. Both ways join the
 * arguments into one quoted UTF-16 command line, as Windows hands a program a single string. A
 * failed start is told in the returned value, not thrown.
 */
#include <windows.h>

#include <array>
#include <string>

#include "Interfaces/Utf.h"
#include "tools/qeldef/ArgumentQuote.h"
#include "tools/qeldef/ProgramRun.h"

// Another program run to its end on Windows: CreateProcessW finds it on PATH, its arguments
// quoted as CommandLineToArgvW takes them apart.
namespace qel::qeldef {
namespace {

std::wstring sWideOf(const std::string& sUtf8) {
    const std::u16string sWide = str::to_utfWide(sUtf8);
    return std::wstring(sWide.begin(), sWide.end());
}

}  // namespace

ProgramOutcome programRun(const std::vector<std::string>& arguments) {
    ProgramOutcome outcome;
    if (arguments.empty()) {
        return outcome;
    }
    // Pipe handles reach the program only if they are inheritable, so both ends are made so; the
    // read end is then taken out again, as it is the tool's alone.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (::CreatePipe(&hRead, &hWrite, &inherit, 0) == 0) {
        return outcome;
    }
    ::SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    std::wstring sCommand;
    for (const std::string& sArgument : arguments) {
        sCommand += (sCommand.empty() ? L"" : L" ") + sQuoted(sWideOf(sArgument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = hWrite;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one.
    const bool boStarted = ::CreateProcessW(nullptr, sCommand.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &process) != 0;
    ::CloseHandle(hWrite);
    // The tool's own write end is closed by now: while it stayed open, ReadFile would never see
    // the end of the output. Reading comes before waiting because a pipe holds only so much; a
    // program blocked on a full pipe would never end.
    if (boStarted) {
        std::array<char, 4096> buffer{};
        DWORD iRead = 0;
        while (::ReadFile(hRead, buffer.data(), static_cast<DWORD>(buffer.size()), &iRead,
                          nullptr) != 0 &&
               iRead > 0) {
            outcome.sOut.append(buffer.data(), iRead);
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD iCode = 0;
        if (::GetExitCodeProcess(process.hProcess, &iCode) != 0) {
            // Windows exit codes are unsigned, so large ones turn negative here: 0xC0000005
            // becomes -1073741819.
            outcome.iStatus = static_cast<int>(iCode);
        }
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(hRead);
    return outcome;
}

// The console's Ctrl+C reaches the program as well; the tool waits for its end whatever comes.
ProgramEnd programRunAttached(const std::vector<std::string>& arguments) {
    ProgramEnd end;
    if (arguments.empty()) {
        end.sWhyNotRun = "no command given";
        return end;
    }
    std::wstring sCommand;
    for (const std::string& sArgument : arguments) {
        sCommand += (sCommand.empty() ? L"" : L" ") + sQuoted(sWideOf(sArgument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Ctrl+C is ignored only once the program has started, as a new process inherits that setting
    // and would ignore it too.
    PROCESS_INFORMATION process{};
    // The standard handles are inherited; the lock file's handle is not inheritable.
    if (::CreateProcessW(nullptr, sCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
        // Fetched before anything else is called, since a later call may overwrite the error.
        const DWORD iError = ::GetLastError();
        end.iStatus = iError == ERROR_FILE_NOT_FOUND || iError == ERROR_PATH_NOT_FOUND ? 127 : 126;
        end.sWhyNotRun = "Windows error " + std::to_string(iError);
        return end;
    }
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    DWORD iCode = 0;
    end.iStatus =
        ::GetExitCodeProcess(process.hProcess, &iCode) != 0 ? static_cast<int>(iCode) : 126;
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return end;
}

}  // namespace qel::qeldef
