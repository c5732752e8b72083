/*
 * Decodes a span of bytes into the arguments of a fuzz step: ids, levels, items and trees. The
 * larger readers are built from the smaller ones, and they all advance one shared position, so
 * changing the order of reads changes what the same input means. Choices and lengths come from a
 * byte modulo the number of options. The span is not owned, so its bytes must outlive the object.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include "Libraries/Definition/Node.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "fuzz/Checks.h"

namespace qel::fuzz {

// Takes the input a byte at a time; past its end every byte is zero.
class AdminInput {
public:
    explicit AdminInput(Bytes input) : m_input(input) {}

    bool boMore() const { return m_iAt < m_input.size(); }
    unsigned iByte() { return boMore() ? m_input[m_iAt++] : 0; }

    std::string sBytes(std::size_t iLengthMax) {
        const std::size_t iLength = std::min<std::size_t>(
            iByte() % (iLengthMax + 1), m_input.size() - std::min(m_iAt, m_input.size()));
        std::string sOut(reinterpret_cast<const char*>(m_input.data() + m_iAt), iLength);
        m_iAt += iLength;
        return sOut;
    }

    cache::Level level() { return static_cast<cache::Level>(iByte() % 3); }

    // A few plain ids, many that must never reach the file system, and any bytes.
    std::string sDefinitionId() {
        static const std::string asIds[] = {"a",
                                            "b",
                                            "a.b",
                                            "",
                                            ".",
                                            "..",
                                            "../a",
                                            "a/b",
                                            "..\\a",
                                            "/a",
                                            "a\\b",
                                            std::string("a\0b", 3),
                                            "../../outside"};
        // With 13 ids the byte is taken modulo 14: 0 to 12 pick an id, and 13 takes up to 12 raw
        // bytes instead.
        const unsigned iPick = iByte() % (std::size(asIds) + 1);
        return iPick < std::size(asIds) ? asIds[iPick] : sBytes(12);
    }

    std::string sItemId() {
        static const std::string asIds[] = {"a", "b", "x", "y", "z", ""};
        const unsigned iPick = iByte() % (std::size(asIds) + 1);
        return iPick < std::size(asIds) ? asIds[iPick] : sBytes(8);
    }

    definition::Item item(std::string sId) {
        std::string sName = sBytes(16);
        std::string sDescription = sBytes(16);
        return definition::Item(std::move(sId), std::move(sName), std::move(sDescription));
    }

    definition::Node node(std::string sId, int iDepth) {
        definition::Node result(item(std::move(sId)));
        // At depth 0 no byte is spent on children, which ends the recursion. With at most three
        // children a node, depth 2 gives up to 13 nodes (1 + 3 + 9) and depth 3 up to 40.
        const unsigned iChildren = iDepth > 0 ? iByte() % 4 : 0;
        for (unsigned i = 0; i < iChildren; ++i) {
            result.nodeAdd(node(sItemId(), iDepth - 1));
        }
        return result;
    }

private:
    Bytes m_input;
    std::size_t m_iAt = 0;
};

}  // namespace qel::fuzz
