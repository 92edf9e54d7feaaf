// Small pieces of a writer's output made straight in the stream's own room (OutputStream::Room),
// so that run-length packets of a byte or two cost neither a stream call nor a second copy. The
// first failure stays and ends the writing.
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
        if (at_ == end_ && !NextRoom()) return;
        *at_++ = byte;
    }
    void Put(const BYTE* bytes, UINT count)
    {
        while (count != 0) {
            if (at_ == end_ && !NextRoom()) return;
            const UINT left = static_cast<UINT>(end_ - at_);
            const UINT piece = count < left ? count : left;
            __builtin_memcpy(at_, bytes, piece);
            at_ += piece, bytes += piece, count -= piece;
        }
    }
    // Room for `count` bytes in one piece, or null when the stream's room ends sooner (or it
    // failed); the caller then puts them through Put. Used must follow with what was made there.
    BYTE* Reserve(UINT count)
    {
        if (static_cast<UINT>(end_ - at_) < count && !NextRoom(count)) return nullptr;
        return static_cast<UINT>(end_ - at_) < count ? nullptr : at_;
    }
    void Used(UINT count) { at_ += count; }
    // Hands the bytes made so far to the stream; the first failure, or S_OK. Nothing more reaches
    // the stream after a failure.
    HRESULT Flush()
    {
        Commit();
        return result_;
    }
    HRESULT Result() const { return result_; }

private:
    void Commit()
    {
        if (at_ != start_) stream_.Commit(static_cast<UINT>(at_ - start_));
        start_ = end_ = at_ = nullptr;
    }
    // Commits what was made and asks for the next room; false after a failure.
    bool NextRoom(UINT wanted = 1)
    {
        Commit();
        if (FAILED(result_)) return false;
        UINT size = 0;
        result_ = stream_.Room(wanted < kWanted ? kWanted : wanted, &start_, &size);
        if (FAILED(result_)) {
            start_ = nullptr;
            return false;
        }
        at_ = start_, end_ = start_ + size;
        return true;
    }

    static constexpr UINT kWanted = 4096;  // a memory stream's growth at a time, at least
    OutputStream& stream_;
    BYTE* start_ = nullptr;  // the room's first byte not yet committed
    BYTE* at_ = nullptr;
    BYTE* end_ = nullptr;
    HRESULT result_ = S_OK;
};

}  // namespace imagesave
