// PLACEHOLDER: replaced by the real implementation
#include "config/init_file.h"
void ReadInitFile(CallRecord*) {}
int IsProtocolChar(char) { return 0; }
int IsFormatChar(char) { return 0; }
