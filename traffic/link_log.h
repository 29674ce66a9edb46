#pragma once

#include "modbus/transaction_observer.h"
#include "traffic/traffic_log.h"

#include <ostream>

namespace qlx8::traffic {

// The link's diagnostic log: one line for each request as it goes out and one for how it ended, in
// the traffic monitor's words, written to a stream (standard error in the programs).
class LinkLog : public modbus::TransactionObserver, private TrafficListener {
public:
    explicit LinkLog(std::ostream& out);
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;

    void requestSent(const modbus::Outgoing& outgoing, const modbus::Frame& frame,
                     modbus::Mode mode) override;
    void transactionEnded(const modbus::TransactionEnd& end) override;
    void strayFrame(const modbus::Frame& frame, modbus::Mode mode) override;

private:
    void beforeDropOldest(const TrafficRecord&) override {}
    void afterDropOldest() override {}
    void beforeAppend(const TrafficRecord& record) override;
    void afterAppend() override {}

    std::ostream& out_;
    TrafficLog last_{1}; // builds the ended transaction's record
};

// Whether the diagnostic log of the link is asked for: by the program's --log-link, or by the
// QLX8_LOG environment variable naming "link" among its comma-separated categories.
bool linkLogWanted(bool logLinkOption, const char* qlx8LogVariable);

} // namespace qlx8::traffic
