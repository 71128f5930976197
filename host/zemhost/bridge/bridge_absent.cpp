// zemhost bridge in a build without the MQTT client and protobuf libraries (Windows, or a
// Linux system without them): the command is known and says so.
#include "host/zemhost/bridge/bridge_command.h"

bool HaveBridge() { return false; }

int RunBridge(const HostOptions&, const BridgeOptions&) {
    Complain(
        "this build of zemhost has no bridge (it was built without libmosquitto and protobuf; "
        "a Windows build would need both built for mingw i686 and linked into zemhost.exe)");
    return exitError;
}
