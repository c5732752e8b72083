/*
 * Converts text between the UTF-16 of the C interface and the UTF-8 used inside, and fills the
 * callers' output pointers. Results are first built in a `QelItems`, whose buffers the handed
 * pointers refer to, so they last as long as that handle and its buffers stay unchanged. The text
 * of an error cause lives in thread storage instead and needs no handle.
 */
#include "Bridge/Definition/InterfaceText.h"

#include <string_view>

#include "Bridge/Definition/InterfaceErrors.h"
#include "Interfaces/Utf.h"

namespace qel::bridge::definition {

std::string sUtf8(const char16_t* pText, std::int32_t iLength) {
    if (iLength < 0 || (pText == nullptr && iLength > 0)) {
        throw BadArgument("Text without characters or with a negative length given");
    }
    return qel::str::to_utf8(std::u16string_view(pText, static_cast<std::size_t>(iLength)));
}

std::filesystem::path pathOf(const char16_t* pText, std::int32_t iLength) {
    const std::string sPath = sUtf8(pText, iLength);
    // Going through `std::u8string` makes the path read the bytes as UTF-8; a plain `std::string`
    // would be read in the platform's narrow encoding.
    return std::filesystem::path(std::u8string(sPath.begin(), sPath.end()));
}

void vTextAppend(QelItems& items, const std::string& sText) {
    const std::u16string sWide = qel::str::to_utfWide(sText);
    items.sText += sWide;
    items.lengths.push_back(static_cast<std::int64_t>(sWide.size()));
}

ItemsOut::ItemsOut(QelItems** ppItems, const char16_t** ppText, const std::int64_t** ppLengths,
                   std::int32_t* piCount)
    : m_pItems(handleOut(ppItems)),
      m_pText(required(ppText)),
      m_pLengths(required(ppLengths)),
      m_iCount(required(piCount)) {
    // Reached only when all four pointers proved non-null; the handle was already cleared while
    // the references were bound.
    m_pText = nullptr;
    m_pLengths = nullptr;
    m_iCount = 0;
}

void ItemsOut::vHand(const std::vector<qel::definition::Item>& items) {
    auto pItems = std::make_unique<QelItems>();
    pItems->lengths.reserve(items.size() * 3);
    for (const qel::definition::Item& item : items) {
        vTextAppend(*pItems, item.sIdGet());
        vTextAppend(*pItems, item.sNameGet());
        vTextAppend(*pItems, item.sDescriptionGet());
    }
    vHand(std::move(pItems), static_cast<std::int32_t>(items.size()));
}

// Moving the `unique_ptr` leaves the `QelItems` where it is, so the pointers taken here stay valid
// after `release`, which passes the ownership to the caller.
void ItemsOut::vHand(std::unique_ptr<QelItems> pItems, std::int32_t iCount) {
    m_pText = pItems->sText.data();
    m_pLengths = pItems->lengths.data();
    m_iCount = iCount;
    m_pItems = pItems.release();
}

void vCauseHand(const std::error_code& cause, std::int32_t* piCode, const char16_t** ppText,
                std::int64_t* piLength) {
    thread_local std::u16string sText;
    std::int32_t& iCode = required(piCode);
    const char16_t*& pText = required(ppText);
    std::int64_t& iLength = required(piLength);
    // No error gives code 0 with an empty text, not the system's message for success.
    sText = cause ? qel::str::to_utfWide(cause.message()) : std::u16string();
    iCode = cause.value();
    pText = sText.c_str();
    iLength = static_cast<std::int64_t>(sText.size());
}

}  // namespace qel::bridge::definition
