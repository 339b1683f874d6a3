#include "net/network.h"

// The game protocol's transport is not part of this build yet: there is never a
// connection, so every attempt fails and the caller reports it.
bool network_connect(const char*) {
    return false;
}

bool network_connected() {
    return false;
}

bool network_joined() {
    return false;
}
