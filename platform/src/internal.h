// Shared bookkeeping of the stand-in: the lock over its tables, call counting with injected
// faults, and the reset hooks of each area.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/testing.h"

namespace platform::detail {

// The stand-in may lock; the product may not. Every table of the stand-in is guarded by this.
std::recursive_mutex& TableLock();

// Counts one call of `call`. True when the test asked for this call to fail; `code` then holds
// the requested code, or 0 for the usual one.
bool CountCall(Call call, std::uint32_t* code);

inline void CountCall(Call call)
{
    std::uint32_t ignored = 0;
    CountCall(call, &ignored);
}

// Counts one call of `call` and says how it fails when a test asked it to: with the code the test
// gave, or with `usualResult`, the platform's own for such a failure. Code{} (S_OK, 0, false) when
// the call is to go on.
template <typename Code>
Code InjectedFailure(Call call, Code usualResult)
{
    std::uint32_t requested = 0;
    if (!CountCall(call, &requested)) return Code{};
    return requested != 0 ? static_cast<Code>(requested) : usualResult;
}

std::string Lowercase(std::string_view text);

// The load address of the program that started the process.
HINSTANCE MainProgramInstance();

struct MappedImage {
    const std::uint8_t* base;
    std::size_t size;
};
// The registered Windows image that holds `address`; false for none.
bool FindMappedImage(const void* address, MappedImage* image);

// ntdll's NtSetInformationFile, which the module table hands out by name.
NTSTATUS WINAPI NtSetInformationFile(HANDLE file, IO_STATUS_BLOCK* status, void* information, ULONG length,
                                     DWORD informationClass);

void ResetFiles();
void ResetRegistry();
void ResetModules();
void ResetUserInterface();
void ResetProcessor();

}  // namespace platform::detail
