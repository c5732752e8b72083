#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

namespace qel::definition::xml {

// What remains of a stream, in one buffer that a parser may work on in place, with at least one
// byte to spare after it.
class StreamBuffer {
public:
    enum class Result { iRead, iUnreadable, iTooLarge };

    // Takes what remains of `stream`; iTooLarge, holding no more than `iSizeMax` + 1 bytes on
    // the way, when that is more than `iSizeMax` bytes.
    Result slurp(std::istream& stream, std::uint64_t iSizeMax);

    char* pData() { return m_pData.get(); }
    std::size_t iSize() const { return m_iSize; }

private:
    std::unique_ptr<char[]> m_pData;
    std::size_t m_iSize = 0;
};

}  // namespace qel::definition::xml
