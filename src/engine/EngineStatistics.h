#pragma once
// The engine's own statistics (engine/profiling/Statistics.h): every name the profilers
// read is declared here, with the engine's source where the engine has the figure. The
// layers that own the other figures set their sources themselves (the script layer the
// Lua heap, the binding layer's object boxes, the renderer and the tween library their
// counts); until then a statistic reports 0.
namespace engine {

// Declares the names and sets the engine's sources; once per process state.
void InstallEngineStatistics();

}  // namespace engine
