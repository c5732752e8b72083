#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Interfaces/FileLock.h"

namespace qel::qeldef {

// The stable codes of failures, for scripts that read errors as JSON.
inline constexpr std::string_view ksCodeUsage = "usage";
inline constexpr std::string_view ksCodeUnknownDefinition = "unknown-definition";
inline constexpr std::string_view ksCodeUnknownItem = "unknown-item";
inline constexpr std::string_view ksCodeUnreadable = "unreadable-document";
inline constexpr std::string_view ksCodeNotDocument = "not-a-document";
inline constexpr std::string_view ksCodeNoFolder = "no-folder";
inline constexpr std::string_view ksCodeFolder = "folder-unusable";
inline constexpr std::string_view ksCodeExists = "document-exists";
inline constexpr std::string_view ksCodeRefused = "edit-refused";
inline constexpr std::string_view ksCodeLocked = "locked";
inline constexpr std::string_view ksCodePublishing = "publication-under-way";
inline constexpr std::string_view ksCodeLock = "lock-failed";
inline constexpr std::string_view ksCodeLocalLocks = "locks-not-shared";
inline constexpr std::string_view ksCodeSave = "save-failed";
inline constexpr std::string_view ksCodeNotMerged = "not-merged";
inline constexpr std::string_view ksCodeGit = "git-failed";
inline constexpr std::string_view ksCodeCommand = "command-not-run";
inline constexpr std::string_view ksCodeConflictsLeft = "conflicts-left";
inline constexpr std::string_view ksCodeInternal = "internal";

// A command that cannot be carried out: what the person is told, its code, and the exit status;
// for a lock held elsewhere, its holder where the lock file names one.
class Failure : public std::runtime_error {
public:
    Failure(int iStatus, std::string_view sCode, const std::string& sMessage,
            std::optional<utilities::LockHolder> holder = std::nullopt)
        : std::runtime_error(sMessage),
          m_iStatus(iStatus),
          m_sCode(sCode),
          m_holder(std::move(holder)) {}
    int iStatusGet() const { return m_iStatus; }
    std::string_view sCodeGet() const { return m_sCode; }
    const std::optional<utilities::LockHolder>& holderGet() const { return m_holder; }

private:
    int m_iStatus;
    std::string_view m_sCode;
    std::optional<utilities::LockHolder> m_holder;
};

}  // namespace qel::qeldef
