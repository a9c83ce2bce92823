// The prompts and the string utility command over utilityCommand,
// utilityInput and utilityOutput.
#pragma once

void runUtility();
void erasePromptLine();
