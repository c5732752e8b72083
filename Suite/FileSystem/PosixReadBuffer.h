#pragma once

#include <array>
#include <cstdint>

#include "Interfaces/FileSystem.h"
#include "Suite/FileSystem/PosixDescriptor.h"

namespace qel::utilities {

// A regular file open for reading, read as the buffer is read: a piece asked for at once goes
// straight from the file to the caller (`pread`, from the buffer's own place in the file), other
// reads through a small buffer. Yields at most `iLimit` bytes from the start of the file; more
// than `iSizeMax` of them make it no longer intact, as a failed read does.
class PosixReadBuffer : public FileReadBuffer {
public:
    // `iSize` is the size the open file had, which the end of the buffer stands for.
    PosixReadBuffer(Descriptor descriptor, std::uint64_t iSize, std::uint64_t iLimit,
                    std::uint64_t iSizeMax)
        : m_descriptor(std::move(descriptor)),
          m_iSize(iSize),
          m_iLimit(iLimit),
          m_iSizeMax(iSizeMax) {}

    bool boIntact() const override { return m_boIntact; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* p, std::streamsize iCount) override;
    pos_type seekoff(off_type iOffset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

private:
    // Reads up to `iCount` bytes from the file's place into `p`; 0 at the end, past the limit
    // or when the read failed.
    std::size_t iFileRead(char* p, std::size_t iCount);

    Descriptor m_descriptor;
    std::uint64_t m_iSize;
    std::uint64_t m_iLimit;
    std::uint64_t m_iSizeMax;
    // The place in the file of the next byte read from it, behind the small buffer's bytes.
    std::uint64_t m_iOffset = 0;
    bool m_boIntact = true;
    std::array<char, 4096> m_aBuffer{};
};

}  // namespace qel::utilities
