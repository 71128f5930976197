// Why a call failed, in words a person can act on: the driver's own lines of the call decoded
// (fault codes, the station's error class and code, the card's results, the gate rules), with
// the driver's raw line added when asked for (-v).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The reason of a failed call from the lines the driver logged during it; cr is the gate's CR
// (-1 when there is none) and timeoutMs the mailbox timeout in use (0: the driver's default).
std::string ExplainFailure(const std::vector<std::string>& lines, int32_t result, int cr, int32_t timeoutMs);
// Why a cold start fell back to the driver's defaults, from its lines: the line of the
// initialization file in error and what is wrong with it (empty when no reading error is logged).
std::string ExplainInitFileError(const std::vector<std::string>& lines);
// The words of one reply fault: the station's error class and code, a connection error code.
std::string DescribeRemoteError(int errClass, int errCode);
std::string DescribeConnectionError(int errCode);
// With it on, every reason ends with the driver's line it was made from.
void ShowDriverLines(bool show);
bool AreDriverLinesShown();
// The instance's initialization file, which the reasons about letters name.
void NameInitFileForReasons(const std::string& name);
