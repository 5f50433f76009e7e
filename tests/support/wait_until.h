#pragma once
// Polls a condition until it holds or the limit has passed.
#include <chrono>
#include <functional>

// True as soon as condition() holds; false once limit has passed without it.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
