#pragma once

#include <string>
#include <string_view>

// Text from documents and file names as the tool prints it in lines.
namespace qel::qeldef {

// `sText` as one field of a line: backslash, TAB, line feed and carriage return become `\\`,
// `\t`, `\n` and `\r`, so that a field never breaks its line or its columns. With `boTerminal`
// the text cannot drive the terminal either: every other control character and every byte that
// is not part of valid UTF-8 becomes `\xHH`, and C1 controls and the characters that reorder
// text become `\u{HHHH}`.
std::string sFieldText(std::string_view sText, bool boTerminal);

// A path as one field of a line: as `sFieldText`, except that with `boBackslashSeparates` (on
// Windows, where the backslash separates the parts of a path and so no name holds one)
// backslashes stay single.
std::string sPathFieldText(std::string_view sPath, bool boTerminal, bool boBackslashSeparates);

// A message for a terminal: as `sFieldText` with `boTerminal`, except that backslashes, TABs and
// line feeds stay as they are.
std::string sTerminalText(std::string_view sText);

}  // namespace qel::qeldef
