// The result codes the module and the platform return, by name.
#include "host/result_names.h"

#include <cstdio>

#include "platform/d3d9.h"

namespace host {
namespace {

struct NamedResult {
    HRESULT code;
    const char* name;
};

constexpr NamedResult kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {static_cast<HRESULT>(0x88760B59), "IMGERR_INVALIDDATA"},
};

std::string Hexadecimal(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

const char* NameOf(HRESULT result)
{
    for (const NamedResult& named : kNames)
        if (named.code == result) return named.name;
    return nullptr;
}

}  // namespace

std::string ResultName(HRESULT result)
{
    const char* name = NameOf(result);
    return name != nullptr ? name : Hexadecimal(result);
}

std::string DescribeResult(HRESULT result)
{
    const char* name = NameOf(result);
    return name != nullptr ? std::string(name) + " (" + Hexadecimal(result) + ")" : Hexadecimal(result);
}

}  // namespace host
