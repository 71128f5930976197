// PLACEHOLDER: replaced by the real implementation
#include "platform/named_mutex.h"
MutexHandle CreateNamedMutex(const char*) { return nullptr; }
WaitOutcome WaitNamedMutex(MutexHandle, uint32_t) { return WaitOutcome::Failed; }
bool ReleaseNamedMutex(MutexHandle) { return false; }
void CloseNamedMutex(MutexHandle) {}
uint32_t LastErrorCode() { return 0; }
