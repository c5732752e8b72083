#pragma once

// Text across the C interface: UTF-16 code units in, by pointer and length, and UTF-16 out in
// one buffer per result with one length per text. Seen only by the native library.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Interfaces/Utf.h"
#include "Libraries/Definition/Item.h"

namespace qel::bridge::definition {

// The UTF-8 form of the `iLength` code units at `pText`, embedded zeros included. A negative
// length, or a null pointer with a positive one, is the caller's mistake.
std::string sUtf8(const char16_t* pText, std::int32_t iLength);

// The path that the `iLength` code units at `pText` name.
std::filesystem::path pathOf(const char16_t* pText, std::int32_t iLength);

// Appends the UTF-16 form of `sText` to the buffer of `items`, with its length.
void vTextAppend(QelItems& items, const std::string& sText);

// Gives the caller the system's error number of `cause` and its text, which the calling thread
// keeps until its next cause.
void vCauseHand(const std::error_code& cause, std::int32_t* piCode, const char16_t** ppText,
                std::int64_t* piLength);

// Gives the caller the fixed text of `value` of an enumeration whose values run from 0 to
// `last`, as UTF-16 made once for the life of the process; an unknown value is the caller's
// mistake.
template <class Enum, class TextOf>
void vFixedTextHand(std::int32_t iValue, Enum last, TextOf textOf, const char16_t** ppText,
                    std::int64_t* piLength) {
    static const std::vector<std::u16string> texts = [&] {
        std::vector<std::u16string> made;
        for (std::int32_t i = 0; i <= static_cast<std::int32_t>(last); ++i) {
            made.push_back(qel::str::to_utfWide(textOf(static_cast<Enum>(i))));
        }
        return made;
    }();
    const char16_t*& pText = required(ppText);
    std::int64_t& iLength = required(piLength);
    pText = u"";
    iLength = 0;
    if (iValue < 0 || static_cast<std::size_t>(iValue) >= texts.size()) {
        throw BadArgument("Unknown value given");
    }
    pText = texts[static_cast<std::size_t>(iValue)].data();
    iLength = static_cast<std::int64_t>(texts[static_cast<std::size_t>(iValue)].size());
}

// The outputs of a query, cleared at once. `vHand` gives the caller the items as one UTF-16
// buffer with one length per text; ownership passes only once everything is converted.
class ItemsOut {
public:
    ItemsOut(QelItems** ppItems, const char16_t** ppText, const std::int64_t** ppLengths,
             std::int32_t* piCount);

    void vHand(const std::vector<qel::definition::Item>& items);
    // Gives the caller `pItems`, whose texts come three per entry, `iCount` entries.
    void vHand(std::unique_ptr<QelItems> pItems, std::int32_t iCount);

private:
    QelItems*& m_pItems;
    const char16_t*& m_pText;
    const std::int64_t*& m_pLengths;
    std::int32_t& m_iCount;
};

}  // namespace qel::bridge::definition
