// The connection state of CRs as it is, not as the driver's table last held it. The board is
// brought up without a request to any station; then each CR defined by a letter is asked one
// name lookup: the station's object dictionary answers it (an unknown name is refused by the
// station, which still shows that it answers), it is never retried, and the card answers for
// a connection that is down. A CR without a letter can only be seen in the card's table.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "host/zemhost/driver/driver_session.h"
#include "host/zemhost/driver/defined_crs.h"

enum class CrState { Up, Down, NotAnswering, Unknown };

struct CrProbe {
    DefinedCr cr;
    CrState state = CrState::Unknown;
    std::string detail;   // why it is not up
};

struct ProbeReport {
    std::string boardFailure;      // the bring-up's failure (empty when the board is up)
    bool askedCardTable = false;   // the auto-check gate was set up (for a CR without a letter)
};

// Probes each CR. A CR given a gate in probeGates (by CR) is probed by a read of it instead of
// the name lookup. The driver's lines of the probes are not shown unless -v asks for them.
std::vector<CrProbe> ProbeCrs(DriverSession& session, const std::vector<DefinedCr>& defined,
                              const std::vector<DefinedCr>& crs, const std::map<int, std::string>& probeGates,
                              ProbeReport& report);
// up, down, not answering, unknown (card not open)
std::string NameCrState(CrState state);
// The exit status the states call for: 0 all up, 1 one down or not answering, 2 the card not open.
int ChooseStateStatus(const std::vector<CrProbe>& probes);
