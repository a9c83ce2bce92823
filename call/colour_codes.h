// The @X colour codes: ANSI sequences for the caller, attributes locally.
#pragma once

#include <string>
#include <string_view>

void outputMarkup(std::string_view text);
void selectColour(std::string& sequence, int foreground, int background);
std::string ansiColourSequence(int foreground, int background);
int pcToAnsiColour(int colour);
