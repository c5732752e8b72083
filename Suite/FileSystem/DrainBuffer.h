#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <streambuf>

namespace qel::utilities {

// An output buffer of `kiSize` bytes that hands its content to `boDrain` whenever it is full and
// at every flush; the first failure sticks, and the stream then fails.
template <std::size_t kiSize>
class DrainBuffer : public std::streambuf {
public:
    bool boFailed() const { return m_boFailed; }

protected:
    DrainBuffer() { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }

    // Takes `iSize` bytes, at least one, to wherever they go; false when they could not go there.
    virtual bool boDrain(const char* pData, std::size_t iSize) = 0;

    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const auto iPending = static_cast<std::size_t>(pptr() - pbase());
        m_boFailed = m_boFailed || (iPending > 0 && !boDrain(pbase(), iPending));
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return m_boFailed ? -1 : 0;
    }

    // Records a failure of a drain made outside `sync`.
    void vFailureRecord() { m_boFailed = true; }

private:
    std::array<char, kiSize> m_buffer{};
    bool m_boFailed = false;
};

// A DrainBuffer that hands a write larger than its buffer to `boDrain` straight away, after what
// it holds, instead of copying it through the buffer piece by piece: for files, where one large
// write costs less than many small ones.
template <std::size_t kiSize>
class DirectDrainBuffer : public DrainBuffer<kiSize> {
protected:
    std::streamsize xsputn(const char* pData, std::streamsize iSize) override {
        if (iSize > this->epptr() - this->pptr()) {
            if (this->sync() != 0) {
                return 0;
            }
            if (iSize >= this->epptr() - this->pbase()) {
                if (!this->boDrain(pData, static_cast<std::size_t>(iSize))) {
                    this->vFailureRecord();
                    return 0;
                }
                return iSize;
            }
        }
        std::copy(pData, pData + iSize, this->pptr());
        this->pbump(static_cast<int>(iSize));
        return iSize;
    }
};

}  // namespace qel::utilities
