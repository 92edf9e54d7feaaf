// Processor queries: IsProcessorFeaturePresent, GetSystemInfo and CPUID, answered from this
// machine's processor or from a named profile, so that tests can stand on any processor of the era.
#include <cpuid.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "platform/cpu.h"

namespace platform {
namespace {

// kMmx, kSse and kSse2 are bits of the EDX that CPUID leaf 1 returns; kMmxExt, k3DNowExt and
// k3DNow are bits of the EDX that leaf 0x80000001 returns.
constexpr DWORD kMmx = 1u << 23;
constexpr DWORD kSse = 1u << 25;
constexpr DWORD kSse2 = 1u << 26;
constexpr DWORD kMmxExt = 1u << 22;
constexpr DWORD k3DNowExt = 1u << 30;
constexpr DWORD k3DNow = 1u << 31;

// Reads this machine's CPUID leaves 0, 1, 0x80000000 and 0x80000001 and turns the bits into the
// feature list that IsProcessorFeaturePresent answers from; only MMX, SSE, SSE2 and 3DNow become
// features.
ProcessorProfile NativeProfile()
{
    // The fields start as a level-6 processor with no features, and each one changes only when the
    // matching CPUID leaf exists.
    ProcessorProfile profile{"native", true, PROCESSOR_ARCHITECTURE_INTEL, 6, 0, 0, 0, 0, {}};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    profile.maxLeaf = eax;
    if (eax >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        profile.leaf1Edx = edx;
        const unsigned family = (eax >> 8) & 0xF;
        // Family 0xF adds the extended family from bits 20 to 27, so a family of 15 with extended
        // family 1 gives level 16; any other family is used as it stands.
        profile.level = static_cast<WORD>(family == 0xF ? family + ((eax >> 20) & 0xFF) : family);
    }
    __cpuid(0x80000000, eax, ebx, ecx, edx);
    profile.maxExtendedLeaf = eax;
    // Leaf 0x80000000 returns the highest extended leaf, so leaf 0x80000001 is asked for only when
    // that value is above 0x80000000.
    if (eax > 0x80000000) {
        __cpuid(0x80000001, eax, ebx, ecx, edx);
        profile.extendedLeaf1Edx = edx;
    }
    if (profile.leaf1Edx & kMmx) profile.osFeatures.push_back(PF_MMX_INSTRUCTIONS_AVAILABLE);
    if (profile.leaf1Edx & kSse) profile.osFeatures.push_back(PF_XMMI_INSTRUCTIONS_AVAILABLE);
    if (profile.leaf1Edx & kSse2) profile.osFeatures.push_back(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
    if (profile.extendedLeaf1Edx & k3DNow) profile.osFeatures.push_back(PF_3DNOW_INSTRUCTIONS_AVAILABLE);
    return profile;
}

std::vector<ProcessorProfile> BuildProfiles()
{
    constexpr DWORD mmx = PF_MMX_INSTRUCTIONS_AVAILABLE;
    constexpr DWORD sse = PF_XMMI_INSTRUCTIONS_AVAILABLE;
    constexpr DWORD sse2 = PF_XMMI64_INSTRUCTIONS_AVAILABLE;
    constexpr DWORD now = PF_3DNOW_INSTRUCTIONS_AVAILABLE;
    constexpr WORD intel = PROCESSOR_ARCHITECTURE_INTEL;
    // The native profile is first, which makes it the default for Current and ResetProcessor.
    // Feature lists are given apart from the CPUID bits, so a profile can answer
    // IsProcessorFeaturePresent and QueryCpuid differently.
    return {
        NativeProfile(),
        {"no-cpuid", false, intel, 4, 0, 0, 0, 0, {}},
        {"pentium-mmx", true, intel, 5, 1, kMmx, 0, 0, {mmx}},
        {"sse", true, intel, 6, 2, kMmx | kSse, 0, 0, {mmx, sse}},
        {"sse2", true, intel, 15, 2, kMmx | kSse | kSse2, 0x80000004, 0, {mmx, sse, sse2}},
        {"athlon", true, intel, 6, 1, kMmx | kSse, 0x80000008, kMmx | kMmxExt | k3DNowExt | k3DNow, {mmx, sse, now}},
        {"3dnow-no-mmx-bit", true, intel, 5, 1, 0, 0x80000001, 0, {now}},
        {"k6-2", true, intel, 5, 1, kMmx, 0x80000005, kMmx | k3DNow, {mmx, now}},
        {"athlon-thunderbird", true, intel, 6, 1, kMmx, 0x80000008, kMmx | kMmxExt | k3DNowExt | k3DNow, {mmx, now}},
    };
}

const std::vector<ProcessorProfile>& Profiles()
{
    // Built once, on first use, by thread-safe static initialisation, so NativeProfile runs CPUID
    // only once per process.
    static const std::vector<ProcessorProfile> profiles = BuildProfiles();
    return profiles;
}

ProcessorProfile current;
// Stays false until Current, ResetProcessor or SetProcessorProfile first assigns current.
bool currentSet = false;

// Picks the native profile on first use, so queries made before any selection answer for this
// machine.
const ProcessorProfile& Current()
{
    std::lock_guard guard(detail::TableLock());
    if (!currentSet) {
        current = Profiles().front();
        currentSet = true;
    }
    return current;
}

}  // namespace

namespace detail {
// Goes back to the native profile. It takes no lock itself; ResetPlatform calls it with TableLock
// held.
void ResetProcessor()
{
    current = Profiles().front();
    currentSet = true;
}
}  // namespace detail

const std::vector<ProcessorProfile>& ProcessorProfiles() { return Profiles(); }

// A linear search by exact, case-sensitive name. When nothing matches, the current profile stays
// and false is returned.
bool SelectProcessorProfile(std::string_view name)
{
    for (const ProcessorProfile& profile : Profiles()) {
        if (profile.name == name) {
            SetProcessorProfile(profile);
            return true;
        }
    }
    return false;
}

void SetProcessorProfile(const ProcessorProfile& profile)
{
    std::lock_guard guard(detail::TableLock());
    // Assigns a copy, so the caller's object may go away afterwards.
    current = profile;
    currentSet = true;
}

}  // namespace platform

using namespace platform;

extern "C" {

BOOL WINAPI IsProcessorFeaturePresent(DWORD feature)
{
    const ProcessorProfile& profile = Current();
    // True only when the feature constant is in the current profile's list, whatever its CPUID
    // bits say.
    return std::find(profile.osFeatures.begin(), profile.osFeatures.end(), feature) != profile.osFeatures.end();
}

void WINAPI GetSystemInfo(SYSTEM_INFO* info)
{
    if (info == nullptr) return;
    const ProcessorProfile& profile = Current();
    // Every field not set below stays zero.
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = profile.architecture;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(0x7FFEFFFF));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, and one processor is reported then.
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    // The mask is full when the count reaches the bit width of DWORD_PTR, because shifting by the
    // whole width is undefined; 4 processors give (1 << 4) - 1 = 0xF.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 8 * sizeof(DWORD_PTR)
                                      ? ~DWORD_PTR{0}
                                      : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
    // Level 5 and above report type 586 and anything lower reports 486, so "no-cpuid" at level 4
    // gives 486.
    info->dwProcessorType = profile.level >= 5 ? 586 : 486;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = profile.level;
}

// Fills EAX, EBX, ECX and EDX in that order for the leaf, or returns FALSE when the profile has no
// CPUID. The call is counted before anything else, so KillAt on Call::Cpuid can end the process
// here.
BOOL QueryCpuid(DWORD leaf, DWORD registers[4])
{
    detail::CountCall(Call::Cpuid);
    const ProcessorProfile& profile = Current();
    if (!profile.hasCpuid) return FALSE;
    if (profile.name == "native") {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // The native profile runs CPUID itself with subleaf 0, so every leaf answers, not only the
        // ones a profile records.
        __cpuid_count(leaf, 0, a, b, c, d);
        registers[0] = a, registers[1] = b, registers[2] = c, registers[3] = d;
        return TRUE;
    }
    // "StandInCPU  " as the vendor; the product never reads it.
    static constexpr DWORD vendor[3] = {0x6e617453, 0x436e4964, 0x20205550};
    // Leaves not handled below, and leaves past the profile's highest, come back as all zeros with
    // TRUE.
    std::memset(registers, 0, 4 * sizeof(DWORD));
    if (leaf == 0) {
        // CPUID puts the vendor in EBX, EDX, ECX order, which is why vendor[1] goes to
        // registers[3].
        registers[0] = profile.maxLeaf, registers[1] = vendor[0], registers[3] = vendor[1], registers[2] = vendor[2];
    } else if (leaf == 1 && profile.maxLeaf >= 1) {
        // Only the family field of EAX is set, clipped to 15 because the extended family is not
        // encoded; a level of 15 or 16 both read back as family 15.
        registers[0] = static_cast<DWORD>(std::min<WORD>(profile.level, 15)) << 8;
        registers[3] = profile.leaf1Edx;
    } else if (leaf == 0x80000000) {
        registers[0] = profile.maxExtendedLeaf;
    } else if (leaf == 0x80000001 && profile.maxExtendedLeaf >= 0x80000001) {
        registers[3] = profile.extendedLeaf1Edx;
    }
    return TRUE;
}

}  // extern "C"
