// What `zemhost monitor` prints of a snapshot: a table for a person, a JSON line for a log.
#pragma once
#include <string>
#include "host/zemhost/monitor/monitor_snapshot.h"

// Rates run over the time since `before` when it is a snapshot of the same count, else over
// the time since the counting began.
std::string FormatMonitorTable(int instance, const MonitorSnapshot& now, const MonitorSnapshot* before);
std::string FormatMonitorJson(int instance, const MonitorSnapshot& now, const MonitorSnapshot* before);
