#pragma once
// Writes all of `bytes` to `fd`, again after an interruption by a signal;
// gives up on an error. Async-signal-safe.
#include <cstddef>

void fd_write_all(int fd, const char* bytes, std::size_t size);
