#pragma once
// The random choices of a send: which files get which fault, how much noise
// lies between files. A seeded generator makes every run reproducible.
#include <cstdint>
#include <string>

#include "tools/broadcast_frame.h"

struct SendRandom {
  uint64_t state;
};
SendRandom send_random_seeded(uint64_t seed);
uint64_t next_random(SendRandom& random);
// Uniform in [low, high]; low <= high.
uint64_t random_between(SendRandom& random, uint64_t low, uint64_t high);

// The share of files (0 to 1) that get each fault, indexed by FaultKind; the
// entry for NONE is unused. The shares add up to at most 1.
struct FaultRates {
  double share[FAULT_KIND_COUNT];
};
// Parses "KIND=RATE" into the rates; "all=RATE" spreads RATE evenly over
// every fault. False with a reason for an unknown kind, a bad rate or shares
// that add up to more than 1.
bool add_fault_rate(FaultRates& rates, const std::string& text, std::string& error);
FaultKind pick_fault(const FaultRates& rates, SendRandom& random);

// Appends count random bytes.
void append_noise(std::string& out, uint64_t count, SendRandom& random);
