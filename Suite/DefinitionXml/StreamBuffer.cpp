#include "Suite/DefinitionXml/StreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

namespace qel::definition::xml {

StreamBuffer::Result StreamBuffer::slurp(std::istream& stream, std::uint64_t iSizeMax) {
    std::streambuf* pStreambuf = stream.rdbuf();
    if (!stream || pStreambuf == nullptr) {
        return Result::iUnreadable;
    }
    // One byte more than the limit shows that a stream passes it.
    const std::uint64_t iCapacityMax = iSizeMax + 1;
    // The size of what remains, when the stream can tell it; one more byte shows the end.
    std::uint64_t iCapacity = 64ULL * 1024;
    const std::streampos posFailed(std::streamoff(-1));
    const std::streampos posHere = pStreambuf->pubseekoff(0, std::ios::cur, std::ios::in);
    if (posHere != posFailed) {
        const std::streampos posEnd = pStreambuf->pubseekoff(0, std::ios::end, std::ios::in);
        if (pStreambuf->pubseekpos(posHere, std::ios::in) != posHere) {
            return Result::iUnreadable;
        }
        if (posEnd != posFailed && posEnd >= posHere) {
            iCapacity = static_cast<std::uint64_t>(posEnd - posHere) + 1;
        }
        // A size past the limit counts once a byte of it reads: a folder, for one, tells a
        // huge size and yields nothing.
        if (iCapacity > iCapacityMax) {
            return std::streambuf::traits_type::eq_int_type(pStreambuf->sgetc(),
                                                            std::streambuf::traits_type::eof())
                       ? Result::iUnreadable
                       : Result::iTooLarge;
        }
    }
    iCapacity = std::min(iCapacity, iCapacityMax);
    m_pData = std::make_unique_for_overwrite<char[]>(iCapacity);
    m_iSize = 0;
    for (;;) {
        const std::streamsize iRead = pStreambuf->sgetn(
            m_pData.get() + m_iSize, static_cast<std::streamsize>(iCapacity - m_iSize));
        m_iSize += static_cast<std::size_t>(std::max<std::streamsize>(iRead, 0));
        if (m_iSize < iCapacity) {
            return Result::iRead;
        }
        if (iCapacity == iCapacityMax) {
            m_pData.reset();
            m_iSize = 0;
            return Result::iTooLarge;
        }
        iCapacity = std::min(iCapacity * 2, iCapacityMax);
        auto pGrown = std::make_unique_for_overwrite<char[]>(iCapacity);
        std::memcpy(pGrown.get(), m_pData.get(), m_iSize);
        m_pData = std::move(pGrown);
    }
}

}  // namespace qel::definition::xml
