#pragma once
// Server addresses of the form "kro://<host>[:<port>]", as the server list,
// the LAN replies and the command line give them. Any thread.

#include <cstddef>

constexpr int ADDRESS_DEFAULT_PORT = 32887;

// Finds "kro://" anywhere in text and splits what follows into a host text for
// the resolver and a port. A host part containing "." is taken as it stands (a
// dotted address or a name); otherwise it is one unsigned decimal number whose
// bytes, lowest first, are the dotted address ("16777343" is 127.0.0.1, a host
// that is not a number is 0.0.0.0). No ":" means ADDRESS_DEFAULT_PORT. False
// when "kro://" is missing, the host does not fit host_size, or the port is not
// a number from 1 to 65535.
bool address_parse(const char* text, char* host, size_t host_size, int* port);
