#pragma once

#include "convert/abbreviations.h"

#include <optional>
#include <string>

// Where a source's abbreviation file lies: beside it, named as the source with "_abrv" (in any
// letter case) before its ".dsl" or ".dsl.dz", itself ending in ".dsl" or ".dsl.dz":
// "En-Ru_abrv.dsl" or "En-Ru_ABRV.dsl.dz" for "En-Ru.dsl.dz". Where several are there, the first
// by its bytes. None for a source whose name has neither ending or beside which none lies.
std::optional<std::string> abbreviationPath(const std::string& sourcePath);

// How the converter finds and opens the abbreviation file of the source open on `sourceFd` from
// `sourcePath`: no opener for standard input or a pipe, which lie in no directory.
AbbreviationOpener abbreviationFileOf(const std::string& sourcePath, int sourceFd);
