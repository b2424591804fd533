// Fatal reports: an internal fault or failed start writes one report to stderr and aborts at once,
// with no clean-up and no unwinding.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

// Writes the thread line (name, id, source position), the message line and a backtrace hint.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// "memory allocation of N bytes failed", without the thread line (it must not allocate).
[[noreturn]] void fatal_allocation(std::size_t bytes);

// Names the calling thread for reports and debuggers (at most 15 bytes reach the system).
void set_current_thread_name(std::string_view name);
