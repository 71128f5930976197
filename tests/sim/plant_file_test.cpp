// The plant file: what each key builds, and the reason given for each kind of mistake.
#include <cstdio>
#include <fstream>
#include <ostream>
#include "sim/plant_file.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

const char* fullPlant = R"(
[board]
driver_version = "SIM 2.0"
irq = 11
date = 0x01020304
ring_delay_ms = 1500
baud_rate = 1500000

[[station]]
cr = 1
protocol = "FMS"
format = "plain"
reconnect_ms = 300
  [[station.object]]
  index = 100
  name = "SPEED"
  type = "int16"
  value = -2
  [[station.object]]
  index = 101
  code = "array"
  type = "uint8"
  elements = 3
  value = [1, 2, 3]
  [[station.object]]
  index = 102
  type = "string"
  string_length = 6
  value = "pump"
  [[station.object]]
  index = 103
  type = 7
  code = 7
  bytes = [0xDE, 0xAD, 0xBE, 0xEF]
  live = { kind = "counter", low = 0, high = 9, period_ms = 100 }

[[station]]
cr = 2
format = "philips"
byte_order = "lsb-first"
connected = false
  [[station.object]]
  index = 27
  code = "array"
  type = "uint16"
  elements = 64

[[station]]
cr = 3
protocol = "FDL"
format = "siemens"
  [[station.object]]
  index = 10
  type = "float"
  value = 100.0

[[fault]]
kind = "reply"
cr = 1
code = 129
detail = [3, 1, 0, 0]
span = "count"
count = 2
services = ["read", "lookup"]
index = 100

[[fault]]
kind = "reset-fails"
rc = -20
span = "count"
)";

TEST(PlantFile, BuildsBoardStationsObjectsAndFaults) {
    Plant plant;
    std::string error;
    ASSERT_TRUE(ParsePlantText(fullPlant, "full.toml", plant, error)) << error;
    EXPECT_EQ(plant.board.driverVersion, "SIM 2.0");
    EXPECT_EQ(plant.board.irq, 11);
    EXPECT_EQ(plant.board.date, 0x01020304u);
    EXPECT_EQ(plant.board.ringDelayMs, 1500u);
    EXPECT_EQ(plant.board.baudRate, 1500000u);
    ASSERT_EQ(plant.stations.size(), 3u);
    const StationSpec& fms = plant.stations[0];
    EXPECT_EQ(fms.reconnectMs, 300u);
    ASSERT_EQ(fms.objects.size(), 4u);
    EXPECT_EQ(fms.objects[0].name, "SPEED");
    // The int16 value -2 is 0xFFFE, kept with the most significant byte first, as this station
    // sets no byte order.
    EXPECT_EQ(fms.objects[0].bytes, Bytes({0xFF, 0xFE}));
    EXPECT_EQ(fms.objects[1].objectCode, objectArray);
    EXPECT_EQ(fms.objects[1].bytes, Bytes({1, 2, 3}));
    // Four bytes, not six: string_length is the object's size, and the parser doesn't pad a
    // shorter text.
    EXPECT_EQ(fms.objects[2].bytes, Bytes({'p', 'u', 'm', 'p'}));
    // The file gives this type as the number 7, which must come out the same as the named type.
    EXPECT_EQ(fms.objects[3].dataType, typeUint32);
    EXPECT_EQ(fms.objects[3].bytes, Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(fms.objects[3].live.kind, LiveKind::Counter);
    EXPECT_EQ(fms.objects[3].live.periodMs, 100u);
    const StationSpec& philips = plant.stations[1];
    EXPECT_EQ(philips.format, Format::Philips);
    EXPECT_EQ(philips.order, ByteOrder::LsbFirst);
    EXPECT_FALSE(philips.connected);
    const StationSpec& fdl = plant.stations[2];
    EXPECT_EQ(fdl.protocol, Protocol::Fdl);
    // The first byte is the exponent, 7, and the other three a signed fraction: 0x640000 / 2^23 =
    // 0.78125, and 0.78125 * 2^7 = 100.
    EXPECT_EQ(fdl.objects[0].bytes, Bytes({0x07, 0x64, 0x00, 0x00}));  // 100.0 as a Siemens float
    ASSERT_EQ(plant.faults.size(), 2u);
    EXPECT_EQ(plant.faults[0].code, 129);
    EXPECT_EQ(plant.faults[0].detail, Bytes({3, 1, 0, 0}));
    EXPECT_EQ(plant.faults[0].span, FaultSpan::Count);
    EXPECT_EQ(plant.faults[0].count, 2u);
    // The list of names becomes one bit mask, so the order of the names in the file doesn't
    // matter.
    EXPECT_EQ(plant.faults[0].services, serviceRead | serviceLookup);
    EXPECT_EQ(plant.faults[0].index, 100);
    EXPECT_EQ(plant.faults[1].kind, FaultKind::ResetFails);
    EXPECT_EQ(plant.faults[1].rc, -20);
}

// The path is built from this source file's own directory, two levels up. If the compiler was
// given a relative path, the test finds the example only when run from the directory where the
// compiler ran.
TEST(PlantFile, ExampleOfTheReadmeIsAccepted) {
    Plant plant;
    std::string error;
    std::string here = __FILE__;
    std::string path = here.substr(0, here.rfind('/')) + "/../../sim/example_plant.toml";
    EXPECT_TRUE(LoadPlantFile(path, plant, error)) << error;
    EXPECT_EQ(plant.stations.size(), 3u);
}

// A faulty plant text and the complete message expected for it, compared character by character,
// so a change of wording in the parser has to be repeated here.
struct MistakeCase {
    const char* text;
    const char* error;
};
// Test names and failure messages show the case by what it is, not as raw bytes.
void PrintTo(const MistakeCase& c, std::ostream* os) { *os << c.text; }

class PlantMistake : public ::testing::TestWithParam<MistakeCase> {};

// The file name passed in serves only for the message; no file of that name is opened.
TEST_P(PlantMistake, IsRefusedWithFileLineAndWhat) {
    Plant plant;
    std::string error;
    EXPECT_FALSE(ParsePlantText(GetParam().text, "p.toml", plant, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PlantMistake,
    ::testing::Values(
        MistakeCase{"[board\n", "p.toml:1: Error while parsing table header: expected ']', saw '\\n'"},
        MistakeCase{"[[station]]\ncr = 0\n", "p.toml:2: cr: 0 is outside 1 to 254"},
        MistakeCase{"[[station]]\nprotocol = \"FMS\"\n", "p.toml:1: station without cr"},
        MistakeCase{"[[station]]\ncr = 1\n[[station]]\ncr = 1\n", "p.toml:3: cr 1 given twice"},
        MistakeCase{"[[station]]\ncr = 1\ncolour = 3\n", "p.toml:3: unknown key 'colour'"},
        MistakeCase{"[[station]]\ncr = 1\n[[station.object]]\nindex = 5\ntype = \"word\"\n",
                    "p.toml:5: type: expected one of boolean, int8, int16, int32, uint8, uint16, uint32, float, string"},
        MistakeCase{"[[station]]\ncr = 1\n[[station.object]]\nindex = 5\ntype = \"string\"\n",
                    "p.toml:5: type: a string object needs string_length"},
        MistakeCase{"[[station]]\ncr = 1\n[[station.object]]\nindex = 5\nvalue = [1, 2]\n",
                    "p.toml:5: value: more numbers than elements"},
        MistakeCase{"[[station]]\ncr = 1\n[[station.object]]\nindex = 5\nbytes = [1, 256]\n",
                    "p.toml:5: bytes: expected bytes 0 to 255"},
        MistakeCase{"[board]\nbaud_rate = 1000\n",
                    "p.toml:2: baud_rate: not a PROFIBUS rate (9600 ... 12000000, or 0 for no bus time)"},
        MistakeCase{"[[fault]]\ncode = 129\n", "p.toml:1: fault without kind"},
        MistakeCase{"[[fault]]\nkind = \"reply\"\nservices = [\"reed\"]\n",
                    "p.toml:3: services: expected read, write, abort or lookup"},
        MistakeCase{"[[fault]]\nkind = \"no-reply\"\nspan = \"probability\"\nprobability = 1.5\n",
                    "p.toml:4: probability: must lie in 0 to 1"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PlantFile, MissingFileIsNamed) {
    Plant plant;
    std::string error;
    EXPECT_FALSE(LoadPlantFile("/nonexistent/plant.toml", plant, error));
    EXPECT_EQ(error, "/nonexistent/plant.toml:0: cannot be opened");
}

// The size limit is checked when the card is created, so it also covers plants built in code,
// which never pass through the parser.
TEST(PlantFile, PlantThatDoesNotFitTheCardIsRefused) {
    Plant plant;
    StationSpec station;
    // 65 elements of 4 bytes make 260, the smallest int32 array above the limit of 256; 64
    // elements would fill it exactly.
    ObjectSpec huge{1, "", objectArray, typeInt32, 65, 0, {}, {}};  // 260 bytes
    station.objects = {huge};
    plant.stations = {station};
    // The call returns only false and prints its reason to stderr, so capturing has to start
    // before it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UsePrivateCard(card, plant));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cifsim: private card 2 refused: station CR 1, object 1: value larger than 256 bytes\n");
}

}  // namespace
}  // namespace simtest
