// A text that marks this library as the simulated card, for whoever looks inside the file
// (zemhost check, strings): a user who copied it into a plant PC's system folder would otherwise
// take its answers for a real board's.
extern "C" {
extern const char cifSimIdentity[];
__attribute__((used)) const char cifSimIdentity[] =
    "RARUR-SIMULATED-CIF-CARD: this card library simulates a CIF card; it is for trying the driver "
    "without hardware and must never replace the card maker's library";
}
