// Registry: an in-process HKEY_LOCAL_MACHINE store that the host and the tests fill, read with
// the platform's result codes for a missing key, a missing value and a too-small buffer.
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "internal.h"

namespace platform {
namespace {

// A stored value: its registry type and its bytes, exactly as RegQueryValueExA copies them out.
struct Value {
    DWORD type;
    std::vector<std::uint8_t> bytes;
};

// Each handle that RegOpenKeyA gives out points to one of these, holding the key path normalised
// at opening.
struct OpenKey {
    std::string path;  // lowercase, without leading or trailing backslashes
};

// Key paths and value names compare without regard to case, as on the real platform.
std::map<std::string, std::map<std::string, Value>> keys;
// The handles that were opened and not yet closed. FindOpenKey accepts a handle only when it is in
// here, so any other gets ERROR_INVALID_HANDLE.
std::set<OpenKey*> openKeys;

// Strips backslashes at both ends and lowercases, so "\\Software\\X\\" and "software\\x" name the
// same key.
std::string NormalisedPath(std::string_view path)
{
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return detail::Lowercase(path);
}

void SetValue(std::string_view key, std::string_view name, Value value)
{
    std::lock_guard guard(detail::TableLock());
    std::string path = NormalisedPath(key);
    // The root always exists, so RegOpenKeyA with an empty or null subkey succeeds.
    keys[""];
    // Creating a key creates its parents.
    for (std::size_t slash = path.find('\\'); slash != std::string::npos; slash = path.find('\\', slash + 1))
        keys[path.substr(0, slash)];
    // Setting a name again replaces its value, type included.
    keys[path][detail::Lowercase(name)] = std::move(value);
}

OpenKey* FindOpenKey(HKEY key)
{
    auto* open = reinterpret_cast<OpenKey*>(key);
    return openKeys.count(open) != 0 ? open : nullptr;
}

}  // namespace

namespace detail {
// Empties every key but recreates the root. Handles in openKeys stay open, and later queries on
// them get ERROR_FILE_NOT_FOUND unless their key is set again.
void ResetRegistry()
{
    keys.clear();
    keys[""];
}
}  // namespace detail

void RegistrySetDword(std::string_view key, std::string_view name, std::uint32_t value)
{
    std::vector<std::uint8_t> bytes(4);
    // The four bytes are copied in host byte order.
    std::memcpy(bytes.data(), &value, 4);
    SetValue(key, name, {REG_DWORD, std::move(bytes)});
}

void RegistrySetString(std::string_view key, std::string_view name, std::string_view value)
{
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    // The value is stored with its terminating NUL, so "abc" takes four bytes, the size a query
    // reports.
    bytes.push_back(0);
    SetValue(key, name, {REG_SZ, std::move(bytes)});
}

void RegistrySetBinary(std::string_view key, std::string_view name, std::vector<std::uint8_t> bytes)
{
    SetValue(key, name, {REG_BINARY, std::move(bytes)});
}

void RegistryDeleteValue(std::string_view key, std::string_view name)
{
    std::lock_guard guard(detail::TableLock());
    auto found = keys.find(NormalisedPath(key));
    // A missing key or value is ignored.
    if (found != keys.end()) found->second.erase(detail::Lowercase(name));
}

// The number of handles opened and not yet closed.
unsigned RegistryOpenKeys()
{
    std::lock_guard guard(detail::TableLock());
    return static_cast<unsigned>(openKeys.size());
}

}  // namespace platform

using namespace platform;

extern "C" {

LONG WINAPI RegOpenKeyA(HKEY root, LPCSTR subKey, HKEY* result)
{
    if (root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(detail::TableLock());
    // The map is empty before any reset or set, so the root is made here.
    if (keys.empty()) detail::ResetRegistry();
    std::string path = NormalisedPath(subKey != nullptr ? subKey : "");
    // Only keys that were set, or are parents of one, can be opened.
    if (keys.count(path) == 0) return ERROR_FILE_NOT_FOUND;
    auto* open = new OpenKey{std::move(path)};
    openKeys.insert(open);
    *result = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    std::lock_guard guard(detail::TableLock());
    OpenKey* open = FindOpenKey(key);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    // A size must be given whenever data is, because the copy is bounded by it.
    if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    auto found = keys.find(open->path);
    if (found == keys.end()) return ERROR_FILE_NOT_FOUND;
    auto value = found->second.find(detail::Lowercase(name != nullptr ? name : ""));
    if (value == found->second.end()) return ERROR_FILE_NOT_FOUND;

    const auto needed = static_cast<DWORD>(value->second.bytes.size());
    // The type is written even when the buffer turns out to be too small.
    if (type != nullptr) *type = value->second.type;
    // When the buffer is too small, only the needed size comes back: a DWORD asked for into a
    // 2-byte buffer sets *size to 4. With data null, the call is a size query that returns
    // ERROR_SUCCESS.
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) std::memcpy(data, value->second.bytes.data(), needed);
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
}

// Frees only a handle still in openKeys; any other gets ERROR_INVALID_HANDLE.
LONG WINAPI RegCloseKey(HKEY key)
{
    std::lock_guard guard(detail::TableLock());
    OpenKey* open = FindOpenKey(key);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    openKeys.erase(open);
    delete open;
    return ERROR_SUCCESS;
}

}  // extern "C"
