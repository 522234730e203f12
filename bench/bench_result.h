#pragma once
// One line per figure that scripts/bench gathers into its table:
//   RESULT <tab> figure <tab> ours <tab> peer <tab> ratio <tab> target <tab> met
// The programs print their own detail around these lines.
#include <cstdio>
#include <string>

namespace bench {

// `atMost`: the target is ratio <= target, else ratio >= target.
inline bool PrintResult(const std::string& figure, const std::string& ours, const std::string& peer, double ratio,
                        bool atMost, double target) {
  const bool met = atMost ? ratio <= target : ratio >= target;
  std::printf("RESULT\t%s\t%s\t%s\t%.2f\t%s %.2f\t%s\n", figure.c_str(), ours.c_str(), peer.c_str(), ratio,
              atMost ? "<=" : ">=", target, met ? "met" : "NOT MET");
  return met;
}

// A figure shown beside its peer for information, with no target of its own.
inline void PrintFigure(const std::string& figure, const std::string& ours, const std::string& peer, double ratio) {
  std::printf("RESULT\t%s\t%s\t%s\t%.2f\t-\tfor information\n", figure.c_str(), ours.c_str(), peer.c_str(), ratio);
}

inline std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

} // namespace bench
