// The counters of an instance for a Prometheus scrape, read afresh at every scrape.
#pragma once
#include <string>

// Whether this build carries the endpoint (it needs prometheus-cpp).
bool HavePrometheusExport();
// Serves http://ADDRESS:PORT/metrics until Ctrl-C; returns the exit status.
int ServePrometheus(int instance, const std::string& address);
