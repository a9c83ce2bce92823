// The one record every procedure of the door reads and writes. It starts
// zeroed: numbers 0, texts empty, fixed-width texts filled with NUL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/config_file.h"

// A fixed-width text: the value cut or filled with blanks to the width.
std::string fixedText(std::string_view value, size_t width);

// A fixed-width field as it starts: the width in NUL characters.
inline std::string emptyFixed(size_t width) { return std::string(width, '\0'); }

constexpr int KEEP_COLOUR = -5;
constexpr int SINGLE_KEY = -1;

// Where the page is: not started, ringing, answered by the sysop, or over
// and recorded (away, or not answered at the end of the call).
constexpr int PAGE_NONE = 0;
constexpr int PAGE_RINGING = 1;
constexpr int PAGE_ANSWERED = 2;
constexpr int PAGE_RECORDED = 3;

struct DoorState {
  // Configuration.
  std::string dropFilePath;
  std::string bbsName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string sysopFullName;
  std::string boardType;
  int32_t sharingMode = 0;
  std::string pagingTune;
  // The configuration file, left open after its fourth line so that the
  // paging sequence can read the tune selector; null when closed.
  std::shared_ptr<ConfigFile> configFile;

  // Caller.
  std::string fullName;
  std::string firstName;
  std::string lastName;
  int32_t ansiGraphics = 0;
  int32_t nodeNumber = 0;
  int32_t userRecordNumber = 0;
  std::string password = emptyFixed(12);
  int32_t carriedLong = 0;

  // Connection.
  int32_t baudRate = 0;
  std::string comPortName;
  int32_t comPort = 0;
  int32_t dataBits = 0;

  // Time.
  int32_t minutesAtEntry = 0;
  int32_t timeUpMinute = 0;
  // The day timeUpMinute counts from (days since 0000-03-01), so that a call
  // running past midnight keeps counting; 0 until the first time check.
  int32_t timeUpDay = 0;
  int32_t minutesLeft = 0;
  std::string timeEnteredDoor;
  int32_t chatMinutes = 0;
  std::string startTimeText = emptyFixed(5);

  // Board operator flags: -1 on, 0 off.
  int32_t pageBell = 0;
  int32_t callerAlarm = 0;
  int32_t displayFlag = 0;
  int32_t printerFlag = 0;
  int32_t sysopNextFlag = 0;
  int32_t exitToDosFlag = 0;

  // Door identity and sign-off.
  std::string doorName;
  std::string doorVersion;
  std::string signOffLine1;
  std::string signOffLine2;

  // Shared output, input and screen state.
  int32_t currentForeground = 0;
  int32_t currentBackground = 0;
  int32_t suppressLocalEcho = 0;
  // 1 while typed text is shown again (the input after a chat, a wrapped
  // chat word): its plain characters reach the local window as glyphs.
  int32_t typedTextShown = 0;
  int32_t currentWindow = 0;
  int32_t videoSegment = 0;
  int32_t inputColour = 0;
  std::string allowedInputChars;
  std::string allInputChars;
  int32_t keyboardTimeoutSeconds = 0;
  std::string inputResult;
  int32_t suppressEnterNewline = 0;
  int32_t timeWarningLevel = 0;
  std::string timeCheckFlag = emptyFixed(1);
  std::string utilityCommand;
  std::string utilityInput;
  std::string utilityOutput;
  int32_t chatActive = 0;
  // The whole second of the day the chat under way began at, so that the
  // closing can give its minutes back however the call ends.
  int32_t chatStartSecond = 0;

  // Ending. closingStarted: the closing has shown (or is showing) its goodbye
  // lines, so that a second way into it goes straight on to the write-back.
  // carrierLost: the carrier loss has been taken; a hang-up request counts as
  // one only until then.
  int32_t closingStarted = 0;
  int32_t carrierLost = 0;
  // How the call ended, for the log: empty for the paging sequence's own
  // end, else the first of "carrier lost", "time up", "keyboard limit",
  // "sysop ended", "signal".
  std::string endReason;

  // The page, for the log: its state (PAGE_NONE until the reason is given),
  // the caller's reason and the sysop's paging hours (BECKONARY_HOURS).
  int32_t pageState = 0;
  std::string pageReason;
  std::string pagingHours;

  // Caller details of the other drop-file formats.
  std::string city = emptyFixed(24);
  std::string dataPhone = emptyFixed(13);
  std::string homePhone = emptyFixed(13);
  std::string lastDateOn = emptyFixed(20);
  std::string lastTimeOn = emptyFixed(5);
  std::string expertMode = emptyFixed(1);
  std::string defaultProtocol = emptyFixed(5);
  int16_t securityLevel = 0;
  int16_t timesOn = 0;
  int16_t screenLength = 0;
  int16_t uploads = 0;
  int16_t downloads = 0;
  double downloadKbytes = 0;
  double downloadKToday = 0;
  double bytesLeft = 0;
  double uploadBytes = 0;
  std::string expiryText = emptyFixed(20);
  std::string expirationDate = emptyFixed(10);
  std::string conferencesRegistered = emptyFixed(50);
  int16_t conferenceNumber = 0;
  std::string loggedOnTimeText = emptyFixed(5);
  int16_t prevTimeUsedX3 = 0;
  std::string callInfoText21 = emptyFixed(10);
  int16_t callInfoNumber13 = 0;
  double callInfoAmount14 = 0;
  int16_t callInfoNumber24 = 0;
};

// The door state of this program run.
extern DoorState door;

// Everything the program keeps on its machine back to how a start finds it:
// the door state, the serial driver's ports and the window library's
// windows. A fresh test machine calls it.
void resetProgramState();
