// The sysop's two status rows.
#pragma once

void drawStatusLine();
void moveCursor(int row, int column);
void padToColumn(int column);
void clearCallerScreen();
