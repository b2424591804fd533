// The thread that builds the application context: its own stack of 8 MiB, a name, and a result
// handed back when it ends.
#pragma once

#include "app_context.hpp"
#include "result.hpp"

#include <cstddef>
#include <string_view>

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
inline constexpr std::string_view CONTEXT_THREAD_NAME = "app-context";

// Runs build_app_context(assets) on the thread and waits for it without a time limit. Fails only
// when the thread cannot be created; the error is the system error's debug description.
Result<AppContext> build_context_on_thread(AssetTable assets, std::size_t stack_size = CONTEXT_THREAD_STACK);

// "SystemError { code: 11, kind: EAGAIN, message: \"Resource temporarily unavailable\" }"
std::string system_error_description(int code);
