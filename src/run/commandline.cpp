/*
 * Turns two or three arguments into paths; argc also counts the program's name, hence the 3 and 4.
 */
#include "run/commandline.h"

#include "rules/rulefile.h"

#include <stdexcept>

CommandLine readCommandLine(int argc, const char* const argv[])
{
    if (argc != 3 && argc != 4)
        throw std::runtime_error("Wrong param count\nusage:\ntarvolex src.dsl(utf-8) dst.txt [config.cfg]");
    return CommandLine{argv[1], argv[2], argc == 4 ? argv[3] : defaultRuleFilePath};
}
