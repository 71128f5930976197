// The connection state of CRs as it is, not as the driver's table last held it: the board is
// brought up, the auto-check gate refreshes the table from the card, and a CR the card counts
// up is asked for a value, since a station that never answers still shows up on the card.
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

// Probes each CR. A CR's probe read is the gate given for it in probeGates (by CR), else its
// object 0, whose answer, even a refusal by the station, shows that the station answers.
// boardUp gives the bring-up's failure (empty when the board is up).
std::vector<CrProbe> ProbeCrs(DriverSession& session, const std::vector<DefinedCr>& defined,
                              const std::vector<DefinedCr>& crs, const std::map<int, std::string>& probeGates,
                              std::string& boardFailure);
// up, down, not answering, unknown (card not open)
std::string NameCrState(CrState state);
// The exit status the states call for: 0 all up, 1 one down or not answering, 2 the card not open.
int ChooseStateStatus(const std::vector<CrProbe>& probes);
