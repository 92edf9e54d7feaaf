// The JPEG writer on libjpeg-turbo: the record's rows go to the coder as they lie (it reads the
// X8R8G8B8 byte order itself), its output through the stream, its memory through AllocateMemory,
// and every error it raises comes back to WriteJpeg as an HRESULT.
#include "imagesave/writers/linked_writers.h"
#include "platform/d3d9.h"
#include "platform/memory.h"

// After the platform's declarations: the library's headers define TRUE and FALSE as macros.
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

namespace imagesave {
namespace {

constexpr int kQuality = 90;
constexpr UINT kMaxSide = JPEG_MAX_DIMENSION;
constexpr UINT kOutputBytes = kStagingBytes;  // one full stream piece per hand-over
constexpr UINT kRowsPerCall = 16;             // a 4:2:0 row group
// The coder's SIMD routines expect its rows 32-byte aligned and padded to 32 bytes, as its own
// memory manager gives them.
constexpr size_t kAlignment = 32;
constexpr size_t kMaxBlock = 1000000000;  // the coder's own ceiling for one allocation

// One allocation of the coder's, in the pool it belongs to.
struct Block {
    Block* next;
    void* raw;
};

// Everything one compression holds. The coder finds it through client_data. An error unwinds with
// longjmp to Compress, whose frame holds nothing but this record's address: jpeg_destroy_compress
// and the caller free all there is.
struct JpegJob {
    jpeg_compress_struct coder{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    jmp_buf failure;
    HRESULT result = S_OK;  // the failure that unwound, once one did
    OutputStream* stream = nullptr;
    BYTE* output = nullptr;  // kOutputBytes
    Block* pools[JPOOL_NUMPOOLS] = {};
    // The coder's own memory manager keeps what it allocated while being created; these pass the
    // release of a pool and of everything on to it.
    void (*freeOwnPool)(j_common_ptr, int) = nullptr;
    void (*destroyOwn)(j_common_ptr) = nullptr;
};

JpegJob& JobOf(j_common_ptr coder) { return *static_cast<JpegJob*>(coder->client_data); }

[[noreturn]] void Unwind(JpegJob& job, HRESULT result)
{
    if (SUCCEEDED(job.result)) job.result = result;
    longjmp(job.failure, 1);
}

[[noreturn]] void RaiseError(j_common_ptr coder)
{
    Unwind(JobOf(coder), coder->err->msg_code == JERR_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL);
}

// Warnings and traces are not shown: the library writes nothing to the process's streams.
void IgnoreMessage(j_common_ptr) {}

// The memory manager's allocations, each a block of AllocateMemory in a pool's chain, so that a
// failure anywhere is an allocation failure the save reports.
void* AllocateInPool(j_common_ptr coder, int pool, size_t bytes)
{
    JpegJob& job = JobOf(coder);
    if (pool < 0 || pool >= JPOOL_NUMPOOLS || bytes > kMaxBlock) Unwind(job, E_OUTOFMEMORY);
    void* raw = AllocateMemory(bytes + sizeof(Block) + kAlignment);
    if (raw == nullptr) Unwind(job, E_OUTOFMEMORY);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(Block) + kAlignment - 1) & ~(kAlignment - 1);
    Block* block = reinterpret_cast<Block*>(start) - 1;
    block->next = job.pools[pool];
    block->raw = raw;
    job.pools[pool] = block;
    return reinterpret_cast<void*>(start);
}

// `count` rows of `bytes` each (rounded up to the alignment), with their pointer array.
template <typename Row>
Row* AllocateRows(j_common_ptr coder, int pool, size_t bytes, JDIMENSION count)
{
    const size_t stride = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (stride != 0 && count > kMaxBlock / stride) Unwind(JobOf(coder), E_OUTOFMEMORY);
    auto* rows = static_cast<Row*>(AllocateInPool(coder, pool, count * sizeof(Row)));
    auto* memory = static_cast<BYTE*>(AllocateInPool(coder, pool, count * stride));
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = reinterpret_cast<Row>(memory + i * stride);
    return rows;
}

JSAMPARRAY AllocateSampleRows(j_common_ptr coder, int pool, JDIMENSION samples, JDIMENSION count)
{
    return AllocateRows<JSAMPROW>(coder, pool, size_t{samples} * sizeof(JSAMPLE), count);
}

JBLOCKARRAY AllocateBlockRows(j_common_ptr coder, int pool, JDIMENSION blocks, JDIMENSION count)
{
    if (blocks > kMaxBlock / sizeof(JBLOCK)) Unwind(JobOf(coder), E_OUTOFMEMORY);
    return AllocateRows<JBLOCKROW>(coder, pool, size_t{blocks} * sizeof(JBLOCK), count);
}

void FreeBlocks(JpegJob& job, int pool)
{
    for (Block* block = job.pools[pool]; block != nullptr;) {
        void* raw = block->raw;
        block = block->next;
        FreeMemory(raw);
    }
    job.pools[pool] = nullptr;
}

void FreePool(j_common_ptr coder, int pool)
{
    JpegJob& job = JobOf(coder);
    if (pool >= 0 && pool < JPOOL_NUMPOOLS) FreeBlocks(job, pool);
    job.freeOwnPool(coder, pool);
}

void DestroyMemory(j_common_ptr coder)
{
    JpegJob& job = JobOf(coder);
    for (int pool = JPOOL_NUMPOOLS; pool-- > 0;) FreeBlocks(job, pool);
    job.destroyOwn(coder);
}

// Multi-pass coding (optimised tables, progressive scans) would ask for virtual arrays, which
// these methods leave to the coder's own manager; baseline single-pass coding asks for none.
void TakeOverMemory(JpegJob& job)
{
    jpeg_memory_mgr& memory = *job.coder.mem;
    job.freeOwnPool = memory.free_pool;
    job.destroyOwn = memory.self_destruct;
    memory.alloc_small = AllocateInPool;
    memory.alloc_large = AllocateInPool;
    memory.alloc_sarray = AllocateSampleRows;
    memory.alloc_barray = AllocateBlockRows;
    memory.free_pool = FreePool;
    memory.self_destruct = DestroyMemory;
}

void HandOver(JpegJob& job, UINT count)
{
    const HRESULT written = job.stream->Write(job.output, count, nullptr);
    if (FAILED(written)) Unwind(job, written);
    job.destination.next_output_byte = job.output;
    job.destination.free_in_buffer = kOutputBytes;
}

void StartOutput(j_compress_ptr coder)
{
    JpegJob& job = JobOf(reinterpret_cast<j_common_ptr>(coder));
    job.destination.next_output_byte = job.output;
    job.destination.free_in_buffer = kOutputBytes;
}

boolean PassFullOutput(j_compress_ptr coder)
{
    HandOver(JobOf(reinterpret_cast<j_common_ptr>(coder)), kOutputBytes);
    return TRUE;
}

void FinishOutput(j_compress_ptr coder)
{
    JpegJob& job = JobOf(reinterpret_cast<j_common_ptr>(coder));
    HandOver(job, kOutputBytes - static_cast<UINT>(job.destination.free_in_buffer));
}

// The compression proper; every error raised inside comes back here through job.failure.
HRESULT Compress(JpegJob& job, const ImageRecord& record)
{
    if (setjmp(job.failure) != 0) {
        jpeg_destroy_compress(&job.coder);
        return job.result;
    }
    jpeg_create_compress(&job.coder);
    TakeOverMemory(job);
    job.coder.dest = &job.destination;
    job.coder.image_width = record.width;
    job.coder.image_height = record.height;
    job.coder.input_components = 4;
    job.coder.in_color_space = JCS_EXT_BGRX;  // X8R8G8B8's bytes in memory
    jpeg_set_defaults(&job.coder);            // YCbCr, luma sampled 2 × 2: 4:2:0
    jpeg_set_quality(&job.coder, kQuality, TRUE);
    jpeg_start_compress(&job.coder, TRUE);

    BYTE* const first = const_cast<BYTE*>(FirstSliceRow(record, 4));  // libjpeg's rows are not const; it only reads them
    JSAMPROW rows[kRowsPerCall];
    while (job.coder.next_scanline < job.coder.image_height) {
        const UINT next = job.coder.next_scanline;
        const UINT count = job.coder.image_height - next < kRowsPerCall ? job.coder.image_height - next : kRowsPerCall;
        for (UINT i = 0; i < count; ++i) rows[i] = first + static_cast<size_t>(next + i) * record.rowPitch;
        jpeg_write_scanlines(&job.coder, rows, count);
    }
    jpeg_finish_compress(&job.coder);
    jpeg_destroy_compress(&job.coder);
    return S_OK;
}

}  // namespace

HRESULT WriteJpeg(const ImageRecord& record, OutputStream& stream)
{
    if (record.format != D3DFMT_X8R8G8B8) return E_FAIL;
    if (record.width == 0 || record.height == 0 || record.width > kMaxSide || record.height > kMaxSide)
        return D3DERR_INVALIDCALL;
    JpegJob job;
    job.output = static_cast<BYTE*>(AllocateMemory(kOutputBytes));
    if (job.output == nullptr) return E_OUTOFMEMORY;
    job.stream = &stream;
    job.coder.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = RaiseError;
    job.errors.output_message = IgnoreMessage;
    job.coder.client_data = &job;
    job.destination.init_destination = StartOutput;
    job.destination.empty_output_buffer = PassFullOutput;
    job.destination.term_destination = FinishOutput;
    const HRESULT result = Compress(job, record);
    FreeMemory(job.output);
    return result;
}

}  // namespace imagesave
