#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tools/qeldef/ArgumentQuote.h"

// The quoting of a Windows command-line argument, checked in every build: CommandLineToArgvW
// gives back each of these arguments from its quoted form.
namespace qel::qeldef {
namespace {

TEST(ArgumentQuote, QuotesAsCommandLineToArgvWTakesItApart) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"\"\""},
        {L"plain", L"\"plain\""},
        {L"two words", L"\"two words\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\Program Files\\git", L"\"C:\\Program Files\\git\""},
        {L"ends\\", L"\"ends\\\\\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"\\\\server\\share\\", L"\"\\\\server\\share\\\\\""},
    };
    for (const auto& [sArgument, sExpected] : cases) {
        EXPECT_EQ(sQuoted(sArgument), sExpected);
    }
}

}  // namespace
}  // namespace qel::qeldef
