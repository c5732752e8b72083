/*
 * Lets a test see which assertion reports the code under it raises. The constructor turns
 * reporting on and swaps in a handler that stores each report; the destructor puts the earlier
 * handler back and leaves reporting on. One mutex guards the stored list.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/Assert.h"

namespace qel::test {

// Collects the reports made while it lives, as (message, function) pairs, with reporting on.
class AssertCapture {
public:
    using Report = std::pair<std::string, std::string>;

    AssertCapture() {
        qel::assert::Assert::vEnabledSet(true);
        m_previous =
            qel::assert::Assert::handlerExchange([this](const qel::assert::AssertInfo& info) {
                std::lock_guard lock(m_mutex);
                m_reports.emplace_back(std::string(info.message()), std::string(info.function()));
            });
    }
    // The installed handler holds this object's address, so the object must not be copied or
    // moved.
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;
    ~AssertCapture() {
        qel::assert::Assert::handlerExchange(std::move(m_previous));
        qel::assert::Assert::vEnabledSet(true);
    }

    std::vector<Report> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> messages;
        // Walks a copy, so the mutex is already free during the loop.
        for (const Report& report : reports()) {
            messages.push_back(report.first);
        }
        return messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
    qel::assert::Assert::Handler m_previous;
};

}  // namespace qel::test
