// Log texts shared by the request exchange and the name lookup, which report a failing
// mailbox call and a negative reply in the same words.
#pragma once

inline constexpr const char* textPutFailed = "RARUR> DevPutMsg in send request failed rc = %d";
inline constexpr const char* textGetTimeout =
    "RARUR> DevGetMsg failed in send request rc=%d (DRV_DEV_GET_TIMEOUT)";
inline constexpr const char* textGetFailed = "RARUR> DevGetMsg failed in send request rc=%d";
inline constexpr const char* textWrongNumber = "RARUR>Reply ID from CIF does not match request ID, aborting CR!";
inline constexpr const char* textLookupWrongNumber = "RARUR> Reply ID from CIF <> request ID, aborting CR!";
inline constexpr const char* textAbortPutFailed = "RARUR> DevPutMsg in send abort failed rc = %d";
inline constexpr const char* textAbortGetFailed = "RARUR> DevGetMsg failed in send abort rc=%d";
inline constexpr const char* textAbortFault = "RARUR> CIF error in send abort failure code is=x%02x";
