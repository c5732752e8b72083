#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>

// Reporting of violated preconditions. A check never stops an operation: it reports and the
// caller carries on with its own fallback.
namespace qel::assert {

enum Type : std::int32_t { iDefault = 0 };

// One report. The views refer to string literals; the record lives only during the call.
class AssertInfo {
public:
    AssertInfo(Type type, std::string_view message, std::string_view function,
               std::string_view fileName, std::int32_t lineNo)
        : m_type(type),
          m_message(message),
          m_function(function),
          m_fileName(fileName),
          m_lineNo(lineNo) {}

    Type type() const { return m_type; }
    std::string_view message() const { return m_message; }
    std::string_view function() const { return m_function; }
    std::string_view fileName() const { return m_fileName; }
    std::int32_t lineNo() const { return m_lineNo; }

private:
    Type m_type;
    std::string_view m_message;
    std::string_view m_function;
    std::string_view m_fileName;
    std::int32_t m_lineNo;
};

class Assert {
public:
    using Handler = std::function<void(const AssertInfo&)>;

    // Whether reports are wanted now. Checks skip their condition when this is false.
    static bool isEnabled();
    // Hands one report to the current handler. The handler must not call back into the
    // definition system.
    static void addAssert(const AssertInfo& info);

    static void vEnabledSet(bool boEnabled);
    // Installs a handler and returns the previous one. An empty handler restores the default,
    // which writes one line to standard error.
    static Handler handlerExchange(Handler handler);
};

// Reports `message` from `function` at the caller's source position.
inline void vReport(std::string_view message, std::string_view function,
                    std::source_location location = std::source_location::current()) {
    Assert::addAssert(AssertInfo(iDefault, message, function, location.file_name(),
                                 static_cast<std::int32_t>(location.line())));
}

}  // namespace qel::assert
