/*
 * Serves a regular file to a C++ stream through pread, keeping its own file position in m_iOffset.
 * Small reads refill the buffer in underflow, while xsgetn empties the buffer first and then reads
 * straight into the caller's memory. Both go through iFileRead, which applies the limit and clears
 * m_boIntact on trouble. A stream sees such trouble as a plain end of file, so boIntact has to be
 * asked after reading.
 */
#include "Suite/FileSystem/PosixReadBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qel::utilities {

std::size_t PosixReadBuffer::iFileRead(char* p, std::size_t iCount) {
    // The inner min keeps the subtraction from wrapping once the offset has reached the limit.
    // With limit 100 and offset 96, a request for 4096 bytes becomes 4.
    const std::size_t iWanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(iCount, m_iLimit - std::min(m_iOffset, m_iLimit)));
    if (iWanted == 0 || !m_boIntact) {
        return 0;
    }
    ssize_t iRead;
    do {
        // A signal may interrupt the call before any byte is read; that is no failure, so it is
        // tried again.
        iRead = ::pread(m_descriptor.get(), p, iWanted, static_cast<off_t>(m_iOffset));
    } while (iRead < 0 && errno == EINTR);
    if (iRead < 0) {
        m_boIntact = false;
        return 0;
    }
    m_iOffset += static_cast<std::uint64_t>(iRead);
    // The bytes that cross the maximum are still handed out, but every later read gives 0.
    if (m_iOffset > m_iSizeMax) {
        m_boIntact = false;
    }
    return static_cast<std::size_t>(iRead);
}

PosixReadBuffer::int_type PosixReadBuffer::underflow() {
    if (gptr() == egptr()) {
        const std::size_t iRead = iFileRead(m_aBuffer.data(), m_aBuffer.size());
        setg(m_aBuffer.data(), m_aBuffer.data(), m_aBuffer.data() + iRead);
        if (iRead == 0) {
            return traits_type::eof();
        }
    }
    return traits_type::to_int_type(*gptr());
}

std::streamsize PosixReadBuffer::xsgetn(char* p, std::streamsize iCount) {
    const auto iWanted = static_cast<std::size_t>(std::max<std::streamsize>(iCount, 0));
    const std::size_t iBuffered = std::min(iWanted, static_cast<std::size_t>(egptr() - gptr()));
    if (iBuffered > 0) {
        std::memcpy(p, gptr(), iBuffered);
        // Fits an int, since the buffer holds at most 4096 bytes.
        gbump(static_cast<int>(iBuffered));
    }
    std::size_t iDone = iBuffered;
    while (iDone < iWanted) {
        const std::size_t iRead = iFileRead(p + iDone, iWanted - iDone);
        if (iRead == 0) {
            break;
        }
        iDone += iRead;
    }
    return static_cast<std::streamsize>(iDone);
}

PosixReadBuffer::pos_type PosixReadBuffer::seekoff(off_type iOffset, std::ios::seekdir direction,
                                                   std::ios::openmode which) {
    // m_iOffset is ahead of the reader by the unread bytes: at 4096 with 4000 unread, the reader
    // stands at 96.
    const auto iHere = static_cast<off_type>(m_iOffset) - (egptr() - gptr());
    const off_type iBase = direction == std::ios::beg   ? 0
                           : direction == std::ios::cur ? iHere
                                                        : static_cast<off_type>(m_iSize);
    return seekpos(pos_type(iBase + iOffset), which);
}

PosixReadBuffer::pos_type PosixReadBuffer::seekpos(pos_type position, std::ios::openmode which) {
    const auto iPosition = static_cast<off_type>(position);
    if ((which & std::ios::in) == 0 || iPosition < 0 ||
        static_cast<std::uint64_t>(iPosition) > m_iLimit) {
        return pos_type(off_type(-1));
    }
    m_iOffset = static_cast<std::uint64_t>(iPosition);
    // Empties the buffer, so that the next read fetches from the new offset instead of yielding
    // old bytes.
    setg(m_aBuffer.data(), m_aBuffer.data(), m_aBuffer.data());
    return position;
}

}  // namespace qel::utilities
