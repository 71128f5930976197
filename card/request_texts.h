// Log texts shared by the request exchange and the name lookup, which report a failing
// mailbox call and a negative reply in the same words.
#pragma once

inline constexpr const char* textPutFailed = "RARUR> DevPutMsg in send request failed rc = %d";
inline constexpr const char* textGetTimeout =
    "RARUR> DevGetMsg failed in send request rc=%d (DRV_DEV_GET_TIMEOUT)";
inline constexpr const char* textGetFailed = "RARUR> DevGetMsg failed in send request rc=%d";
