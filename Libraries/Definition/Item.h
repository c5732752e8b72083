#pragma once

#include <string>

namespace qel::definition {

// One record of a definition: identifier, display name and description, all UTF-8 bytes.
class Item {
public:
    Item() = default;
    Item(std::string sId, std::string sName, std::string sDescription)
        : m_sId(std::move(sId)),
          m_sName(std::move(sName)),
          m_sDescription(std::move(sDescription)) {}

    const std::string& sIdGet() const { return m_sId; }
    const std::string& sNameGet() const { return m_sName; }
    const std::string& sDescriptionGet() const { return m_sDescription; }

    friend bool operator==(const Item&, const Item&) = default;

private:
    std::string m_sId;
    std::string m_sName;
    std::string m_sDescription;
};

}  // namespace qel::definition
