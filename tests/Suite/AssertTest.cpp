/*
 * These tests cover process-wide assertion reporting: the fields one report carries, swapping the
 * handler, the text written to standard error by default, and reports arriving from several
 * threads. The handler is shared state, so a test that installs its own keeps what handlerExchange
 * returned and puts it back before the locals captured by its lambda go out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Assert.h"
#include "tests/Support/AssertCapture.h"

namespace qel::assert {
namespace {
using Handler = Assert::Handler;

TEST(Assert, ReportCarriesAllFields) {
    std::vector<AssertInfo> seen;
    Handler previous =
        Assert::handlerExchange([&](const AssertInfo& info) { seen.push_back(info); });
    // This gives the line of the vReport call, so the two statements must stay on adjacent lines.
    const int iLine = __LINE__ + 1;
    vReport("Something failed", "qel::x::f");
    Assert::handlerExchange(previous);

    // Stops the test unless exactly one report arrived, since seen[0] below would be invalid on an
    // empty vector.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type(), iDefault);
    EXPECT_EQ(seen[0].message(), "Something failed");
    EXPECT_EQ(seen[0].function(), "qel::x::f");
    EXPECT_NE(seen[0].fileName().find("AssertTest.cpp"), std::string_view::npos);
    EXPECT_EQ(seen[0].lineNo(), iLine);
}

TEST(Assert, EnabledIsSwitchable) {
    test::AssertCapture capture;
    EXPECT_TRUE(Assert::isEnabled());
    Assert::vEnabledSet(false);
    EXPECT_FALSE(Assert::isEnabled());
}

TEST(Assert, HandlerSetReturnsPreviousAndEmptyRestoresDefault) {
    int iFirst = 0;
    Handler original = Assert::handlerExchange([&](const AssertInfo&) { ++iFirst; });
    // Passing an empty Handler returns the counting lambda, which is then called directly, and
    // sends later reports to the default output.
    Handler first = Assert::handlerExchange(Handler());
    first(AssertInfo(iDefault, "m", "f", "file", 1));
    EXPECT_EQ(iFirst, 1);
    testing::internal::CaptureStderr();
    vReport("To standard error", "qel::y::g");
    std::string sErr = testing::internal::GetCapturedStderr();
    Assert::handlerExchange(original);
    EXPECT_NE(sErr.find("To standard error"), std::string::npos);
    EXPECT_NE(sErr.find("qel::y::g"), std::string::npos);
    EXPECT_NE(sErr.find("AssertTest.cpp:"), std::string::npos);
}

TEST(Assert, DefaultLineNamesProjectFilesFromTheProjectRoot) {
    Handler previous = Assert::handlerExchange(Handler());
    testing::internal::CaptureStderr();
    const int iLine = __LINE__ + 1;
    vReport("From a project file", "qel::y::h");
    // This path lies outside the project, so it is printed whole, while this file's own path is
    // shortened to start at tests/.
    Assert::addAssert(AssertInfo(iDefault, "From elsewhere", "f", "/elsewhere/Other.cpp", 7));
    const std::string sErr = testing::internal::GetCapturedStderr();
    Assert::handlerExchange(previous);
    EXPECT_EQ(sErr, "assertion: From a project file [qel::y::h] tests/Suite/AssertTest.cpp:" +
                        std::to_string(iLine) +
                        "\n"
                        "assertion: From elsewhere [f] /elsewhere/Other.cpp:7\n");
}

TEST(Assert, ConcurrentReportsAllArrive) {
    test::AssertCapture capture;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int j = 0; j < 200; ++j) {
                vReport("m", "f");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads with 200 reports each give 800; a lost report would make the count smaller.
    EXPECT_EQ(capture.reports().size(), 800u);
}

}  // namespace
}  // namespace qel::assert
