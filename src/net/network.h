#pragma once
// The game server connection. Main thread only.

// Connects to "kro://<ip>:<port>"; false when the address is malformed or no
// connection could be made.
bool network_connect(const char* address);
bool network_connected();
bool network_joined();
