#pragma once

// The names the program's settings are stored under (organisation "Brindlewerk", application the
// product's name), for a command-line tool that reads the program's settings.
namespace ProgramSettings {

void use();

} // namespace ProgramSettings
