#pragma once

namespace tival {

// Raises the soft limit on open files to the hard one, as network servers do:
// each connection holds a descriptor. Where the system refuses, or has no
// such limit (Windows), nothing changes.
void raiseOpenFileLimit();

// Puts the soft limit back to what it was at start, for a child process
// about to be started: programs built on select() fail on descriptors past
// 1024, and the browser need not inherit what the launcher raised.
void restoreOpenFileLimit();

}  // namespace tival
