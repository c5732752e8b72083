/*
 * Gives the tool UTF-8 streams, UTF-8 arguments and an interrupt wait on top of the Windows
 * console. vStreamsPrepare puts a ConsoleBuffer under each stream that goes to a console and sets
 * the others to binary mode; it also fills aboSequences, so boColoursShown answers false until it
 * has run. Interrupts meet in the event hInterrupted, which vInterruptsPrepare creates, the
 * control handler sets and vInterruptWait waits on.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "Interfaces/Utf.h"
#include "tools/qeldef/Platform.h"

namespace qel::qeldef::platform {
namespace {

HANDLE handleOf(Stream stream) {
    return ::GetStdHandle(stream == Stream::iOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool boConsole(HANDLE hStream) {
    DWORD iMode = 0;
    // GetConsoleMode succeeds only on a console handle, which tells a console from a pipe or file.
    // A process without the stream gets a null handle.
    return hStream != INVALID_HANDLE_VALUE && hStream != nullptr &&
           ::GetConsoleMode(hStream, &iMode) != 0;
}

// The length of the longest start of `sText` that ends on a whole UTF-8 sequence: a sequence cut
// by the end of the buffer waits for its last bytes.
std::size_t iWholeSequences(std::string_view sText) {
    std::size_t iEnd = sText.size();
    // Three bytes back are enough, as a cut sequence has at most three of its four bytes. For a
    // buffer ending in E2 82, the second step finds the lead E2: length 3 exceeds 2, so the end
    // moves back by two bytes.
    for (std::size_t iBack = 1; iBack <= 3 && iBack <= sText.size(); ++iBack) {
        const auto c = static_cast<unsigned char>(sText[sText.size() - iBack]);
        if ((c & 0xC0) == 0x80) {
            continue;  // A continuation byte: look further back for the lead byte.
        }
        const std::size_t iLength = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (iLength > iBack) {
            iEnd = sText.size() - iBack;
        }
        break;
    }
    return iEnd;
}

// UTF-8 text written to a console as UTF-16, whatever the console's code page.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE hConsole) : m_hConsole(hConsole) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

protected:
    // sync leaves at most three bytes in the buffer, so `c` then has room. An end-of-file `c` asks
    // only for the flush.
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const std::string_view sPending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::size_t iWhole = iWholeSequences(sPending);
        const std::u16string sWide = str::to_utfWide(sPending.substr(0, iWhole));
        bool boWritten = true;
        // WriteConsoleW may take fewer units than offered, so the loop goes on from where it
        // stopped. Zero units taken counts as a failure, or the loop might never end.
        for (std::size_t iDone = 0; iDone < sWide.size();) {
            DWORD iWritten = 0;
            if (::WriteConsoleW(m_hConsole, sWide.data() + iDone,
                                static_cast<DWORD>(sWide.size() - iDone), &iWritten,
                                nullptr) == 0 ||
                iWritten == 0) {
                boWritten = false;
                break;
            }
            iDone += iWritten;
        }
        // The cut sequence is copied out before setp moves the write position back to the start,
        // where it goes in again ahead of the next text. After a failed write the whole sequences
        // are dropped, not retried.
        const std::string sRest(sPending.substr(iWhole));
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        std::copy(sRest.begin(), sRest.end(), pptr());
        pbump(static_cast<int>(sRest.size()));
        return boWritten ? 0 : -1;
    }

private:
    HANDLE m_hConsole;
    std::array<char, 4096> m_buffer{};
};

// Set once the console has taken virtual-terminal processing.
std::array<bool, 2> aboSequences{false, false};

void vStreamPrepare(Stream stream, std::ostream& out, std::FILE* pFile) {
    const HANDLE hStream = handleOf(stream);
    if (!boConsole(hStream)) {
        // Bytes as they are: no line ending becomes CR LF.
        _setmode(_fileno(pFile), _O_BINARY);
        return;
    }
    DWORD iMode = 0;
    ::GetConsoleMode(hStream, &iMode);
    // A console that refuses the mode leaves the entry false, and the stream still gets its
    // buffer.
    aboSequences[static_cast<std::size_t>(stream)] =
        ::SetConsoleMode(hStream, iMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    static std::array<ConsoleBuffer*, 2> apBuffers{};
    auto*& pBuffer = apBuffers[static_cast<std::size_t>(stream)];
    pBuffer = new ConsoleBuffer(hStream);  // Kept to the end of the process, as the stream is.
    // Text held by the old buffer goes out first, so it keeps its place before what the new one
    // writes.
    out.flush();
    out.rdbuf(pBuffer);
}

HANDLE hInterrupted = nullptr;

// The system calls this on a thread of its own, so it only sets the event. TRUE stops the default
// handler, which would end the process on Ctrl+C.
BOOL WINAPI boInterruptTake(DWORD) {
    ::SetEvent(hInterrupted);
    return TRUE;
}

}  // namespace

void vStreamsPrepare() {
    vStreamPrepare(Stream::iOutput, std::cout, stdout);
    vStreamPrepare(Stream::iError, std::cerr, stderr);
    // Done after std::cerr has its final buffer, so that both streams write through the same one.
    std::clog.rdbuf(std::cerr.rdbuf());
}

std::vector<std::string> argumentsGet(int argc, char** argv) {
    int iCount = 0;
    LPWSTR* ppszArguments = ::CommandLineToArgvW(::GetCommandLineW(), &iCount);
    if (ppszArguments == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < iCount; ++i) {
        // wchar_t is 16 bits on Windows, so each unit becomes one char16_t unchanged.
        const std::wstring_view sArgument(ppszArguments[i]);
        arguments.push_back(str::to_utf8(std::u16string(sArgument.begin(), sArgument.end())));
    }
    ::LocalFree(static_cast<HLOCAL>(ppszArguments));
    return arguments;
}

bool boTerminal(Stream stream) {
    return boConsole(handleOf(stream));
}

bool boColoursShown(Stream stream) {
    return boTerminal(stream) && aboSequences[static_cast<std::size_t>(stream)];
}

bool boBackslashSeparates() {
    return true;
}

std::tm utcPartsOf(std::time_t time) {
    std::tm parts{};
    gmtime_s(&parts, &time);
    return parts;
}

void vInterruptsPrepare() {
    // Manual reset and initially unset: an interrupt that comes before vInterruptWait stays
    // recorded, and the wait then returns at once. The event is created before the handler that
    // sets it is registered.
    hInterrupted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(boInterruptTake, TRUE);
}

void vInterruptWait() {
    ::WaitForSingleObject(hInterrupted, INFINITE);
}

}  // namespace qel::qeldef::platform
