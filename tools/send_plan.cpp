/*
 * Seeded random choices for a send. next_random steps one 64-bit state, and every other draw here
 * (a number in a range, a fault, noise bytes) is built from it, so the same seed and the same
 * order of calls give the same stream. add_fault_rate fills the FaultRates that pick_fault later
 * draws from.
 */
#include "tools/send_plan.h"

#include <cstdlib>

// splitmix64: small, fast and the same on every platform, so a seed gives the
// same stream everywhere.
SendRandom send_random_seeded(uint64_t seed) { return SendRandom{seed}; }

uint64_t next_random(SendRandom& random) {
  uint64_t z = (random.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t random_between(SendRandom& random, uint64_t low, uint64_t high) {
  const uint64_t span = high - low + 1;
  // high - low + 1 wraps to 0 only when low is 0 and high is the largest 64-bit value.
  if (span == 0) return next_random(random);  // the whole 64-bit range
  return low + next_random(random) % span;
}

bool add_fault_rate(FaultRates& rates, const std::string& text, std::string& error) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    error = "fault rate \"" + text + "\" is not KIND=RATE";
    return false;
  }
  const std::string kind_text = text.substr(0, equals);
  const std::string rate_text = text.substr(equals + 1);
  char* end = nullptr;
  const double rate = std::strtod(rate_text.c_str(), &end);
  if (rate_text.empty() || *end != '\0' || !(rate >= 0.0 && rate <= 1.0)) {
    error = "fault rate \"" + rate_text + "\" is not a number from 0 to 1";
    return false;
  }
  // Changes go to a copy, so a rejected rate leaves the earlier ones untouched; a kind given twice
  // keeps its last rate.
  FaultRates updated = rates;
  if (kind_text == "all") {
    for (int k = 1; k < FAULT_KIND_COUNT; ++k) updated.share[k] = rate / (FAULT_KIND_COUNT - 1);
  } else {
    FaultKind kind;
    if (!fault_from_label(kind_text, kind) || kind == FaultKind::NONE) {
      error = "unknown fault \"" + kind_text + "\"";
      return false;
    }
    updated.share[static_cast<int>(kind)] = rate;
  }
  double total = 0;
  for (int k = 1; k < FAULT_KIND_COUNT; ++k) total += updated.share[k];
  if (total > 1.0 + 1e-9) {
    error = "fault rates add up to more than 1";
    return false;
  }
  rates = updated;
  return true;
}

FaultKind pick_fault(const FaultRates& rates, SendRandom& random) {
  // 53 random bits give a uniform double in [0, 1).
  const double draw = static_cast<double>(next_random(random) >> 11) * 0x1.0p-53;
  double edge = 0;
  // Shares lie end to end from 0: with 0.1 then 0.2, a draw below 0.1 picks the first kind, one
  // below 0.3 the second, and any draw at or past the total gives NONE.
  for (int k = 1; k < FAULT_KIND_COUNT; ++k) {
    edge += rates.share[k];
    if (draw < edge) return static_cast<FaultKind>(k);
  }
  return FaultKind::NONE;
}

void append_noise(std::string& out, uint64_t count, SendRandom& random) {
  out.reserve(out.size() + count);
  uint64_t bits = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // One draw gives eight bytes, lowest byte first.
    if (i % 8 == 0) bits = next_random(random);
    out += static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}
