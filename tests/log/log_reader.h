// The plug-in's log as a player finds it: _zqnfiles\tervanix.log beside the
// bench, read from the disk while the plug-in keeps it open.
#pragma once

#include "tests/support/text.h"  // Utf8

#include <string>
#include <vector>

std::string LogPath();
bool LogExists();
// The file's bytes; "" when there is none.
std::string LogBytes();

// The lines' texts without their times. Checks the file's shape on the way: a
// UTF-8 byte-order mark, every line ended by CRLF and begun by the seconds
// since the start ("    0.012 "), the seconds never going back.
std::vector<std::string> LogTexts();

// The texts of the lines written since the watch began.
class LogWatch {
public:
    LogWatch();
    std::vector<std::string> NewTexts() const;

private:
    std::size_t lines_;
};
