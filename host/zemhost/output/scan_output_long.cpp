#include "host/zemhost/output/scan_output.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/timestamp.h"

std::string FormLongHeader() { return "time,cycle,event,name,address,type,status,value,reason\n"; }

std::string FormLongRecord(ScanFormat format, const ScanRecord& record) {
    std::string time = FormatIsoTimestamp(record.millis);
    std::string status = record.skipped ? "skipped" : NameStatus(record.result);
    std::string reason = record.reason;
    if (reason.empty() && record.waitedMs > 0)
        reason = "waited " + std::to_string(record.waitedMs) + " ms for another process using the instance";
    if (format == ScanFormat::Jsonl) {
        std::string line = "{\"time\":\"" + time + "\",\"cycle\":" + std::to_string(record.cycle) + ",\"event\":\"" +
                           record.event + "\",\"name\":" + QuoteText(record.name) +
                           ",\"address\":" + QuoteText(record.address) + ",\"type\":" + QuoteText(record.type) +
                           ",\"status\":\"" + status + "\",\"value\":" +
                           (record.hasValue ? FormatValue(record.value, ValueStyle::Json) : "null");
        // The view beside the number, which a program reading the records takes as it is.
        if (record.hasValue && record.value.view != ValueView::Decimal && !record.value.isReal && !record.value.isText)
            line += ",\"shown\":" + QuoteText(FormatValue(record.value, ValueStyle::Plain));
        if (!record.reason.empty()) line += ",\"reason\":" + QuoteText(record.reason);
        if (record.waitedMs > 0) line += ",\"waited_ms\":" + std::to_string(record.waitedMs);
        return line + "}\n";
    }
    return time + "," + std::to_string(record.cycle) + "," + record.event + "," + QuoteCsvField(record.name) + "," +
           QuoteCsvField(record.address) + "," + QuoteCsvField(record.type) + "," + status + "," +
           (record.hasValue ? FormatCsvValue(record.value) : "") + "," + QuoteCsvField(reason) + "\n";
}
