#pragma once
#include <lua.hpp>

// The effect classes scripts see: GhostEffect and GreyScreen in the global module,
// GameHost.CombineSkin (with the engine's Shader and SkinnedMeshRenderer types it takes,
// registered on first use).
void BindGhostEffect(lua_State* L);
void BindGreyScreen(lua_State* L);
void BindCombineSkin(lua_State* L);

// Lets object templates place the effect components by type name, with their numeric
// and boolean fields as settings (`{"type": "CellExplosion", "maxForce": 50}`).
void RegisterEffectComponents();
