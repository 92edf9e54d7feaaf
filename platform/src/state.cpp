// Call counters, injected faults, the calls a test's child process is killed at, and the reset of
// the whole stand-in.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <vector>

#include "internal.h"

namespace platform {
namespace {

struct FaultPlan {
    unsigned first;  // absolute call numbers, 1-based
    unsigned last;
    std::uint32_t code;
};

constexpr auto kCalls = static_cast<std::size_t>(Call::Count);
std::array<std::atomic<unsigned>, kCalls> callCounts{};
std::array<std::vector<FaultPlan>, kCalls> faultPlans;
std::array<std::atomic<unsigned>, kCalls> killAt{};  // the absolute call number, 0 for none

}  // namespace

namespace detail {

std::recursive_mutex& TableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool CountCall(Call call, std::uint32_t* code)
{
    const auto index = static_cast<std::size_t>(call);
    const unsigned number = ++callCounts[index];
    if (number == killAt[index]) {
        // SIGKILL, as a host dies from a crash or from the task manager: no handler, no exit code,
        // nothing of the call done.
        kill(getpid(), SIGKILL);
        for (;;) pause();
    }
    std::lock_guard guard(TableLock());
    for (const FaultPlan& plan : faultPlans[index]) {
        if (number >= plan.first && number <= plan.last) {
            *code = plan.code;
            return true;
        }
    }
    return false;
}

std::string Lowercase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace detail

void FailAt(Call call, unsigned nth, unsigned times, std::uint32_t code)
{
    if (nth == 0 || times == 0) return;
    const auto index = static_cast<std::size_t>(call);
    std::lock_guard guard(detail::TableLock());
    const unsigned done = callCounts[index];
    const unsigned first = done + nth;
    const unsigned last = times > ~0u - first ? ~0u : first + times - 1;
    faultPlans[index].push_back({first, last, code});
}

void ClearFaults()
{
    std::lock_guard guard(detail::TableLock());
    for (auto& plans : faultPlans) plans.clear();
    for (auto& number : killAt) number = 0;
}

unsigned CallCount(Call call) { return callCounts[static_cast<std::size_t>(call)]; }

void KillAt(Call call, unsigned nth)
{
    if (nth == 0) return;
    const auto index = static_cast<std::size_t>(call);
    killAt[index] = callCounts[index] + nth;
}

void ResetPlatform()
{
    std::lock_guard guard(detail::TableLock());
    for (auto& count : callCounts) count = 0;
    for (auto& plans : faultPlans) plans.clear();
    for (auto& number : killAt) number = 0;
    detail::ResetFiles();
    detail::ResetRegistry();
    detail::ResetModules();
    detail::ResetUserInterface();
    detail::ResetProcessor();
    SetMemoryGuards(true);
}

}  // namespace platform
