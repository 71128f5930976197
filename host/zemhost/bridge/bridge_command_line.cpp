// The bridge's options on zemhost's command line, in every build: a build without the MQTT
// and protobuf libraries still knows the command, so that it can say plainly it has no bridge.
#include <CLI/CLI.hpp>
#include "host/zemhost/bridge/bridge_command.h"

// Each call ties an option to a field of options by reference, and the fields are filled only when
// app parses the command line. So options must outlive that parse, and defaults must already be in
// it here, since capture_default_str copies the field's present value into the help text.
CLI::App* AddBridgeCommand(CLI::App& app, BridgeOptions& options) {
    CLI::App* bridge = app.add_subcommand("bridge", "publish a gate list on an MQTT broker as a Sparkplug B edge node");
    // Without leading dashes the name makes this a positional argument, so the gate list is given
    // bare after the command.
    bridge->add_option("gates", options.gateList, "CSV gate list: name,address,type,count[,unit,deadband,writable]")
        ->required()
        ->option_text("GATES.csv");
    bridge->add_option("--broker", options.brokers, "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; may be repeated")
        ->required()
        ->option_text("URL");
    bridge->add_option("--group", options.group, "Sparkplug group id")->capture_default_str()->option_text("GROUP");
    bridge->add_option("--node", options.node, "edge node id (default: the host's name)")->option_text("NODE");
    // Range includes both ends: 1 ms up to 3600000 ms, which is one hour. A value outside it fails
    // the parse, so the bridge never starts with it.
    bridge->add_option("--interval", options.intervalMs, "ms between cycles")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600000))
        ->option_text("MS");
    // From a tenth of a second to one day (86400000 ms).
    bridge->add_option("--health-interval", options.healthIntervalMs, "ms between the node's health metrics")
        ->capture_default_str()
        ->check(CLI::Range(100, 86400000))
        ->option_text("MS");
    // No default is captured, because the help text states it in words. The upper bound is the
    // largest signed 32-bit value.
    bridge->add_option("--cycles", options.cycles, "number of cycles (default: until Ctrl-C)")
        ->check(CLI::Range(0, 2147483647))
        ->option_text("N");
    bridge->add_option("--store", options.storePath, "the offline store (default bridge-GROUP-NODE.store here)")
        ->option_text("FILE");
    bridge->add_option("--store-size", options.storeSize, "the offline store's bound in bytes (K, M, G)")
        ->capture_default_str()
        ->option_text("SIZE");
    bridge->add_option("--client-id", options.clientId, "MQTT client id (default zemhost-GROUP-NODE)")
        ->option_text("ID");
    bridge->add_option("--keepalive", options.keepAliveSeconds, "MQTT keep-alive in seconds")
        ->capture_default_str()
        ->check(CLI::Range(2, 3600))
        ->option_text("S");
    bridge->add_option("--ca-file", options.caFile, "CA certificates that the broker's certificate is checked against")
        ->option_text("FILE");
    bridge->add_option("--cert", options.certFile, "client certificate (PEM)")->option_text("FILE");
    bridge->add_option("--key", options.keyFile, "client certificate's key (PEM)")->option_text("FILE");
    bridge->add_option("--user", options.user, "MQTT user name")->option_text("NAME");
    // The help text is put together here so that it names the variable held in
    // bridgePasswordVariable.
    bridge
        ->add_option("--password-file", options.passwordFile,
                     std::string("the password, in a file only its owner can read (or the environment's ") +
                         bridgePasswordVariable + ")")
        ->option_text("FILE");
    bridge->add_flag("--insecure", options.insecure, "allow a password over plain TCP to a broker beyond the loopback");
    // Taken only to refuse it: the value is dropped at once and never shown.
    bridge
        ->add_option_function<std::string>(
            "--password", [&options](const std::string&) { options.passwordOnCommandLine = true; },
            "refused: every user sees the command line; use --password-file")
        ->option_text("(refused)");
    // The parent app owns the subcommand; the caller gets a pointer that is valid as long as app
    // is.
    return bridge;
}
