#pragma once
// RuntimeProfiler: the engine's memory and rendering statistics of the last frame as one
// block of text, for a script's debug panel. One recorder per (category, statistic),
// created on first use and kept between reports. Numbers are formatted in the C locale.
// Game thread only.
#include <cstdint>
#include <string>

#include "engine/profiling/Recorder.h"

class RuntimeProfiler {
 public:
  static bool Running();
  static void Start();
  static void Stop();
  static void Reset();
  static std::string GetResult();

  static std::string FormatBytes(int64_t value);
  static std::string FormatNumber(int64_t value);

  // The recorders made so far (tests).
  static int RecorderCount();

  static engine::profiling::Recorder& GetRecorder(engine::profiling::Category category, const std::string& statName,
                                                  int capacity = -1);
  static int64_t GetCounterValue(engine::profiling::Category category, const std::string& statName, int capacity = -1);
  static std::string GetCounterValueAsBytes(engine::profiling::Category category, const std::string& statName,
                                            int capacity = -1);
  static std::string GetCounterValueAsNumber(engine::profiling::Category category, const std::string& statName,
                                             int capacity = -1);
};
