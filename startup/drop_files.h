// The drop-file readers and writers of the board families, and the local
// log-on that stands in for a reader.
#pragma once

#include <string_view>

void readPcbSys14(std::string_view irqOption, std::string_view addressOption);
void readPcbSys12(std::string_view irqOption, std::string_view addressOption);
void writePcbSys14();
void writePcbSys12();
void readDoorSys(std::string_view irqOption, std::string_view addressOption);
void writeDoorSys();
// DOOR32.SYS has no writer: boards never read it back.
void readDoor32(std::string_view irqOption, std::string_view addressOption);
void readDorinfo(std::string_view irqOption, std::string_view addressOption);
void writeDorinfo();
void readCallInfo(std::string_view irqOption, std::string_view addressOption);
void writeCallInfo();
void localLogOn();
// The node the sysop's console socket is named after. DORINFOn.DEF carries
// no node number (the door state says node 1), but its name does:
// DORINFO2.DEF is node 2. Every other file: the door state's node number.
int consoleNodeNumber();
// Opens the caller's port from the door state and the command-line options.
void openCommPort(std::string_view irqOption, std::string_view addressOption);
