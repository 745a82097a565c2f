#pragma once

namespace server {

// Every client holds a socket or two (requests, listeners), and a process starts with a soft
// limit of often 1,024 open files: the server raises it to the hard limit the system allows.
void raiseOpenFileLimit();

} // namespace server
