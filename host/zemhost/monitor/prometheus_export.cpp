#include "host/zemhost/monitor/prometheus_export.h"

#include "host/zemhost/driver/host_run.h"

#ifndef ZEMHOST_PROMETHEUS

bool HavePrometheusExport() { return false; }
int ServePrometheus(int, const std::string&) { return exitError; }

#else

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include "host/zemhost/monitor/monitor_snapshot.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/interrupt_flag.h"

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

// Each scrape opens the instance's shared bytes afresh, so the endpoint shows what runs now
// and holds nothing open between scrapes.
class InstanceCollector : public prometheus::Collectable {
public:
    explicit InstanceCollector(int instance) : instance(instance) {}
    std::vector<MetricFamily> Collect() const override;

private:
    int instance;
    mutable std::mutex sayLock;
    mutable std::string damageSaid;   // the last damage said, so that it is said once
};

MetricFamily& AddFamily(std::vector<MetricFamily>& families, const char* name, const char* help, MetricType type);
void AddValue(MetricFamily& family, Labels labels, double value);
void AddInstanceFamilies(std::vector<MetricFamily>& families, const InstanceCounters& c, const Labels& base);
void AddCrFamilies(std::vector<MetricFamily>& families, const InstanceCounters& c, const Labels& base);
ClientMetric ReplyHistogram(const CrCounters& cr, Labels labels);
Labels With(Labels labels, const char* name, const std::string& value);
std::vector<std::string> FormServerOptions(const std::string& address);

// The web server's own defaults let a client that sends its request a byte at a time hold one
// of two workers for 30 s, so that two such clients stall every scrape (and Prometheus records
// the target as down). Enough workers, a request that must be complete within a second, and
// a bounded queue of accepted connections keep a scrape within a second whatever a few such
// clients do (more of them than workers hold it up to the timeout: the server has a thread per
// connection).
constexpr const char* serverThreads = "16";
constexpr const char* requestTimeoutMs = "1000";
constexpr const char* connectionQueue = "64";
constexpr const char* listenBacklog = "64";
}

bool HavePrometheusExport() { return true; }

int ServePrometheus(int instance, const std::string& address) {
    try {
        prometheus::Exposer exposer{FormServerOptions(address)};
        // The exposer keeps only a weak pointer: the collector lives here while it serves.
        const auto collector = std::make_shared<InstanceCollector>(instance);
        exposer.RegisterCollectable(collector);
        std::fprintf(stderr, "zemhost: serving the counters of instance %d at http://%s/metrics (Ctrl-C ends)\n",
                     instance, address.c_str());
        while (!WasInterrupted()) SleepMillis(50);
    } catch (const std::exception& e) {
        Complain("cannot serve at " + address + ": " + e.what());
        return exitError;
    }
    return exitDone;
}

namespace {
std::vector<MetricFamily> InstanceCollector::Collect() const {
    std::vector<MetricFamily> families;
    MonitorSnapshot snapshot;
    const SnapshotState state = TakeSnapshot(instance, snapshot);
    const bool up = state == SnapshotState::Taken;
    {
        // A record that fails its checks is not served, and said once on standard error.
        std::lock_guard<std::mutex> hold(sayLock);
        const std::string damage = state == SnapshotState::Damaged ? snapshot.damage : "";
        if (damage != damageSaid && !damage.empty())
            Complain("the counters of instance " + std::to_string(instance) +
                     " fail their checks, so they are not served: " + damage);
        damageSaid = damage;
    }
    // Not "instance", which is Prometheus's own label of the scraped target: a series of that
    // name would arrive renamed exported_instance.
    const Labels base{{"rarur_instance", std::to_string(instance)}};
    AddValue(AddFamily(families, "rarur_up", "1 while a process runs the instance with counters", MetricType::Gauge),
             base, up ? 1 : 0);
    if (!up) return families;
    AddInstanceFamilies(families, snapshot.counters, base);
    AddCrFamilies(families, snapshot.counters, base);
    return families;
}

MetricFamily& AddFamily(std::vector<MetricFamily>& families, const char* name, const char* help, MetricType type) {
    families.push_back(MetricFamily{name, help, type, {}});
    return families.back();
}

void AddValue(MetricFamily& family, Labels labels, double value) {
    ClientMetric metric;
    metric.label = std::move(labels);
    if (family.type == MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    family.metric.push_back(std::move(metric));
}

void AddInstanceFamilies(std::vector<MetricFamily>& families, const InstanceCounters& c, const Labels& base) {
    struct Entry {
        const char* name;
        const char* help;
        MetricType type;
        double value;
    };
    const Entry entries[] = {
        {"rarur_counting_since_seconds", "when the counters began, in seconds since 1970", MetricType::Gauge,
         static_cast<double>(c.countingSinceUnixMicros) / 1e6},
        {"rarur_cold_starts_total", "cold starts of the instance", MetricType::Counter, double(c.coldStarts)},
        {"rarur_bring_ups_total", "board bring-ups begun", MetricType::Counter, double(c.bringUps)},
        {"rarur_boards_ready_total", "board bring-ups that succeeded", MetricType::Counter, double(c.boardsReady)},
        {"rarur_warm_starts_total", "warm starts", MetricType::Counter, double(c.warmStarts)},
        {"rarur_mutex_acquired_total", "instance mutex taken", MetricType::Counter, double(c.mutexAcquired)},
        {"rarur_mutex_waits_total", "instance mutex taken after a wait", MetricType::Counter, double(c.mutexWaits)},
        {"rarur_mutex_wait_seconds_total", "time spent waiting for the instance mutex", MetricType::Counter,
         static_cast<double>(c.mutexWaitMicrosTotal) / 1e6},
        {"rarur_mutex_longest_wait_seconds", "longest wait for the instance mutex", MetricType::Gauge,
         static_cast<double>(c.mutexWaitMicrosLongest) / 1e6},
        {"rarur_mutex_timeouts_total", "waits for the instance mutex that timed out", MetricType::Counter,
         double(c.mutexTimeouts)},
        {"rarur_mutex_abandoned_total", "instance mutex taken over from an owner that ended holding it",
         MetricType::Counter, double(c.mutexAbandoned)},
        {"rarur_mutex_failures_total", "waits for the instance mutex that failed", MetricType::Counter,
         double(c.mutexFailures)},
    };
    for (const Entry& e : entries) AddValue(AddFamily(families, e.name, e.help, e.type), base, e.value);
}

void AddCrFamilies(std::vector<MetricFamily>& families, const InstanceCounters& c, const Labels& base) {
    // The families are taken by reference as they are filled, so the vector must not move them.
    families.reserve(families.size() + 10);
    MetricFamily& requests = AddFamily(families, "rarur_requests_total", "requests sent", MetricType::Counter);
    MetricFamily& positive = AddFamily(families, "rarur_positive_replies_total", "positive replies", MetricType::Counter);
    MetricFamily& failures = AddFamily(families, "rarur_failures_total", "failed exchanges by kind", MetricType::Counter);
    MetricFamily& faults = AddFamily(families, "rarur_faults_total", "negative replies by fault code", MetricType::Counter);
    MetricFamily& remote = AddFamily(families, "rarur_remote_errors_total", "remote errors by class and code",
                                     MetricType::Counter);
    MetricFamily& retries = AddFamily(families, "rarur_retries_total", "read requests repeated", MetricType::Counter);
    MetricFamily& stale = AddFamily(families, "rarur_stale_replies_total", "stale replies dropped", MetricType::Counter);
    MetricFamily& ring = AddFamily(families, "rarur_token_ring_waits_total", "waits for the token ring", MetricType::Counter);
    MetricFamily& lastFailure = AddFamily(families, "rarur_last_failure_timestamp_seconds",
                                          "time of the last failure, in seconds since 1970", MetricType::Gauge);
    MetricFamily& replies = AddFamily(families, "rarur_reply_seconds", "time from request to reply",
                                      MetricType::Histogram);
    static const char* const kinds[] = {"read", "write", "lookup", "abort"};
    for (const CrCounters* cr : ListCrs(c)) {
        const Labels labels = With(base, "cr", cr->cr == otherCrs ? "other" : std::to_string(cr->cr));
        for (uint32_t k = 0; k < requestKinds; ++k) AddValue(requests, With(labels, "kind", kinds[k]), double(cr->sent[k]));
        AddValue(positive, labels, double(cr->positive));
        AddValue(failures, With(labels, "kind", "put_failed"), double(cr->putFailed));
        AddValue(failures, With(labels, "kind", "reply_timeout"), double(cr->replyTimeouts));
        AddValue(failures, With(labels, "kind", "get_failed"), double(cr->getFailed));
        AddValue(failures, With(labels, "kind", "wrong_number"), double(cr->wrongNumber));
        AddValue(failures, With(labels, "kind", "fault"), double(cr->faults));
        AddValue(failures, With(labels, "kind", "token_ring"), double(cr->tokenRingFailures));
        AddValue(failures, With(labels, "kind", "owner_died"), double(cr->ownerDied));
        // The series of codes not yet seen are there at 0 from the CR's first request, so
        // that a rate or an alert over them has samples before the first fault.
        for (const FaultCount& f : cr->faultCodes)
            if (f.count != 0) AddValue(faults, With(labels, "code", std::to_string(f.code)), double(f.count));
        AddValue(faults, With(labels, "code", "other"), double(cr->otherFaultCodes));
        for (const RemoteErrorCount& r : cr->remoteErrors)
            if (r.count != 0)
                AddValue(remote, With(With(labels, "class", std::to_string(r.errClass)), "code", std::to_string(r.errCode)),
                         double(r.count));
        AddValue(remote, With(With(labels, "class", "other"), "code", "other"), double(cr->otherRemoteErrors));
        AddValue(retries, labels, double(cr->retries));
        AddValue(stale, labels, double(cr->staleDropped));
        AddValue(ring, labels, double(cr->tokenRingWaits));
        // 0 until the CR's first failure.
        AddValue(lastFailure, labels,
                 cr->lastFailureKind == failureNone ? 0.0 : static_cast<double>(cr->lastFailureUnixMicros) / 1e6);
        replies.metric.push_back(ReplyHistogram(*cr, labels));
    }
}

// Bucket b of the counters holds times below 2^b microseconds; the last one is open-ended.
ClientMetric ReplyHistogram(const CrCounters& cr, Labels labels) {
    ClientMetric metric;
    metric.label = std::move(labels);
    uint64_t cumulative = 0;
    for (int b = 0; b < replyTimeBuckets; ++b) {
        cumulative += cr.replyMicros[b];
        const double bound = b == replyTimeBuckets - 1 ? std::numeric_limits<double>::infinity() : std::ldexp(1e-6, b);
        metric.histogram.bucket.push_back({cumulative, bound});
    }
    metric.histogram.sample_count = cumulative;
    metric.histogram.sample_sum = static_cast<double>(cr.replyMicrosTotal) / 1e6;
    return metric;
}

Labels With(Labels labels, const char* name, const std::string& value) {
    labels.push_back({name, value});
    return labels;
}

std::vector<std::string> FormServerOptions(const std::string& address) {
    return {"listening_ports", address,         "num_threads",      serverThreads,
            "request_timeout_ms", requestTimeoutMs, "connection_queue", connectionQueue,
            "listen_backlog",  listenBacklog,   "enable_keep_alive", "no"};
}
}
#endif
