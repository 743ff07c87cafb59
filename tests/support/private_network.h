#pragma once

// Moves this process into a network namespace of its own, with its loopback
// interface up: sockets left over from other tests, or other programs, are
// not there, and what it leaves goes with it. Processes it starts afterwards
// share it. False where the system does not allow it.
bool enterPrivateNetwork();
