// What the host's loader binds a Windows module's imports to: for each system DLL function that the
// module's import libraries offer, the stand-in's function, or a shim where the Windows runtime
// differs from this system's.
#pragma once

namespace host {

// The address that the import `dll`!`name` is bound to (names as the import table spells them,
// the DLL's without regard to case), or null for one the host does not provide.
void* FindWindowsImport(const char* dll, const char* name);

}  // namespace host
