// The receipt printer and the customer display as the web pages drive them:
// hex texts and lines turned into the devices' bytes. The devices' paths are
// process-wide (the installation's settings, set by the adaptor); the display
// stays open from its first command on.
#pragma once

#include <string>

namespace uiadaptor {

// Sets the two devices' paths; a changed display path reopens the display.
void SetWebDevicePaths(const std::string& printer, const std::string& display);

// Writes the text and a line feed to the printer (opened anew, 50 ms pause).
// False when the printer cannot be opened or written.
bool PrintLineToLpt(const std::string& text);
// Writes the bytes of a hex text (see HexToBytes) to the printer.
bool WriteHexToLpt(const std::string& hex);

// Writes the bytes of a hex text to the display, opening and configuring it
// when it is not open; a failed write closes it so that the next command
// opens it again. Blocks for the write and a 50 ms pause.
bool WriteHexToDisplay(const std::string& hex);
// n from 1 to 4: 1B 73 and the digit; any other n writes nothing.
void SetDisplayLampMode(int n);
// 1B 51 41, the amount with two decimals, 0D; nothing for an amount not above 0.
void ShowDisplayAmount(float amount);
// 0C, then lamp 2, then the amount 0.00: three writes.
void ResetDisplay();
// Closes the display (the adaptor's shut-down).
void CloseDisplay();

}  // namespace uiadaptor
