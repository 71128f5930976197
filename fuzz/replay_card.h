#pragma once
#include <cstddef>
#include <cstdint>

// The replies of the next calls come from these bytes.
void ReplayFrom(const uint8_t* data, size_t size);
