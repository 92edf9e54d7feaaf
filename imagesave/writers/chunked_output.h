// Small pieces of a writer's output gathered into one stream call per chunk, so that run-length
// packets of a byte or two do not each cost a call. The first failure stays and ends the writing.
#pragma once

#include "imagesave/output_stream.h"

namespace imagesave {

class ChunkedOutput {
public:
    explicit ChunkedOutput(OutputStream& stream) : stream_(stream) {}
    ChunkedOutput(const ChunkedOutput&) = delete;
    ChunkedOutput& operator=(const ChunkedOutput&) = delete;

    void Put(BYTE byte)
    {
        if (used_ == sizeof bytes_) Flush();
        bytes_[used_++] = byte;
    }
    void Put(const BYTE* bytes, UINT count)
    {
        while (count != 0) {
            if (used_ == sizeof bytes_) Flush();
            const UINT piece = count < sizeof bytes_ - used_ ? count : static_cast<UINT>(sizeof bytes_ - used_);
            __builtin_memcpy(bytes_ + used_, bytes, piece);
            used_ += piece, bytes += piece, count -= piece;
        }
    }
    // Hands the gathered bytes to the stream; the first failure, or S_OK. Nothing more reaches the
    // stream after a failure.
    HRESULT Flush()
    {
        if (SUCCEEDED(result_) && used_ != 0) result_ = stream_.Write(bytes_, used_, nullptr);
        used_ = 0;
        return result_;
    }
    HRESULT Result() const { return result_; }

private:
    OutputStream& stream_;
    BYTE bytes_[2048];  // under a page, so that a writer's frame needs no stack probe in the DLL
    UINT used_ = 0;
    HRESULT result_ = S_OK;
};

}  // namespace imagesave
