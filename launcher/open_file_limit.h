#pragma once

namespace tival {

// Raises the soft limit on open files to the hard one, as network servers do:
// each connection holds a descriptor. Where the system refuses, or has no
// such limit (Windows), nothing changes. Children started afterwards inherit
// the raised limit, which programs built on select() do not cope with past
// 1024: the browser opener is started before it.
void raiseOpenFileLimit();

}  // namespace tival
