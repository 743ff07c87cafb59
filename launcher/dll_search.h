#pragma once

namespace tival {

// From now on the process loads DLLs from the system directory only, never
// from its own folder or the current one, where a downloaded DLL of the same
// name may lie. Does nothing outside Windows.
void loadLibrariesFromSystemDirectoryOnly();

}  // namespace tival
