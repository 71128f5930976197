// A scripted stand-in for the card library, for unit tests that pin exact call sequences:
// per-function result queues, scripted replies and task states, every call recorded.
// The simulated card (sim/) is for realistic integration tests; this is not a substitute.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "cif_message.h"

enum class CardFn { Open, Close, BoardInfo, InitBoard, ExitBoard, Reset, Put, Get, TaskState, Info, count };

struct CardCall {
    CardFn fn;
    unsigned short card;
    unsigned short a;   // size, mode, task or info number, as the function has
    unsigned short b;   // second small argument (size of DevGetTaskState / DevGetInfo)
    uint32_t timeoutMs; // Reset, Put, Get
    CifMessage message; // Put: the request as handed over
};

struct ScriptedReply {
    CifMessage message{};
    bool numberFromRequest = true;  // copy the number of the last request put
    uint64_t delayMicros = 0;       // virtual time the reply takes to come
};

struct CardDouble {
    // Results by function; an empty queue answers 0.
    std::array<std::deque<short>, static_cast<size_t>(CardFn::count)> results;
    // Replies taken by DevGetMessage when it answers 0; with none scripted it answers
    // with a positive reply to the last request (same header, f 0, number echoed; a read's
    // with the length of the longest block's reply).
    std::deque<ScriptedReply> replies;
    // Task states handed out in order; when empty, taskState is used.
    std::deque<std::array<uint8_t, 64>> taskStates;
    std::array<uint8_t, 64> taskState{};
    std::array<uint8_t, 56> boardInfo{};
    std::array<uint8_t, 32> versionInfo{};
    std::array<uint8_t, 32> firmwareInfo{};
    std::array<uint8_t, 6> deviceInfo{};
    std::vector<CardCall> calls;
    CifMessage lastPut{};

    void Script(CardFn fn, std::initializer_list<short> codes);
    std::vector<CardFn> Sequence() const;              // the functions called, in order
    std::vector<CifMessage> Requests() const;          // every message put, in order
    int Count(CardFn fn) const;
};

CardDouble& Card();   // the one double of the test binary
void ResetCard();
