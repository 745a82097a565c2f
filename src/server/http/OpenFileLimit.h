#pragma once

namespace server {

// Every client holds a socket or two (requests, listeners), and a process starts with a soft
// limit of often 1,024 open files: the server raises it to the hard limit the system allows.
void raiseOpenFileLimit();

// The open connections the process can hold beside `reserved` other descriptors (database
// connections, logs, the store's files), at most `wanted` and at least one: a server at its
// connection limit refuses new clients instead of failing to open a file it needs.
int connectionLimit(int wanted, int reserved);

} // namespace server
