#pragma once

#include "scene/ShaderLibrary.h"

// The renderer's GLSL texts (without the version line, which the program builder puts in front).
namespace scene::shadersources
{
extern const ShaderEntry entries[];
extern const std::size_t entryCount;
} // namespace scene::shadersources
