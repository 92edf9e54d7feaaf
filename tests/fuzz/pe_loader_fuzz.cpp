// The host's loader on fuzzer-made DLL images: the checks of the file, the mapping, relocation,
// import binding and protection (the entry point is never called, so no byte of the image runs), the
// export lookup and the resource lookup in the file and in the mapped image. A bad image must be
// refused with a reason, never followed out of its bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pe_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace pe = platform::pe;
    constexpr std::uint32_t kBitmap = 2, kSnapshotIcon = 100;
    std::vector<std::uint8_t> resource;
    pe::ImageView file;
    if (pe::ImageView::Check(data, size, false, &file).empty()) file.FindResource(kBitmap, kSnapshotIcon, &resource);

    std::string error;
    const std::unique_ptr<host::WindowsModule> module = host::WindowsModule::Map(data, size, &error);
    if (module == nullptr) {
        if (error.empty()) std::abort();
        return 0;
    }
    module->Export("DllGetClassObject");
    module->Image().FindResource(kBitmap, kSnapshotIcon, &resource);
    return 0;
}
